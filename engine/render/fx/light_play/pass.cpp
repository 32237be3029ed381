/*
 * Owns the GPU side of the light play effect and records its passes into a frame. Passes::draw
 * runs each frame: it makes the grid targets when the size changes, asks plan_read whether the
 * picture must be read again, and if so runs read_picture. Then it applies the gains, draws the
 * air, light and gel maps, and composes the full-size output, through the glow when one is wanted.
 * What lasts between frames is the rig buffer, the A and B field targets, and the record of the
 * last read.
 */
#include "render/fx/light_play/pass.h"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "light_play_shaders.h"
#include "render/node/program.h"
#include "render/gpu/gpu.h"

namespace qv::fx::light_play {

namespace {

constexpr WGPUTextureFormat rgba16 = WGPUTextureFormat_RGBA16Float;
constexpr WGPUTextureFormat rgba32 = WGPUTextureFormat_RGBA32Float;

constexpr CompiledBundles bundle{shaders::light_play::find, "lightPlay"};

// One fragment program with a single colour target. unfilterable_src marks "src" as a texture that
// cannot be sampled with filtering, as the score passes need because they read rgba32 float
// targets.
struct Row {
  std::string name;
  std::string_view path, entry;
  WGPUTextureFormat format;
  bool unfilterable_src = false;
};

// Steps that share a shader but take different block values, such as scoreH and scoreV, get a
// program each under its own name, so each keeps its own uniform block. The formats here must
// match those of the targets that make_grid_targets and glow_into create.
std::vector<Row> program_rows() {
  std::vector<Row> rows = {
      {"small", "fx/light_play/lightSmall.wgsl", "fs_small", rgba16},
      {"mass", "fx/light_play/lightMass.wgsl", "fs_mass", rgba32},
      {"scoreH", "fx/light_play/lightScore.wgsl", "fs_score", rgba32, true},
      {"scoreV", "fx/light_play/lightScore.wgsl", "fs_score", rgba32, true},
      {"wideH", "fx/light_play/lightScore.wgsl", "fs_score", rgba32, true},
      {"wideV", "fx/light_play/lightScore.wgsl", "fs_score", rgba32, true},
      {"light", "fx/light_play/lightMap.wgsl", "fs_light", rgba16},
      {"gel", "fx/light_play/lightGel.wgsl", "fs_gel", rgba16},
      {"air", "fx/light_play/lightAir.wgsl", "fs_air", rgba16},
      {"final", "fx/light_play/lightFinal.wgsl", "fs_final", rgba16},
      {"glowAdd", "fx/light_play/lightGlowAdd.wgsl", "fs_add", rgba16},
      {"dark", "fx/light_play/lightDark.wgsl", "fs_dark", rgba16},
  };
  struct Pair {
    std::string_view name, path, entry;
  };
  constexpr Pair pairs[] = {
      {"emit", "fx/light_play/lightEmit.wgsl", "fs_emit"},
      {"nearH", "fx/light_play/lightBlur.wgsl", "fs_blur"},
      {"nearV", "fx/light_play/lightBlur.wgsl", "fs_blur"},
      {"half", "fx/light_play/lightHalf.wgsl", "fs_half"},
      {"farH", "fx/light_play/lightBlur.wgsl", "fs_blur"},
      {"farV", "fx/light_play/lightBlur.wgsl", "fs_blur"},
      {"marchA", "fx/light_play/lightMarch.wgsl", "fs_march"},
      {"marchB", "fx/light_play/lightMarch.wgsl", "fs_march"},
      {"reveal", "fx/light_play/lightFields.wgsl", "fs_fields"},
      {"fog", "fx/light_play/lightFields.wgsl", "fs_fields"},
      {"cutA", "fx/light_play/lightCut.wgsl", "fs_cut"},
      {"cutB", "fx/light_play/lightCut.wgsl", "fs_cut"},
  };
  // Makes one program for each of the two blocks, with the block number as the last character:
  // "emit" becomes "emit0" and "emit1". read_picture builds the same names from its loop index.
  for (const Pair& p : pairs)
    for (int b = 0; b < 2; ++b) rows.push_back({std::string(p.name) + std::to_string(b), p.path, p.entry, rgba16});
  // Seven down programs match the most levels glow_levels returns. The coarsest level needs no up
  // pass, so six up programs are enough.
  for (int i = 0; i < 7; ++i)
    rows.push_back({"glowDown" + std::to_string(i), "shared/wgsl/bloomDown.wgsl", "fs_down", rgba16});
  for (int i = 0; i < 6; ++i)
    rows.push_back({"glowUp" + std::to_string(i), "shared/wgsl/bloomUp.wgsl", "fs_up", rgba16});
  return rows;
}

// Pairs of the name used here and the shader's entry point, all from one module. read_picture
// writes the "params" block to each entry, so a kernel without that block does not belong in this
// table; "gains" is made apart for that reason.
constexpr std::string_view kernel_names[][2] = {
    {"clear", "cs_clear"},
    {"hist", "cs_hist"},
    {"tone", "cs_tone"},
    {"pick", "cs_pick"},
    {"taken", "cs_taken"},
    {"slots", "cs_slots"},
    {"emitSums", "cs_emit_sums"},
    {"emitDone", "cs_emit_done"},
    {"fieldPeaks", "cs_field_peaks"},
    {"rayPeaks", "cs_ray_peaks"},
    {"peaksDone", "cs_peaks_done"},
    {"end", "cs_end"},
};

// Empty blocks handed to built_for_blocks for the effect's own programs, which do not take the
// caller's moves or field. Only the moves post is asked with the real ones.
const blocks::MovesParams idle_moves{};
const blocks::FieldParams idle_field{};

using Tex = Named<WGPUTextureView>;
using Smp = Named<WGPUSampler>;
using Buf = Named<WGPUBuffer>;

// Groups of eight, rounded up, so a partial group at the edge still runs: 90 rows need 12 groups,
// where plain division would give 11 and leave two rows out.
uint32_t groups(uint32_t n) { return (n + 7) / 8; }

// The read's own block, then the pass's.
template <class B>
Result<void> write_both(Effect& program, const blocks::RigParams& params, std::string_view name, const B& block) {
  QV_TRY(program.write("params", params));
  return program.write(name, block);
}

}  // namespace

// Creates everything that does not depend on a picture size: the two storage buffers, the
// samplers, and all programs and kernels. CopyDst is needed because start_fresh clears the buffers
// through the queue. Grid, glow and noise textures wait until draw needs them.
Passes::Passes(Gpu& gpu)
    : rig_(gpu.buffer(blocks::rig_buffer_size,
                      WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst,
                      blocks::rig_buffer_label)),
      counters_(gpu.buffer(blocks::counter_buffer_size,
                           WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst,
                           blocks::counter_buffer_label)),
      linear_(linear_sampler(gpu)),
      wrap_(make_sampler(gpu, {"qvstudio.lightPlay.wrap", WGPUFilterMode_Linear, WGPUMipmapFilterMode_Nearest, true})) {
  for (const Row& r : program_rows()) {
    const ShaderSource& s = bundle(r.path);
    EffectDesc desc;
    desc.label = "qvstudio.lightPlay." + r.name;
    desc.targets = {ColorTarget{r.format, std::nullopt, WGPUColorWriteMask_All}};
    desc.fragment_entry = std::string(r.entry);
    std::vector<std::string> unfilterable;
    if (r.unfilterable_src) unfilterable.push_back("src");
    programs_.emplace(r.name,
                      Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, unfilterable, false));
  }
  const ShaderSource& rig = bundle("fx/light_play/lightRig.wgsl");
  for (const auto& k : kernel_names)
    kernels_.emplace(std::string(k[0]),
                     Kernel::create(gpu, rig.wgsl, rig.layout, std::string(k[1]),
                                    "qvstudio.lightPlay." + std::string(k[0]), {"mass", "score", "wide"}));
  const ShaderSource& gains = bundle("fx/light_play/lightGains.wgsl");
  kernels_.emplace("gains", Kernel::create(gpu, gains.wgsl, gains.layout, "cs_gains", "qvstudio.lightPlay.gains", {}));
  // Every variant requested now, so that no frame waits for one.
  for (auto& [name, p] : programs_) p.variants().build_all();
}

