#include "render/graph/look/look.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "qv_look_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/js/js.h"
#include "render/uniform/blocks/frame_graph.h"

namespace qv::look {

namespace {

constexpr std::string_view source_path = "graph/look/lookSource.wgsl";
constexpr std::string_view source_table_path = "graph/look/lookSourceTable.wgsl";
constexpr uint32_t table_side = 256;
constexpr std::string_view source_prep_path = "graph/look/lookSourcePrep.wgsl";
constexpr std::string_view source_mixed_path = "graph/look/lookSourceMixed.wgsl";
constexpr std::string_view finish_path = "graph/look/lookFinish.wgsl";
constexpr std::string_view finish_hashes_path = "graph/look/lookFinishHashes.wgsl";
constexpr std::string_view prefilter_path = "graph/look/lookHaloPrefilter.wgsl";
constexpr std::string_view blur_path = "graph/look/lookBlur.wgsl";
constexpr std::string_view blur_shared_path = "graph/look/lookBlurShared.wgsl";
constexpr std::string_view blur_pair_path = "graph/look/lookBlurPair.wgsl";
constexpr std::string_view blur_finish_path = "graph/look/lookBlurFinish.wgsl";

const ShaderSource& shader(std::string_view path) {
  const ShaderSource* s = shaders::qv_look::find(path);
  if (!s) fault("look: no embedded shader " + std::string(path));
  return *s;
}

// One target of `format`; `unfilterable` names the float textures read
// without a filtering sampler.
Effect single(const Gpu& gpu, std::string_view path, std::string label,
              WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float,
              const std::vector<std::string>& unfilterable = {}) {
  const ShaderSource& s = shader(path);
  return Effect::fullscreen(gpu, s.wgsl, s.layout, std::move(label), format, unfilterable);
}

// Two targets, wide and tight.
Effect paired(const Gpu& gpu, std::string label, std::string_view path = blur_pair_path) {
  const ShaderSource& s = shader(path);
  EffectDesc desc;
  desc.targets = {ColorTarget{}, ColorTarget{}};
  desc.label = std::move(label);
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, false);
}

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool is_one(const nlohmann::json* v) { return v && v->is_number() && v->get<double>() == 1.0; }

double finite_number(const nlohmann::json* v, double fallback) {
  const double x = js::number(v);
  return std::isfinite(x) ? x : fallback;
}

blocks::V2 size_of(Size s) { return {static_cast<double>(s.width), static_cast<double>(s.height)}; }

blocks::Vec4F32Array7 weight_block(double sigma) {
  const std::array<float, 28> w = pair_weights(sigma);
  blocks::Vec4F32Array7 b;
  for (size_t i = 0; i < 7; ++i) b.value[i] = {w[4 * i], w[4 * i + 1], w[4 * i + 2], w[4 * i + 3]};
  return b;
}

// Draws a table kept across frames into `view` in the caller's frame, ahead
// of the passes that read it; `drawn` marks it once that frame is submitted,
// so a frame the caller drops leaves it to be drawn again. Nothing is marked
// while the program's pipeline is not ready (the draw is left out). The
// runtime outlives the frames it draws into.
void draw_table(Frame& frame, Effect& program, WGPUTextureView view, const Resources& resources,
                std::function<void()> drawn) {
  const bool ready = program.variants().for_draw(program.variant_for_draw()) != nullptr;
  program.draw_into(frame, view, false, resources);
  if (ready) frame.after_submit(std::move(drawn));
}

// The step between a blur program's taps, in f32 as the programs work it out.
float blur_step_f32(double sigma) {
  return std::max(1.0f, 3.0f * std::max(0.1f, blocks::as_written_f32(sigma)) / 12.0f);
}

// A sigma as the single and shared blur programs take it. From about 6e18 the
// squares of their tap offsets overflow f32 (from 1.8e19 every weight but the
// centre's is NaN); long before 1e18 every tap but the centre lies outside
// the picture, so the cap draws the halo larger sigmas approach.
double program_sigma(double sigma) { return std::min(sigma, 1e18); }

// The wide taps of the general path's two halos that meet a tight tap, with
// the offsets worked out about as the blur programs do; only the choice of
// path depends on it. None where the last tap's offset reaches 3.0e38: a
// margin below f32's largest value for the programs' own rounding of the
// step, so every offset compared is finite.
size_t shared_taps(double wide_sigma, double tight_sigma) {
  const float wide = blur_step_f32(wide_sigma), tight = blur_step_f32(tight_sigma);
  if (!(12.0f * std::max(wide, tight) < 3.0e38f)) return 0;
  size_t n = 0;
  for (int i = -12; i <= 12; ++i)
    for (int j = -12; j <= 12; ++j)
      if (static_cast<float>(i) * wide == static_cast<float>(j) * tight) {
        ++n;
        break;
      }
  return n;
}

// One pass into two targets of a paired program; it draws every texel, so
// they are loaded, not cleared first.
void draw_pair(Frame& frame, Effect& program, const Target& wide, const Target& tight, const Resources& resources) {
  wgpu::BindGroup group = program.bind(resources);
  WGPUTextureView views[] = {wide.view.get(), tight.view.get()};
  frame.pass_attachments(program.label(), views, std::nullopt, true,
                         [&](WGPURenderPassEncoder pass) { program.encode(pass, group.get(), 3, 1); });
}

}  // namespace

