#include "render/fx/vhs/vhs.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/fx/vhs/interlace.h"
#include "render/fx/vhs/osd.h"
#include "render/fx/vhs/params.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/shared.h"
#include "vhs_shaders.h"

namespace qv::fx::vhs {

namespace {

Effect program(Gpu& gpu, std::string_view path, std::string label, std::string entry, WGPUTextureFormat format,
               std::vector<std::string> unfilterable = {}) {
  const ShaderSource& source = compiled_in(shaders::vhs::find(path), label, path);
  return entry_program(gpu, source, std::move(label), std::move(entry), format, unfilterable);
}

bool same_size(Size a, Size b) { return a.width == b.width && a.height == b.height; }

// The prep and tap rows a frame reads of targets `rows` high: paused in a
// picture taller than the tape's lines only the even lines play, each in
// prep row line / 2 (perField in vhsLines.wgsl).
uint32_t prep_rows_read(uint32_t rows, Size source, bool pause) {
  return pause && source.height > tape_lines ? (tape_lines + 1) / 2 : rows;
}

struct Slot {
  SlotState state;
  Target target;
};

struct Stage {
  Size size;
  Target prep, luma_taps, chroma_taps, signal, bloom_h, bloom_v;
};

class Vhs final : public FramedNode {
 public:
  explicit Vhs(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        encode_(*gpu.upload({256, 9}, WGPUTextureFormat_RGBA32Float, encode_curve_bytes(), "qvstudio.vhs.encode")),
        lines_(program(gpu, "fx/vhs/vhsLines.wgsl", "qvstudio.vhs.lines", "fs_lines", WGPUTextureFormat_RGBA32Float)),
        prep_(program(gpu, "fx/vhs/vhsPrep.wgsl", "qvstudio.vhs.prep", "fs_prep", WGPUTextureFormat_RGBA8Unorm)),
        luma_taps_(program(gpu, "fx/vhs/vhsLumaTaps.wgsl", "qvstudio.vhs.lumaTaps", "fs_luma_taps",
                           WGPUTextureFormat_RGBA32Float)),
        chroma_taps_(program(gpu, "fx/vhs/vhsChromaTaps.wgsl", "qvstudio.vhs.chromaTaps", "fs_chroma_taps",
                             WGPUTextureFormat_RG32Float)),
        signal_(program(gpu, "fx/vhs/vhsSignal.wgsl", "qvstudio.vhs.signal", "fs_signal", WGPUTextureFormat_RGBA8Unorm)),
        blur_h_(program(gpu, "fx/vhs/vhsBlur.wgsl", "qvstudio.vhs.blurH", "fs_blur", WGPUTextureFormat_RGBA8Unorm)),
        blur_v_(program(gpu, "fx/vhs/vhsBlur.wgsl", "qvstudio.vhs.blurV", "fs_blur", WGPUTextureFormat_RGBA8Unorm)),
        display_(program(gpu, "fx/vhs/vhsDisplay.wgsl", "qvstudio.vhs.display", "fs_display",
                         WGPUTextureFormat_RGBA16Float)),
        linear_(linear_sampler(gpu)),
        nearest_(make_sampler(gpu, {"nearest", WGPUFilterMode_Nearest})) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double t = start.time_s < 0 ? 0 : start.time_s;
    const Controls map = read_vhs_params(params);
    const std::string_view transport = read_vhs_transport(params);

    const bool interlace = map.at("inter") > 0.001 && transport != "pause";
    if (!interlace) slots_.clear();
    std::vector<SlotState> states;
    for (const Slot& s : slots_) states.push_back(s.state);
    const std::optional<size_t> weave = interlace ? weave_slot(states, t, source.size) : std::nullopt;

    const Osd osd = read_vhs_osd(params);
    const LoopClocks clocks = resolve_vhs_loop_clocks(params, clock.doc_loop_on, t, clock.doc_loop_s);
    const Transport tr = transport_values(transport, map, clocks);
    blocks::VhsParams block =
        pack_vhs_params(params, map, tr, clocks, osd_flags(osd), source.size, t, weave ? map.at("inter") : 0.0);

    if (!stage_ || !same_size(stage_->size, source.size)) {
      const Size q{std::max(source.size.width / 4, 2u), std::max(source.size.height / 4, 2u)};
      // One prep and tap row per output row, or per played line in a
      // picture taller than the tape's lines (the lines table's prep rows;
      // perLine in vhsLines.wgsl is the same rule).
      const Size lines{source.size.width, std::min(source.size.height, tape_lines)};
      stage_ = Stage{source.size, gpu.texture(lines, WGPUTextureFormat_RGBA8Unorm, "qvstudio.vhs.prep"),
                     gpu.texture(lines, WGPUTextureFormat_RGBA32Float, "qvstudio.vhs.lumaTaps"),
                     gpu.texture(lines, WGPUTextureFormat_RG32Float, "qvstudio.vhs.chromaTaps"),
                     gpu.texture(source.size, WGPUTextureFormat_RGBA8Unorm, "qvstudio.vhs.signal"),
                     gpu.texture(q, WGPUTextureFormat_RGBA8Unorm, "qvstudio.vhs.bloomH"),
                     gpu.texture(q, WGPUTextureFormat_RGBA8Unorm, "qvstudio.vhs.bloomV")};
    }
    draw_hud_texture(gpu, osd, transport, clocks);

    // Every fragment of the passes below finds its column, row and prep row
    // here, whichever of the source, the output and the line count is
    // larger.
    const uint32_t reach =
        std::max({source.size.width, source.size.height, output.size.width, output.size.height, tape_lines});
    if (!lines_table_ || lines_table_->size.width != reach)
      lines_table_ = gpu.texture({reach, lines_rows}, WGPUTextureFormat_RGBA32Float, "qvstudio.vhs.lines");
    blocks::Vec4F32 ink;
    ink.value = {tape_ink_.rows[0], tape_ink_.rows[1], static_cast<double>(hud_height),
                 static_cast<double>(output.size.width)};
    QV_TRY(lines_.write("params", block));
    QV_TRY(lines_.write("ink", ink));
    const auto& h = hud_halves_;
    ink.value = {h[0][0], h[0][1], h[1][0], h[1][1]};
    QV_TRY(lines_.write("ink_halves", ink));
    // Drawn every frame: the band rows and the flicker gain follow the frame
    // index, the tube black's grade the parameters; the signal pass checks
    // only the band rows' lattice row.
    lines_.draw_into(frame, lines_table_->view.get(), false, Resources{});

    const uint32_t rows = prep_rows_read(stage_->prep.size.height, source.size, block.pause > 0.5);
    QV_TRY(prep_.write("params", block));
    ink.value = {tape_ink_.columns[0], tape_ink_.columns[1], 0, 0};
    QV_TRY(prep_.write("tape_ink", ink));
    const Target& prev = weave ? slots_[*weave].target : source;
    draw(prep_, frame, stage_->prep,
         {{"src", source.view.get()},
          {"prev_tex", prev.view.get()},
          {"hud_tex", hud_->view.get()},
          {"encode_curve", encode_.view.get()},
          {"lines_tex", lines_table_->view.get()}},
         "src_sampler", rows);

    if (interlace) keep(gpu, frame, source, t, weave);

    for (auto [p, target] :
         {std::pair{&luma_taps_, &stage_->luma_taps}, std::pair{&chroma_taps_, &stage_->chroma_taps}}) {
      QV_TRY(p->write("params", block));
      draw(*p, frame, *target, {{"prep_tex", stage_->prep.view.get()}, {"lines_tex", lines_table_->view.get()}}, {},
           rows);
    }
    QV_TRY(signal_.write("params", block));
    draw(signal_, frame, stage_->signal,
         {{"luma_taps", stage_->luma_taps.view.get()},
          {"chroma_taps", stage_->chroma_taps.view.get()},
          {"lines_tex", lines_table_->view.get()}});
    const double k = (map.at("bloom") + 0.6) * block.refPixel;
    block.blur = {k / block.quarter.x, 0, 0, 0};
    QV_TRY(blur_h_.write("params", block));
    draw(blur_h_, frame, stage_->bloom_h, {{"blur_src", stage_->signal.view.get()}}, "blur_sampler");
    block.blur = {0, k / block.quarter.y, 0, 0};
    QV_TRY(blur_v_.write("params", block));
    draw(blur_v_, frame, stage_->bloom_v, {{"blur_src", stage_->bloom_h.view.get()}}, "blur_sampler");
    block.blur = {};

    QV_TRY(display_.write("params", block));
    QV_TRY(display_.write("moves", start.moves));
    const Named<WGPUTextureView> textures[] = {{"signal_tex", stage_->signal.view.get()},
                                               {"bloom_tex", stage_->bloom_v.view.get()},
                                               {"hud_tex", hud_->view.get()},
                                               {"src", source.view.get()},
                                               {"lines_tex", lines_table_->view.get()}};
    const Named<WGPUSampler> samplers[] = {{"glass_sampler", linear_.get()}, {"hud_sampler", nearest_.get()}};
    display_.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
    return {};
  }