Effect& Passes::program(const std::string& name) {
  auto it = programs_.find(name);
  // The iterator is used right after this check, so fault must not return. The same holds for
  // kernel and grid_target: an unknown name is a programming error, not a Result.
  if (it == programs_.end()) fault("lightPlay: no program " + name);
  return it->second;
}

Kernel& Passes::kernel(const std::string& name) {
  auto it = kernels_.find(name);
  if (it == kernels_.end()) fault("lightPlay: no kernel " + name);
  return it->second;
}

// The reference lasts until the targets are cleared, by make_grid_targets or start_fresh, so it
// must not be kept from one frame to the next.
const Target& Passes::grid_target(const std::string& name) const {
  auto it = grid_targets_.find(name);
  if (it == grid_targets_.end()) fault("lightPlay: no target " + name);
  return it->second;
}

// Answers whether a frame with this look could draw without waiting for a pipeline. Programs for
// glow and shadow are skipped while the look does not use them, so they cannot hold up a plain
// frame; all kernels are required. It may create the moves post on the way, so that its program
// starts building before draw needs it.
bool Passes::ready(Gpu& gpu, const LightLook& look, bool moves_post, const blocks::MovesParams& moves,
                   const blocks::FieldParams& field) {
  if (moves_post && !post_) post_ = shared::MovesPost::create(gpu);
  for (auto& [name, p] : programs_) {
    // Matches by name prefix, so glowDown, glowUp and glowAdd are all covered. A new program that
    // is used only with the glow should start the same way, or it will be waited for in every
    // look.
    const bool glow = name.starts_with("glow");
    const bool shadow = name == "dark" || name.starts_with("cut");
    if (glow && !(look.glow > 0 || look.halation > 0)) continue;
    if (shadow && !(look.shadow > 0)) continue;
    if (!p.built_for_blocks(idle_moves, idle_field)) return false;
  }
  for (auto& [name, k] : kernels_)
    if (!k.ready()) return false;
  if (moves_post && !post_->program().built_for_blocks(moves, field)) return false;
  return true;
}