std::string graded_text(std::string_view wgsl, ReadGrade grade) {
  std::string text(wgsl);
  // A bundle without the flag would silently read ungraded.
  const auto flip = [&](const char* flag, bool from, bool to) {
    std::string out = set_flag(text, flag, from, to);
    if (out == text) fault(std::string("look: the program has no ") + flag + " flag to set");
    text = std::move(out);
  };
  if (grade != ReadGrade::none) flip("LOOK_READ_GRADED", false, true);
  if (grade == ReadGrade::channels) flip("LOOK_READ_MIXED", true, false);
  return text;
}

Grade read_grade(const nlohmann::json& look_source, const nlohmann::json& params) {
  const nlohmann::json* controls = member(look_source, "controls");
  auto value = [&](const char* key, double fallback) {
    const nlohmann::json* v = member(look_source, key);
    if (const nlohmann::json* name = controls ? member(*controls, key) : nullptr; name && name->is_string()) {
      const nlohmann::json* driven = member(params, name->get_ref<const std::string&>().c_str());
      if (driven && !driven->is_null()) v = driven;
    }
    return finite_number(v, fallback);
  };
  Grade g;
  g.brightness = value("brightness", 0);
  g.contrast = value("contrast", 0);
  g.gamma = value("gamma", 1);
  g.saturation = value("saturation", 1);
  g.hue = value("hue", 0);
  return g;
}

std::array<double, 3> rgb(const nlohmann::json* value) {
  if (!value || !value->is_string()) return {0, 0, 0};
  const std::string& s = value->get_ref<const std::string&>();
  if (s.size() != 7 || s[0] != '#') return {0, 0, 0};
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const int hi = digit(s[1 + 2 * i]), lo = digit(s[2 + 2 * i]);
    if (hi < 0 || lo < 0) return {0, 0, 0};
    out[i] = (hi * 16 + lo) / 255.0;
  }
  return out;
}

FinishSettings read_finish(const nlohmann::json& f) {
  FinishSettings s;
  s.glow = finite_number(member(f, "glow"), 0);
  s.glow_size_px = std::max(finite_number(member(f, "glowSize"), 8), 0.5);
  s.noise = finite_number(member(f, "noiseAmount"), 0);
  s.noise_size_px = finite_number(member(f, "noiseSize"), 1);
  s.paper = finite_number(member(f, "paperTexture"), 0);
  s.background = rgb(member(f, "background"));
  return s;
}