 private:
  // One pass into `target`, drawing its first `rows` rows (all when more);
  // `sampler` names the linear sampler it reads through, empty for none.
  void draw(Effect& p, Frame& frame, const Target& target, std::initializer_list<Named<WGPUTextureView>> textures,
            std::string_view sampler = {}, uint32_t rows = UINT32_MAX) {
    const Named<WGPUSampler> samplers[] = {{sampler, linear_.get()}};
    const Resources resources{std::span<const Named<WGPUTextureView>>(textures.begin(), textures.size()),
                              std::span<const Named<WGPUSampler>>(samplers, sampler.empty() ? 0 : 1), {}};
    p.draw_into(frame, target.view.get(), false, resources,
                Effect::Scissor{0, 0, target.size.width, std::min(rows, target.size.height)});
  }

  void draw_hud_texture(Gpu& gpu, const Osd& osd, std::string_view transport, const LoopClocks& clocks) {
    const Hud hud = hud_of(osd, transport, clocks.counter_s, clocks.blink);
    if (hud_key_ && *hud_key_ == hud.key && hud_) return;
    const Canvas canvas = draw_hud(osd, transport, hud);
    hud_halves_ = {ink_bounds(canvas, 0, hud_height / 2).rows, ink_bounds(canvas, hud_height / 2, hud_height).rows};
    tape_ink_ = tape_ink_bounds(canvas);
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(canvas.data()), canvas.size());
    if (!hud_) {
      hud_ = *gpu.upload({hud_width, hud_height}, WGPUTextureFormat_RGBA8Unorm, bytes, "qvstudio.vhs.hud");
    } else {
      WGPUTexelCopyTextureInfo dst{};
      dst.texture = hud_->texture.get();
      dst.aspect = WGPUTextureAspect_All;
      WGPUTexelCopyBufferLayout layout{0, hud_width * 4, hud_height};
      WGPUExtent3D extent{hud_width, hud_height, 1};
      wgpuQueueWriteTexture(gpu.queue(), &dst, bytes.data(), bytes.size(), &layout, &extent);
    }
    hud_key_ = hud.key;
  }