void Passes::make_grid_targets(Gpu& gpu, Size grid) {
  // Clearing also drops the shadow targets, which live in the same map, so shadow_made_ is reset
  // below; otherwise read_picture would look for targets that are gone.
  grid_targets_.clear();
  const Size half = half_of(grid);
  auto make = [&](std::string_view name, Size size, WGPUTextureFormat format) {
    grid_targets_.emplace(std::string(name), gpu.texture(size, format, "qvstudio.lightPlay." + std::string(name)));
  };
  // Names with A and B come in pairs: a read writes one side and reads the other as the state
  // before it. The rest are rewritten from scratch in each read or frame that uses them.
  for (std::string_view n : {"smallA",   "smallB",   "emit0",    "emit1", "nearH0", "nearH1", "near0", "near1",
                             "march0",   "march1",   "rays0",    "rays1", "light",  "gel",    "air",   "revealA0",
                             "revealB0", "revealA1", "revealB1", "fogA0", "fogB0",  "fogA1",  "fogB1"})
    make(n, grid, rgba16);
  for (std::string_view n : {"mass", "scoreH", "score", "wideH", "wide"}) make(n, grid, rgba32);
  for (std::string_view n : {"half0", "half1", "farH0", "farH1", "far0", "far1"}) make(n, half, rgba16);
  grid_ = grid;
  shadow_made_ = false;
}

// Forgets all that was learned from earlier pictures. With has_read false and no targets, the next
// draw makes new ones and plans a first read. Programs, glow textures and the noise table stay,
// since they do not depend on the picture's content.
void Passes::start_fresh(Gpu& gpu) {
  read_ = {};
  grid_targets_.clear();
  grid_ = {0, 0};
  shadow_made_ = false;
  toggle_ = last_bit_ = 0;
  const std::vector<uint8_t> rig(blocks::rig_buffer_size, 0), counters(blocks::counter_buffer_size, 0);
  // The queue copies the bytes during the call, so the local vectors may go away on return.
  wgpuQueueWriteBuffer(gpu.queue(), rig_.get(), 0, rig.data(), rig.size());
  wgpuQueueWriteBuffer(gpu.queue(), counters_.get(), 0, counters.data(), counters.size());
}