Size general_halo_size(Size s) {
  return {std::max(s.width - s.width / 2, 1u), std::max(s.height - s.height / 2, 1u)};
}

Size profile_halo_size(Size s, std::string_view effect_id) {
  if (effect_id == "matrix" || std::min(s.width, s.height) <= 31) return s;
  return {s.width - s.width / 2, s.height - s.height / 2};
}

std::array<float, 28> pair_weights(double sigma) {
  const double s = std::max(0.1, sigma);
  const double step = std::max(1.0, 3 * s / 12);
  std::array<float, 28> w{};
  for (int i = -12; i <= 12; ++i) {
    const double d = i * step;
    w[static_cast<size_t>(i + 12)] = static_cast<float>(std::exp(-0.5 * d * d / (s * s)));
  }
  return w;
}

size_t LookRuntime::blur_count() const {
  return static_cast<size_t>(std::count_if(blurs_.begin(), blurs_.end(), [](const auto& b) { return b.has_value(); }));
}

LookRuntime::LookRuntime(const Gpu& gpu, uint64_t table_from_pixels, size_t share_from_taps)
    : sampler_(linear_sampler(gpu)), table_from_pixels_(table_from_pixels), share_from_taps_(share_from_taps) {}

Result<Prepared> LookRuntime::source(Gpu& gpu, Frame& frame, const Target& input, const nlohmann::json& params,
                                     std::string_view effect_id, bool on_read,
                                     const std::function<Target(Size)>& graded_target) {
  Prepared out;
  const nlohmann::json* look = member(params, "lookSource");
  if (!js::truthy(look)) return out;
  if (const nlohmann::json* neutral = member(*look, "neutral"); neutral && neutral->is_object())
    for (const auto& [name, value] : neutral->items()) out.neutral.emplace_back(name, value);
  const Grade g = read_grade(*look, params);

  auto draw = [&](std::optional<Effect>& program, const char* label, const char* target_label,
                  const blocks::LookSource& block, const std::function<Target(Size)>& make) -> Result<Target> {
    if (!program) program = single(gpu, source_path, label);
    QV_TRY(program->write("grade", block));
    Target t = make ? make(input.size) : gpu.target(input.size, target_label);
    Named<WGPUTextureView> textures[] = {{"src", input.view.get()}};
    program->draw_into(frame, t.view.get(), false, {textures, {}, {}});
    return t;
  };

  if (effect_id == "capsuleCloud" && is_one(member(params, "lookProfile"))) {
    if (g.saturation != 1 || g.hue != 0) {
      blocks::LookSource b;
      b.tone = {0, 0, 1, g.saturation};
      b.hue = g.hue;
      auto t = draw(layout_source_, "qvstudio.look.layoutSource", "look layout source", b, {});
      if (!t.ok()) return t.error();
      out.layout = std::move(*t);
    } else {
      out.layout = input;
    }
    out.neutral.emplace_back("__lookLayoutGrade", nlohmann::json::array({g.saturation, g.hue}));
  }

  if (!g.neutral()) {
    blocks::LookSource b;
    b.tone = {g.brightness, g.contrast, g.gamma, g.saturation};
    b.hue = g.hue;
    // The program mixes channels only for these two (as it reads them).
    const bool per_channel = b.tone.w == 1.0f && b.hue == 0.0f;
    const uint64_t pixels = uint64_t{input.size.width} * input.size.height;
    if (input.format == WGPUTextureFormat_RGBA16Float && pixels >= table_from_pixels_) {
      auto table = per_channel ? channel_table(gpu, frame, b) : mixed_table(gpu, frame, b);
      if (!table.ok()) return table.error();
      if (on_read) {
        GradeOnRead grade{table->table, !per_channel, {}};
        grade.picture = [this, &gpu, &frame, input, table = *table, per_channel, graded_target]() -> Target {
          return graded_picture(gpu, frame, input, table, per_channel, graded_target);
        };
        out.on_read = std::move(grade);
        return out;
      }
      out.graded = graded_picture(gpu, frame, input, *table, per_channel, graded_target);
      return out;
    }
    auto t = draw(source_, "qvstudio.look.source", "look source", b, graded_target);
    if (!t.ok()) return t.error();
    out.graded = std::move(*t);
  }
  return out;
}