  void keep(Gpu& gpu, Frame& frame, const Target& source, double t, std::optional<size_t> weave) {
    for (const Slot& s : slots_)
      if (!same_size(s.target.size, source.size) || s.target.format != source.format) {
        slots_.clear();
        weave.reset();
        break;
      }
    while (slots_.size() < 2) {
      const std::string label = "qvstudio.vhs.field." + std::to_string(slots_.size());
      slots_.push_back({{false, 0, source.size}, gpu.texture(source.size, source.format, label)});
    }
    std::vector<SlotState> states;
    for (const Slot& s : slots_) states.push_back(s.state);
    Slot& slot = slots_[keep_slot_for(states, t, weave)];
    slot.state = {true, t, source.size};
    if (source.texture && (wgpuTextureGetUsage(source.texture.get()) & WGPUTextureUsage_CopySrc)) {
      // Same size and format: a copy keeps every texel as the keep pass would;
      // a source that cannot be copied from (a host picture) is drawn instead.
      WGPUTexelCopyTextureInfo from{}, to{};
      from.texture = source.texture.get();
      from.aspect = WGPUTextureAspect_All;
      to.texture = slot.target.texture.get();
      to.aspect = WGPUTextureAspect_All;
      const WGPUExtent3D extent{std::max(source.size.width, 1u), std::max(source.size.height, 1u), 1};
      wgpuCommandEncoderCopyTextureToTexture(frame.encoder(), &from, &to, &extent);
      return;
    }
    if (!keep_ || keep_format_ != source.format) {
      keep_ = program(gpu, "fx/vhs/vhsKeep.wgsl", "qvstudio.vhs.keep", "fs_keep", source.format, {"src"});
      keep_format_ = source.format;
    }
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
    keep_->draw_into(frame, slot.target.view.get(), false, Resources{textures, {}, {}});
  }

  Target encode_;
  Effect lines_, prep_, luma_taps_, chroma_taps_, signal_, blur_h_, blur_v_, display_;
  std::optional<Effect> keep_;
  WGPUTextureFormat keep_format_ = WGPUTextureFormat_Undefined;
  wgpu::Sampler linear_, nearest_;
  std::vector<Slot> slots_;
  std::optional<Stage> stage_;
  std::optional<Target> lines_table_;
  std::optional<Target> hud_;
  std::array<std::array<double, 2>, 2> hud_halves_{{{hud_height, -1}, {hud_height, -1}}};
  InkBounds tape_ink_;
  std::optional<std::string> hud_key_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Vhs>(gpu); }

}  // namespace qv::fx::vhs