// Records the whole analysis of one picture: small copy, tone, lights, their places, blurred
// fields, shafts, optional shadows, and last the eased fields. The order follows the data, as each
// step reads targets or rig contents written by earlier ones. The caller must have made the grid
// targets and flipped toggle_ first, because the side it names is the one written here.
Result<void> Passes::read_picture(Gpu& gpu, Frame& frame, const Target& source, const LightLook& look,
                                  const ReadPlan& plan) {
  const int cur = toggle_, oth = 1 - toggle_;
  const std::string AB[2] = {"A", "B"};
  const blocks::RigParams params = rig_params(grid_, look, plan);
  // The square root of the grid's area, the measure for all blur widths and ray lengths below, so
  // they keep their proportion to the picture at any aspect ratio. A 160 x 90 grid gives 120.
  const double unit = params.grid.z;
  auto T = [&](const std::string& name) { return grid_target(name).view.get(); };
  const Buf rig_only[] = {{"rig", rig_.get()}};
  const Smp linear[] = {{"linear_sampler", linear_.get()}};
  auto draw = [&](const std::string& name, const std::string& into, std::span<const Tex> textures,
                  std::span<const Smp> samplers, std::span<const Buf> buffers) {
    program(name).draw_into(frame, T(into), false, Resources{textures, samplers, buffers});
  };
  const std::string small_cur = "small" + AB[cur], small_oth = "small" + AB[oth];

  // 1. The picture at grid size.
  QV_TRY(program("small").write("params", params));
  {
    const Tex t[] = {{"src", source.view.get()}};
    draw("small", small_cur, t, linear, {});
  }
  // 2. White level, key and colours.
  const Buf both[] = {{"rig", rig_.get()}, {"counters", counters_.get()}};
  // Every kernel in the table gets the block up front, including those dispatched in later passes
  // of this read, such as slots and end.
  for (const auto& k : kernel_names) QV_TRY(kernel(std::string(k[0])).write("params", params));
  {
    const Tex t[] = {{"small", T(small_cur)}, {"before", T(small_oth)}};
    const wgpu::BindGroup clear = kernel("clear").bind(Resources{{}, {}, both});
    const wgpu::BindGroup hist = kernel("hist").bind(Resources{t, {}, both});
    const wgpu::BindGroup tone = kernel("tone").bind(Resources{{}, {}, both});
    // The three dispatches share both buffers, and each sees what the one before it stored, so
    // their order in the pass is the order of the data. Only hist covers the grid; clear and tone
    // run a single group.
    frame.compute_pass("qvstudio.lightPlay.tone", [&](WGPUComputePassEncoder pass) {
      kernel("clear").dispatch(pass, clear.get(), 1, 1, 1);
      kernel("hist").dispatch(pass, hist.get(), groups(grid_.width), groups(grid_.height), 1);
      kernel("tone").dispatch(pass, tone.get(), 1, 1, 1);
    });
  }
  // 3-4. White mass and its blurs.
  QV_TRY(program("mass").write("params", params));
  {
    const Tex t[] = {{"src", T(small_cur)}};
    draw("mass", "mass", t, {}, rig_only);
  }
  // One direction of a separable blur: a horizontal leg into a texture of its own, then a vertical
  // leg from there into the final one.
  struct Leg {
    const char *name, *from, *into;
    double ax, ay, sigma;
  };
  // Both blurs start from "mass", so wide is not a blur of score. At a unit of 120 the sigmas are
  // 5.4 and 14.4 texels. Each H leg must stay ahead of its V leg, which reads its result.
  const Leg legs[] = {{"scoreH", "mass", "scoreH", 1, 0, unit * 0.045},
                      {"scoreV", "scoreH", "score", 0, 1, unit * 0.045},
                      {"wideH", "mass", "wideH", 1, 0, unit * 0.12},
                      {"wideV", "wideH", "wide", 0, 1, unit * 0.12}};
  for (const Leg& l : legs) {
    blocks::BlurLightScore b;
    b.axis = {l.ax, l.ay};
    b.sigma = l.sigma;
    b.spare = 0;
    QV_TRY(program(l.name).write("blur", b));
    const Tex t[] = {{"src", T(l.from)}};
    draw(l.name, l.into, t, {}, {});
  }
  // 5. The lights.
  {
    const Tex t[] = {{"mass", T("mass")}, {"score", T("score")}, {"wide", T("wide")}, {"small", T(small_cur)}};
    const wgpu::BindGroup pick = kernel("pick").bind(Resources{t, {}, both});
    const wgpu::BindGroup taken = kernel("taken").bind(Resources{{}, {}, both});
    const wgpu::BindGroup slots = kernel("slots").bind(Resources{t, {}, both});
    frame.compute_pass("qvstudio.lightPlay.lights", [&](WGPUComputePassEncoder pass) {
      // Seven rounds, each a pick over the whole grid followed by a single group of taken. taken
      // has to run inside the loop, as its writes to the shared buffers are what sets one round
      // apart from the next; the textures do not change. slots runs once, after the last round.
      for (int i = 0; i < 7; ++i) {
        kernel("pick").dispatch(pass, pick.get(), groups(grid_.width), groups(grid_.height), 1);
        kernel("taken").dispatch(pass, taken.get(), 1, 1, 1);
      }
      kernel("slots").dispatch(pass, slots.get(), 1, 1, 1);
    });
  }
  // 6. Each light's own place.
  for (int b = 0; b < 2; ++b) {
    const std::string name = "emit" + std::to_string(b);
    blocks::Which w;
    w.block = b;
    w.a = w.b = w.c = 0;
    QV_TRY(write_both(program(name), params, "which", w));
    const Tex t[] = {{"src", T(small_cur)}};
    draw(name, name, t, {}, rig_only);
  }
  // 7. The places' areas and colours.
  {
    const Tex t[] = {{"small", T(small_cur)}};
    const wgpu::BindGroup sums = kernel("emitSums").bind(Resources{t, {}, both});
    const wgpu::BindGroup done = kernel("emitDone").bind(Resources{{}, {}, both});
    // emitSums gathers over the whole grid and emitDone closes with one group, so swapping them
    // would finish sums not yet taken.
    frame.compute_pass("qvstudio.lightPlay.places", [&](WGPUComputePassEncoder pass) {
      kernel("emitSums").dispatch(pass, sums.get(), groups(grid_.width), groups(grid_.height), 1);
      kernel("emitDone").dispatch(pass, done.get(), 1, 1, 1);
    });
  }
  // 8-10. Near fields, then far fields at half size.
  auto blur = [&](const std::string& name, const std::string& from, const std::string& into, int axis, double sigma,
                  int block) -> Result<void> {
    blocks::Blur bl;
    bl.axis = {axis == 0 ? 1.0 : 0.0, axis == 0 ? 0.0 : 1.0};
    bl.sigma = sigma;
    bl.block = block;
    QV_TRY(write_both(program(name), params, "blur", bl));
    const Tex t[] = {{"src", T(from)}};
    draw(name, into, t, {}, rig_only);
    return {};
  };
  for (int b = 0; b < 2; ++b) {
    const std::string s = std::to_string(b);
    QV_TRY(blur("nearH" + s, "emit" + s, "nearH" + s, 0, unit * 0.05, b));
    QV_TRY(blur("nearV" + s, "nearH" + s, "near" + s, 1, unit * 0.05, b));
  }
  // The far fields blur these half-size copies, so they must be drawn before the far legs. The
  // near fields keep to the full grid.
  for (int b = 0; b < 2; ++b) {
    const std::string s = std::to_string(b);
    const Tex t[] = {{"src", T("emit" + s)}};
    draw("half" + s, "half" + s, t, {}, {});
  }
  for (int b = 0; b < 2; ++b) {
    const std::string s = std::to_string(b);
    QV_TRY(blur("farH" + s, "half" + s, "farH" + s, 0, 0, b));
    QV_TRY(blur("farV" + s, "farH" + s, "far" + s, 1, 0, b));
  }
  // 11. Shafts.
  const double march_length = unit * 0.8 * look.march_reach;
  for (int b = 0; b < 2; ++b) {
    const std::string s = std::to_string(b);
    blocks::March a;
    a.block = b;
    a.length_ = march_length;
    a.falloff = 0.9;
    a.last = 0;
    QV_TRY(write_both(program("marchA" + s), params, "march", a));
    const Tex ta[] = {{"src", T("emit" + s)}};
    draw("marchA" + s, "march" + s, ta, linear, rig_only);
    // The second march runs over the first one's result with a seventh of its length, 13.7 texels
    // for a first length of 96, and with no falloff, so the 0.9 is not applied twice. last tells
    // the two stages apart.
    blocks::March m;
    m.block = b;
    m.length_ = march_length / 7;
    m.falloff = 1;
    m.last = 1;
    QV_TRY(write_both(program("marchB" + s), params, "march", m));
    const Tex tb[] = {{"src", T("march" + s)}};
    draw("marchB" + s, "rays" + s, tb, linear, rig_only);
  }
  // 12. Field peaks.
  {
    const Buf counters[] = {{"rig", rig_.get()}, {"counters", counters_.get()}};
    const Tex fields[] = {{"fieldA", T("near0")}, {"fieldB", T("near1")}, {"fieldC", T("far0")}, {"fieldD", T("far1")}};
    const Tex rays[] = {{"fieldA", T("rays0")}, {"fieldB", T("rays1")}};
    const wgpu::BindGroup fp = kernel("fieldPeaks").bind(Resources{fields, {}, counters});
    const wgpu::BindGroup rp = kernel("rayPeaks").bind(Resources{rays, {}, counters});
    const wgpu::BindGroup pd = kernel("peaksDone").bind(Resources{{}, {}, counters});
    // Both peak kernels write to the shared buffers before peaksDone runs, so it comes last. The
    // pass needs the near, far and ray targets finished, and the eased fields in step 14 bind the
    // rig it leaves.
    frame.compute_pass("qvstudio.lightPlay.peaks", [&](WGPUComputePassEncoder pass) {
      kernel("fieldPeaks").dispatch(pass, fp.get(), groups(grid_.width), groups(grid_.height), 1);
      kernel("rayPeaks").dispatch(pass, rp.get(), groups(grid_.width), groups(grid_.height), 1);
      kernel("peaksDone").dispatch(pass, pd.get(), 1, 1, 1);
    });
  }
  // 13. Shadows.
  const bool shadow = look.shadow > 0;
  if (shadow) {
    // The five shadow targets are made on the first read that needs them and then kept, so a look
    // without shadow does not pay for them. The flag falls back to false whenever the grid targets
    // are cleared.
    if (!shadow_made_) {
      for (std::string_view n : {"dark", "cutMid0", "cutMid1", "cut0", "cut1"})
        grid_targets_.insert_or_assign(std::string(n),
                                       gpu.texture(grid_, rgba16, "qvstudio.lightPlay." + std::string(n)));
      shadow_made_ = true;
    }
    blocks::Dark d;
    d.low = look.dark_low;
    d.high = look.dark_high;
    d.a = d.b = 0;
    QV_TRY(program("dark").write("dark", d));
    const Tex t[] = {{"src", T(small_cur)}};
    draw("dark", "dark", t, {}, rig_only);
    for (int b = 0; b < 2; ++b) {
      const std::string s = std::to_string(b);
      blocks::Cut a;
      a.block = b;
      a.length_ = unit * 1.1;
      a.a = a.b = 0;
      QV_TRY(write_both(program("cutA" + s), params, "cut", a));
      const Tex ta[] = {{"src", T("dark")}};
      draw("cutA" + s, "cutMid" + s, ta, linear, rig_only);
      // The same two stages as the shafts: the copy keeps the block number and changes only the
      // length, from 132 to 18.9 texels at a unit of 120.
      blocks::Cut c = a;
      c.length_ = unit * 1.1 / 7;
      QV_TRY(write_both(program("cutB" + s), params, "cut", c));
      const Tex tb[] = {{"src", T("cutMid" + s)}};
      draw("cutB" + s, "cut" + s, tb, linear, rig_only);
    }
  }
  // 14. The eased fields.
  for (int kind = 0; kind < 2; ++kind)
    for (int b = 0; b < 2; ++b) {
      const std::string s = std::to_string(b);
      const std::string name = (kind == 0 ? "reveal" : "fog") + s;
      const std::string field = kind == 0 ? "reveal" : "fog";
      blocks::WhichLightFields w;
      w.block = b;
      w.kind = kind;
      w.a = look.shadow > 0 ? look.shadow : 0;
      w.b = look.shadow_edge;
      QV_TRY(write_both(program(name), params, "which", w));
      // Every binding needs a view. Without shadow the cut targets may not exist, so the near
      // field fills "cutTex" while the strength w.a is 0. nearOther and farOther are block 0's
      // fields for both blocks.
      const Tex t[] = {{"nearTex", T("near" + s)},
                       {"farTex", T("far" + s)},
                       {"raysTex", T("rays" + s)},
                       {"nearOther", T("near0")},
                       {"farOther", T("far0")},
                       {"before", T(field + AB[oth] + s)},
                       {"cutTex", T(shadow ? "cut" + s : "near" + s)}};
      draw(name, field + AB[cur] + s, t, linear, rig_only);
    }
  // 15. Every slot is known from now on.
  {
    // Must stay the last step: the kernels and draws above bind the same rig and have to see it as
    // it was before this dispatch.
    const wgpu::BindGroup end = kernel("end").bind(Resources{{}, {}, both});
    frame.compute_pass("qvstudio.lightPlay.end",
                       [&](WGPUComputePassEncoder pass) { kernel("end").dispatch(pass, end.get(), 1, 1, 1); });
  }
  return {};
}