Result<void> LookRuntime::ensure_every_half(Gpu& gpu) {
  if (!every_half_) {
    std::vector<uint16_t> texels(size_t{table_side} * table_side * 4);
    for (uint32_t i = 0; i < table_side * table_side; ++i) {
      const auto bits = static_cast<uint16_t>(i);
      texels[4 * i] = texels[4 * i + 1] = texels[4 * i + 2] = bits;
      texels[4 * i + 3] = 0x3c00;  // 1
    }
    auto up = gpu.upload({table_side, table_side}, WGPUTextureFormat_RGBA16Float,
                         std::as_bytes(std::span<const uint16_t>(texels)), "qvstudio.look.everyHalf");
    if (!up.ok()) return up.error();
    every_half_ = std::move(*up);
  }
  return {};
}

Result<LookRuntime::GradeTable> LookRuntime::channel_table(Gpu& gpu, Frame& frame, const blocks::LookSource& block) {
  QV_TRY(ensure_every_half(gpu));
  // Its readers take the first channel alone, so the table holds one.
  if (!source_channel_table_)
    source_channel_table_ = single(gpu, source_path, "qvstudio.look.sourceGradeTable", WGPUTextureFormat_R16Float);
  // The table of one grade is drawn once and kept while the grade stays.
  const std::array<float, 5> grade{static_cast<float>(block.tone.x), static_cast<float>(block.tone.y),
                                   static_cast<float>(block.tone.z), static_cast<float>(block.tone.w),
                                   static_cast<float>(block.hue)};
  QV_TRY(source_channel_table_->write("grade", block));
  const Named<WGPUTextureView> every[] = {{"src", every_half_->view.get()}};
  if (!graded_table_ || graded_table_grade_ != grade) {
    // A new table and buffer for each grade: a graded copy encoded later in
    // the frame still reads the grade it was given.
    constexpr uint32_t row_bytes = table_side * 2;
    static_assert(row_bytes % 256 == 0, "a texture copy's rows are whole multiples of 256 bytes");
    graded_table_ = GradeTable{
        gpu.texture({table_side, table_side}, WGPUTextureFormat_R16Float, "look grade table"),
        gpu.buffer(uint64_t{row_bytes} * table_side, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                   "look grade words")};
    graded_table_grade_.reset();
    draw_table(frame, *source_channel_table_, graded_table_->table.view.get(), {every, {}, {}},
               [this, table = graded_table_->table, grade] {
                 if (graded_table_ && graded_table_->table.texture.get() == table.texture.get())
                   graded_table_grade_ = grade;
               });
    // The graded copy reads the table from the buffer (cheaper than a
    // texture load); the same bits.
    copy_to_buffer(frame, graded_table_->table, graded_table_->words.get());
  }
  return *graded_table_;
}

Result<LookRuntime::GradeTable> LookRuntime::mixed_table(Gpu& gpu, Frame& frame, const blocks::LookSource& block) {
  QV_TRY(ensure_every_half(gpu));
  if (!source_prep_)
    source_prep_ = single(gpu, source_prep_path, "qvstudio.look.sourcePrep", WGPUTextureFormat_RGBA32Float);
  // Rows 0 ... 256 hold the same values for every grade: drawn once. Row
  // 257, the frame's constants, is drawn in every frame that reads it; the
  // tone counts below it again when the tone step's settings change.
  QV_TRY(source_prep_->write("grade", block));
  const Named<WGPUTextureView> every[] = {{"src", every_half_->view.get()}};
  if (!grade_ends_)
    grade_ends_ = gpu.texture({table_side, 2 * table_side + 2}, WGPUTextureFormat_RGBA32Float, "look grade ends");
  const std::array<float, 3> tone{static_cast<float>(block.tone.x), static_cast<float>(block.tone.y),
                                  static_cast<float>(block.tone.z)};
  if (!grade_runs_tone_) {
    draw_table(frame, *source_prep_, grade_ends_->view.get(), {every, {}, {}},
               [this, tone] { grade_runs_tone_ = tone; });
  } else {
    const bool runs = grade_runs_tone_ != tone;
    // Row 257's constants are its first two texels.
    source_prep_->draw_into(frame, grade_ends_->view.get(), true, {every, {}, {}},
                            Effect::Scissor{0, table_side + 1, runs ? table_side : 2, runs ? table_side + 1 : 1});
    if (runs) frame.after_submit([this, tone] { grade_runs_tone_ = tone; });
  }
  return GradeTable{*grade_ends_, {}};
}

Target LookRuntime::graded_picture(Gpu& gpu, Frame& frame, const Target& input, const GradeTable& table,
                                   bool per_channel, const std::function<Target(Size)>& make_target) {
  std::optional<Effect>& program = per_channel ? source_table_ : source_mixed_;
  if (!program) {
    program = per_channel ? single(gpu, source_table_path, "qvstudio.look.sourceTable")
                          : single(gpu, source_mixed_path, "qvstudio.look.sourceMixed");
  }
  Target t = make_target ? make_target(input.size) : gpu.target(input.size, "look source");
  if (per_channel) {
    const Named<WGPUTextureView> read[] = {{"src", input.view.get()}};
    const Named<WGPUBuffer> words[] = {{"table", table.words.get()}};
    program->draw_into(frame, t.view.get(), false, {read, {}, words});
    return t;
  }
  const Named<WGPUTextureView> read[] = {{"src", input.view.get()}, {"table", table.table.view.get()}};
  program->draw_into(frame, t.view.get(), false, {read, {}, {}});
  return t;
}

Result<void> LookRuntime::ensure_finish_hashes(Gpu& gpu, Frame& frame, const blocks::LookFinish& block) {
  // Without grain the paper's two hashes are all the finish reads; without
  // paper (as the programs see it, in f32) the grain's one.
  const bool grain = block.noise > 0;
  const bool paper = static_cast<float>(block.paper) > 0;
  const size_t kind = !grain ? 0 : paper ? 1 : 2;
  constexpr WGPUTextureFormat formats[] = {WGPUTextureFormat_RG32Float, WGPUTextureFormat_RGBA32Float,
                                           WGPUTextureFormat_R32Float};
  constexpr std::string_view labels[] = {"qvstudio.look.paperHashes", "qvstudio.look.finishHashes",
                                         "qvstudio.look.grainHashes"};
  const WGPUTextureFormat format = formats[kind];
  auto& program = finish_hashes_programs_[kind];
  if (!program) program = single(gpu, finish_hashes_path, std::string(labels[kind]), format);
  const Size size{static_cast<uint32_t>(block.size.x), static_cast<uint32_t>(block.size.y)};
  // Without grain the grain size changes nothing drawn.
  const std::array<float, 2> key{static_cast<float>(block.pixelScale), grain ? static_cast<float>(block.noiseSize) : 0};
  if (finish_hashes_ && finish_hashes_->size == size && finish_hashes_->format == format && finish_hashes_key_ == key)
    return {};
  QV_TRY(program->write("finish", block));
  finish_hashes_ = gpu.texture(size, format, "look finish hashes");
  finish_hashes_key_.reset();
  draw_table(frame, *program, finish_hashes_->view.get(), {}, [this, table = *finish_hashes_, key] {
    if (finish_hashes_ && finish_hashes_->texture.get() == table.texture.get()) finish_hashes_key_ = key;
  });
  return {};
}