// Composes the full-size picture from the source and the small light map, so the light map must
// already be drawn this frame. The gel map is bound even when no colours are wanted; final_block
// then sets its colour flag to 0.
Result<void> Passes::draw_final(Frame& frame, const Target& source, const LightLook& look, const Target& into) {
  QV_TRY(program("final").write("fin", final_block(grid_, look)));
  const Tex t[] = {{"picture", source.view.get()},
                   {"light", grid_target("light").view.get()},
                   {"gel_map", grid_target("gel").view.get()}};
  const Smp s[] = {{"linear_sampler", linear_.get()}};
  const Buf b[] = {{"rig", rig_.get()}};
  program("final").draw_into(frame, into.view.get(), false, Resources{t, s, b});
  return {};
}

Result<void> Passes::glow_into(Gpu& gpu, Frame& frame, const Target& source, const LightLook& look,
                               const Target& destination) {
  const Size size = destination.size;
  // Glow textures depend only on the destination's size and are kept while it stays the same. The
  // moves post's scratch target and the output can both be the destination.
  if (!glow_size_ || glow_size_->width != size.width || glow_size_->height != size.height || !glow_scene_) {
    glow_levels_ = glow_levels(size);
    glow_scene_ = gpu.texture(size, rgba16, "qvstudio.lightPlay.glowScene");
    glow_down_.clear();
    glow_up_.clear();
    // Only levels that fit the destination get textures, and one fewer up target than down
    // targets. For 480 x 270 seven levels less one dropped leave six down and five up; for a
    // single pixel none are left.
    const size_t kept = glow_levels_.levels.size() - glow_levels_.dropped;
    for (size_t i = 0; i < kept; ++i) {
      const Size l = glow_levels_.levels[glow_levels_.dropped + i];
      glow_down_.push_back(gpu.texture(l, rgba16, "qvstudio.lightPlay.glowDown" + std::to_string(i)));
      if (i + 1 < kept) glow_up_.push_back(gpu.texture(l, rgba16, "qvstudio.lightPlay.glowUp" + std::to_string(i)));
    }
    glow_size_ = size;
  }
  // The picture goes into a texture of its own and not straight to the destination, because the
  // last pass reads it while writing there.
  QV_TRY(draw_final(frame, source, look, *glow_scene_));
  const Smp down_s[] = {{"src_sampler", linear_.get()}};
  const Smp up_s[] = {{"up_sampler", linear_.get()}};
  const size_t k = glow_down_.size();
  // Each pass halves the result of the one before. Threshold and knee are sent every time, but
  // prefilter is 1 only for the first pass, which reads the scene itself. texel is the size of a
  // source texel, not of the target's.
  for (size_t j = 0; j < k; ++j) {
    const Target& from = j == 0 ? *glow_scene_ : glow_down_[j - 1];
    blocks::DownParams d;
    d.texel = {1.0 / from.size.width, 1.0 / from.size.height};
    d.threshold = 0.35;
    d.knee = 0.6;
    d.prefilter = j == 0 ? 1 : 0;
    Effect& p = program("glowDown" + std::to_string(j));
    QV_TRY(p.write("params", d));
    const Tex t[] = {{"src", from.view.get()}};
    p.draw_into(frame, glow_down_[j].view.get(), false, Resources{t, down_s, {}});
  }
  const size_t dropped = glow_levels_.dropped;
  // j and jj count kept levels, so dropped is added before the table is read; otherwise a small
  // destination would use weights meant for finer levels. The min keeps the index inside the seven
  // entries.
  auto weight = [&](size_t level) { return level_weights[std::min<size_t>(level, 6)]; };
  // Runs from k - 2 down to 0. Testing before the decrement keeps the unsigned index from
  // wrapping, and with fewer than two levels the loop is skipped. For k = 6 the first pass joins
  // level 5 to level 4.
  for (size_t jj = k >= 2 ? k - 1 : 0; jj-- > 0;) {
    const Target& low = jj == k - 2 ? glow_down_[k - 1] : glow_up_[jj + 1];
    blocks::UpParams u;
    u.texel = {1.0 / low.size.width, 1.0 / low.size.height};
    u.radius = 2;
    // The same 0.95 that glow_levels raises to the number of dropped levels; the two must change
    // together, or the glow's strength would shift with the destination size.
    u.gain = 0.95;
    const double tint = weight(jj + dropped);
    u.tint = {tint, tint, tint};
    // The coarsest level enters straight from the down chain and still needs its own weight. Later
    // passes read an up result whose levels are weighted already, so they use 1.
    const double low_tint = jj == k - 2 ? weight(k - 1 + dropped) : 1.0;
    u.lowTint = {low_tint, low_tint, low_tint};
    Effect& p = program("glowUp" + std::to_string(jj));
    QV_TRY(p.write("params", u));
    const Tex t[] = {{"low", low.view.get()}, {"base", glow_down_[jj].view.get()}};
    p.draw_into(frame, glow_up_[jj].view.get(), false, Resources{t, up_s, {}});
  }
  // One kept level has no up pass, so its down texture serves directly. With none kept the scene
  // fills the binding, and the chain gain from glow_levels is 0 in that case.
  const Target& bloom = !glow_up_.empty() ? glow_up_[0] : !glow_down_.empty() ? glow_down_.back() : *glow_scene_;
  QV_TRY(program("glowAdd").write("add", add_block(look, glow_levels_)));
  const Tex t[] = {{"scene_tex", glow_scene_->view.get()}, {"bloom_tex", bloom.view.get()}};
  const Smp s[] = {{"linear_sampler", linear_.get()}};
  program("glowAdd").draw_into(frame, destination.view.get(), false, Resources{t, s, {}});
  return {};
}

// Draws one frame. The reading part runs at most about twelve times a second, while gains, air,
// light map and final picture are recorded every time, so the lamps move smoothly between reads.
// Errors from a write, an upload or a step return at once.
Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                          const LightLook& look, const RankGains& gains, const blocks::MovesParams& moves) {
  // The moves post runs only for finite head values above these two bounds; a NaN or infinity
  // turns it off, and the picture is then drawn straight into the output.
  const bool post =
      std::isfinite(moves.head.x) && std::isfinite(moves.head.y) && moves.head.x > 0.5 && moves.head.y > 0.001;
  if (post && !post_) post_ = shared::MovesPost::create(gpu);
  const Size grid = grid_of(source.size);
  // Compares grid sizes, not source sizes, so 1920 x 1080 and 3840 x 2160 share the 160 x 90
  // targets and a switch between them does not by itself force a first read.
  const bool new_targets = grid_targets_.empty() || grid_.width != grid.width || grid_.height != grid.height;
  if (new_targets) {
    make_grid_targets(gpu, grid);
    toggle_ = 0;
  }
  const ReadPlan plan = plan_read(read_, new_targets, time_s);
  if (plan.read) {
    // Flipped before the read so that the read writes the side not shown last. read_ and last_bit_
    // are set only once it has succeeded, so they keep naming the last completed read.
    toggle_ ^= 1;
    QV_TRY(read_picture(gpu, frame, source, look, plan));
    read_ = {true, plan.index, time_s};
    last_bit_ = toggle_;
  }
  // The ranks' gains onto the lamps the rig holds now.
  blocks::Now now;
  // Six gains and six air gains, packed as four and two to fit blocks of four. They are applied
  // each frame, with or without a new read.
  now.rankA = {gains.gain[0], gains.gain[1], gains.gain[2], gains.gain[3]};
  now.rankB = {gains.gain[4], gains.gain[5], 0, 0};
  now.airA = {gains.air[0], gains.air[1], gains.air[2], gains.air[3]};
  now.airB = {gains.air[4], gains.air[5], 0, 0};
  QV_TRY(kernel("gains").write("now", now));
  {
    const Buf b[] = {{"rig", rig_.get()}};
    const wgpu::BindGroup g = kernel("gains").bind(Resources{{}, {}, b});
    frame.compute_pass("qvstudio.lightPlay.gains",
                       [&](WGPUComputePassEncoder pass) { kernel("gains").dispatch(pass, g.get(), 1, 1, 1); });
  }
  // The air.
  if (look.fog_move > 0) {
    // The table is computed and uploaded once, on the first frame with moving fog, and kept for
    // good. A failed upload returns its error and leaves air_noise_ empty, so the next such frame
    // tries again.
    if (!air_noise_) {
      const std::vector<uint8_t> bytes = air_noise();
      auto up = gpu.upload({256, 256}, WGPUTextureFormat_RGBA8Unorm,
                           std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()),
                           "qvstudio.lightPlay.airNoise");
      if (!up.ok()) return up.error();
      air_noise_ = std::move(*up);
    }
    QV_TRY(program("air").write("air", air_block(grid_, look, time_s)));
    const Tex t[] = {{"noise", air_noise_->view.get()}};
    const Smp s[] = {{"wrap_sampler", wrap_.get()}};
    program("air").draw_into(frame, grid_target("air").view.get(), false, Resources{t, s, {}});
  }
  // The light map, and the gel map when the lamps are coloured.
  const std::string cur = last_bit_ == 0 ? "A" : "B";
  const blocks::LightNow light_block = light_now(look);
  const Buf rig[] = {{"rig", rig_.get()}};
  const Tex maps[] = {{"revealA", grid_target("reveal" + cur + "0").view.get()},
                      {"revealB", grid_target("reveal" + cur + "1").view.get()},
                      {"fogA", grid_target("fog" + cur + "0").view.get()},
                      {"fogB", grid_target("fog" + cur + "1").view.get()},
                      {"airTex", grid_target("air").view.get()}};
  QV_TRY(program("light").write("now", light_block));
  program("light").draw_into(frame, grid_target("light").view.get(), false, Resources{maps, {}, rig});
  if (look.colours > 0) {
    QV_TRY(program("gel").write("now", light_block));
    program("gel").draw_into(frame, grid_target("gel").view.get(), false, Resources{maps, {}, rig});
  }
  // The full-size picture, through the glow when there is one.
  const Target& into = post ? post_->scratch(gpu, output.size) : output;
  if (look.glow > 0 || look.halation > 0)
    QV_TRY(glow_into(gpu, frame, source, look, into));
  else
    QV_TRY(draw_final(frame, source, look, into));
  if (post) return post_->apply_block(frame, output, source, 8, moves, false);
  return {};
}

}  // namespace qv::fx::light_play