bool LookRuntime::finishes(const nlohmann::json& params, bool restore_flag) const {
  const nlohmann::json* f = member(params, "lookFinish");
  if (!js::truthy(f)) return false;
  if (restore_flag && is_one(member(params, "lookProfile"))) return true;
  const FinishSettings s = read_finish(*f);
  return s.glow > 0 || s.noise > 0 || s.paper > 0;
}

Target LookRuntime::halo_target(Gpu& gpu, size_t i, Size size) {
  std::optional<Target>& t = halo_targets_[i];
  if (!t || t->size != size) t = gpu.target(size, "look halo " + std::to_string(i));
  return *t;
}

Result<std::optional<Target>> LookRuntime::finish(Gpu& gpu, Frame& frame, const Target& output,
                                                  const nlohmann::json& params, double pixel_scale,
                                                  std::string_view effect_id, const Target* glow_input,
                                                  bool restore_flag, std::optional<Target> spare) {
  if (!finishes(params, restore_flag)) {
    halo_targets_ = {};
    return std::optional<Target>{};
  }
  const nlohmann::json* f = member(params, "lookFinish");
  const bool profile = is_one(member(params, "lookProfile"));
  const bool restore = profile && restore_flag;
  const FinishSettings s = read_finish(*f);

  const double ps = (pixel_scale == 0 || std::isnan(pixel_scale)) ? 1.0 : pixel_scale;
  blocks::LookFinish fb;
  fb.size = size_of(output.size);
  fb.pixelScale = ps;
  fb.glow = s.glow;
  fb.noise = s.noise;
  fb.noiseSize = s.noise_size_px;
  fb.paper = s.paper;
  fb.glowAlpha = glow_input ? 1 : 0;
  fb.restoreDisplay = restore ? 1 : 0;

  // A spare picture the frame no longer reads gives the finished picture
  // its texture, unless the effect glows from it.
  const auto finished_target = [&](const char* label) -> Target {
    const bool reuse = spare && spare->size == output.size && spare->format == WGPUTextureFormat_RGBA16Float &&
                       !(glow_input && glow_input->texture.get() == spare->texture.get());
    if (!reuse) return gpu.target(output.size, label);
    Target t = std::move(*spare);
    spare.reset();
    return t;
  };

  std::optional<Target> wide, tight;
  if (s.glow > 0.001) {
    const Target& glow = glow_input ? *glow_input : output;
    const std::array<double, 3> bg = glow_input ? std::array<double, 3>{0, 0, 0} : s.background;
    const blocks::V3 bgv{bg[0], bg[1], bg[2]};
    const double g = s.glow_size_px;
    const bool matrix = effect_id == "matrix";
    if (profile && (matrix || effect_id == "gridGlyph")) {
      const double wide_sigma = g * ps;
      const double tight_sigma = std::max(ps, 0.4 * wide_sigma);
      const Size w = output.size;
      const Size halo = profile_halo_size(w, effect_id);
      const blocks::Vec4F32Array7 wide_w = weight_block(wide_sigma), tight_w = weight_block(tight_sigma);
      while (blur_pairs_.size() < 2)
        blur_pairs_.push_back(paired(gpu, "qvstudio.look.blurPair." + std::to_string(blur_pairs_.size())));

      // The pair block's members the blur-and-finish block shares (the first
      // pass is the horizontal one), and the three uniforms every pair
      // program takes.
      const auto fill_pair = [&](auto& b, float first) {
        b.size = size_of(w);
        b.wideSigma = wide_sigma;
        b.tightSigma = tight_sigma;
        b.horizontal = first;
        b.first = first;
        b.bg = bgv;
        b.alphaMask = fb.glowAlpha;
      };
      const auto write_pair = [&](Effect& e, const auto& b) -> Result<void> {
        QV_TRY(e.write("blur", b));
        QV_TRY(e.write("wide_weights", wide_w));
        return e.write("tight_weights", tight_w);
      };
      blocks::LookBlurPair pb;
      fill_pair(pb, 1);
      pb.outputSize = size_of(halo);
      Effect& p0 = blur_pairs_[0];
      QV_TRY(write_pair(p0, pb));
      Target w1 = halo_target(gpu, 0, halo), t1 = halo_target(gpu, 1, halo);
      Named<WGPUTextureView> first_textures[] = {{"src", glow.view.get()}, {"src_tight", glow.view.get()}};
      Named<WGPUSampler> samplers[] = {{"src_sampler", sampler_.get()}};
      draw_pair(frame, p0, w1, t1, {first_textures, samplers, {}});

      if (matrix) {
        if (!blur_finish_) blur_finish_ = single(gpu, blur_finish_path, "qvstudio.look.blurFinish");
        blocks::LookBlurPairLookBlurFinish fin;
        fill_pair(fin, 0);
        QV_TRY(write_pair(*blur_finish_, fin));
        QV_TRY(blur_finish_->write("finish", fb));
        Target t = finished_target("look blur finish");
        Named<WGPUTextureView> textures[] = {
            {"src", w1.view.get()}, {"src_tight", t1.view.get()}, {"source", output.view.get()}};
        blur_finish_->draw_into(frame, t.view.get(), false, {textures, samplers, {}});
        return std::optional<Target>(std::move(t));
      }

      pb.horizontal = 0;
      pb.first = 0;
      Effect& p1 = blur_pairs_[1];
      QV_TRY(write_pair(p1, pb));
      Target w2 = halo_target(gpu, 2, halo), t2 = halo_target(gpu, 3, halo);
      Named<WGPUTextureView> second_textures[] = {{"src", w1.view.get()}, {"src_tight", t1.view.get()}};
      draw_pair(frame, p1, w2, t2, {second_textures, samplers, {}});
      wide = std::move(w2);
      tight = std::move(t2);
    } else {
      const Size halo = general_halo_size(output.size);
      if (!halo_prefilter_) halo_prefilter_ = single(gpu, prefilter_path, "qvstudio.look.haloPrefilter");
      blocks::HaloPrefilter hb;
      hb.size = size_of(glow.size);
      hb.alphaMask = fb.glowAlpha;
      hb.bg = bgv;
      QV_TRY(halo_prefilter_->write("halo", hb));
      Target pre = halo_target(gpu, 0, halo);
      Named<WGPUTextureView> pre_textures[] = {{"src", glow.view.get()}};
      // The halo passes draw every texel of a kept target: none is cleared.
      halo_prefilter_->draw_into(frame, pre.view.get(), true, {pre_textures, {}, {}});

      const double wide_sigma = 0.5 * g * ps;
      const double tight_sigma = 0.5 * std::max(ps, 0.4 * g * ps);
      const size_t met = shared_taps(wide_sigma, tight_sigma);
      const bool share = met > 0 && met >= share_from_taps_;
      // The programs of the passes this path draws, made before the first
      // draw so their builds overlap it; the shared path draws no single
      // horizontal pass.
      for (size_t i = 0; i < blurs_.size(); ++i)
        if (!blurs_[i] && (!share || i == wide_down || i == tight_down)) {
          const ShaderSource& s = shader(blur_path);
          const bool down = i == wide_down || i == tight_down;
          const std::string text = down ? set_flag(s.wgsl, "BLUR_ACROSS", true, false) : std::string(s.wgsl);
          if (down && text == s.wgsl) fault("look: the blur program has no BLUR_ACROSS flag to set");
          blurs_[i] = Effect::fullscreen(gpu, text, s.layout, "qvstudio.look.blur." + std::to_string(i),
                                         WGPUTextureFormat_RGBA16Float, {});
        }
      const auto blur = [&](size_t i) -> Effect& { return *blurs_[i]; };
      Named<WGPUSampler> samplers[] = {{"src_sampler", sampler_.get()}};
      // Pass i's axis is its program's, fixed when the program was built.
      auto pass = [&](size_t i, const Target& from, Target t, double sigma) -> Result<Target> {
        Effect& program = blur(i);
        blocks::LookBlur b;
        b.size = size_of(halo);
        b.sigma = program_sigma(sigma);
        b.horizontal = (i == wide_down || i == tight_down) ? 0 : 1;
        b.first = 0;
        b.bg = bgv;
        b.alphaMask = fb.glowAlpha;
        QV_TRY(program.write("blur", b));
        Named<WGPUTextureView> textures[] = {{"src", from.view.get()}};
        program.draw_into(frame, t.view.get(), true, {textures, samplers, {}});
        return t;
      };
      if (share) {
        // Both halos' horizontal passes read the prefilter: one pass takes
        // each sample once.
        if (!blur_shared_) blur_shared_ = paired(gpu, "qvstudio.look.blurShared", blur_shared_path);
        blocks::LookBlurPair sb{};
        sb.size = size_of(halo);
        sb.wideSigma = program_sigma(wide_sigma);
        sb.tightSigma = program_sigma(tight_sigma);
        sb.horizontal = 1;
        sb.alphaMask = fb.glowAlpha;  // it reads only the size, sigmas and alpha mask
        QV_TRY(blur_shared_->write("blur", sb));
        Target a = halo_target(gpu, 1, halo), c = halo_target(gpu, 2, halo);
        Named<WGPUTextureView> shared_textures[] = {{"src", pre.view.get()}};
        draw_pair(frame, *blur_shared_, a, c, {shared_textures, samplers, {}});
        // The vertical passes draw into targets that nothing reads later.
        auto b = pass(wide_down, a, pre, wide_sigma);
        if (!b.ok()) return b.error();
        auto d = pass(tight_down, c, a, tight_sigma);
        if (!d.ok()) return d.error();
        wide = std::move(*b);
        tight = std::move(*d);
      } else {
        auto a = pass(wide_across, pre, halo_target(gpu, 1, halo), wide_sigma);
        if (!a.ok()) return a.error();
        auto b = pass(wide_down, *a, halo_target(gpu, 2, halo), wide_sigma);
        if (!b.ok()) return b.error();
        // The tight halo's passes draw into targets that nothing reads later.
        auto c = pass(tight_across, pre, *a, tight_sigma);
        if (!c.ok()) return c.error();
        auto d = pass(tight_down, *c, pre, tight_sigma);
        if (!d.ok()) return d.error();
        wide = std::move(*b);
        tight = std::move(*d);
      }
    }
  } else {
    halo_targets_ = {};  // without glow the halo targets are let go
  }

  if (!finish_) finish_ = single(gpu, finish_path, "qvstudio.look.finish", WGPUTextureFormat_RGBA16Float, {"hashes"});
  // Paper and grain read their hashes from a picture that depends on the
  // size, pixel scale and grain size alone.
  const Target* hashes = &output;
  if (s.paper > 0 || s.noise > 0) {
    QV_TRY(ensure_finish_hashes(gpu, frame, fb));
    hashes = &*finish_hashes_;
  } else {
    finish_hashes_.reset();
  }
  QV_TRY(finish_->write("finish", fb));
  Target t = finished_target("look finish");
  Named<WGPUTextureView> textures[] = {{"src", output.view.get()},
                                       {"wide", wide ? wide->view.get() : output.view.get()},
                                       {"tight", tight ? tight->view.get() : output.view.get()},
                                       {"hashes", hashes->view.get()}};
  Named<WGPUSampler> samplers[] = {{"src_sampler", sampler_.get()}};
  // It draws every texel: the target is not cleared first.
  finish_->draw_into(frame, t.view.get(), true, {textures, samplers, {}});
  return std::optional<Target>(std::move(t));
}

}  // namespace qv::look
