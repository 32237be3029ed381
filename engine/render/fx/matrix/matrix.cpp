/*
 * Draws falling glyph rain over a picture in two passes: the first fills a float texture sized to
 * the cell grid, and the second reads it with the source and the glyph atlas to shade the output.
 * The node states the atlas it needs in `atlas_request`, and `draw_frame` refuses one that no
 * longer matches the parameters. Both passes get the same parameter block, so they agree on the
 * grid. An explicit loop swaps both programs for ones built from text edited by
 * `matrix_loop_source`.
 */
#include "render/fx/matrix/matrix.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "matrix_shaders.h"
#include "render/effect/effect.h"
#include "render/fx/matrix/params.h"
#include "render/node/held_node.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::matrix {

namespace {

constexpr std::string_view program_path = "fx/matrix/matrix.wgsl";
constexpr std::string_view rain_path = "fx/matrix/matrixRainCells.wgsl";

const ShaderSource& shader(std::string_view path = program_path) {
  return compiled_in(shaders::matrix::find(path), "matrix", path);
}

// The loop text differs from the compiled-in one only in a `false` turned `true`, so the
// compiled-in layout serves both.
Effect make_program(const Gpu& gpu, std::string_view wgsl, std::string label) {
  EffectDesc desc;
  desc.targets.resize(1);
  desc.label = std::move(label);
  return Effect::make(gpu, wgsl, shader().layout, std::move(desc), std::nullopt, 1, {"rain_tex"}, false);
}

// The screen cells (matrixCellSize) of the source and of the output, with a
// column and a row to spare for the shader's own rounding.
Size rain_cells(const blocks::MatrixParams& block, Size source, Size output) {
  const double ps = block.flags.y > 0 ? static_cast<double>(block.flags.y) : 1.0;
  // The floor of 4 * ps also keeps the divisor in `count` above zero. With a cell of 16, 1920 by
  // 1080 gives 120 and ceil(67.5) = 68, so the target is 121 by 69.
  const double cell = std::max(4.0 * ps, static_cast<double>(block.cell.x));
  auto count = [&](uint32_t extent) {
    const double n = std::ceil(std::max(extent, 1u) / cell);
    // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
    return static_cast<uint32_t>(std::clamp(std::isfinite(n) ? n : 1.0, 1.0, 16384.0)) + 1;
  };
  return {count(std::max(source.width, output.width)), count(std::max(source.height, output.height))};
}

// The cast matters: `isalnum` is undefined for a negative `char`, which a non-ASCII byte may be.
bool ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Matrix final : public GlyphAtlasNode {
 public:
  explicit Matrix(Gpu& gpu)
      : GlyphAtlasNode(gpu, effect_id, key_names),
        main_(make_program(gpu, shader().wgsl, "qvstudio.matrix")) {}

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override {
    nlohmann::json r = nlohmann::json::object();
    // Points into `parameters`, or is null when the member is absent or `parameters` is no object.
    const auto member = [&](const char* name) -> const nlohmann::json* {
      if (!parameters.is_object()) return nullptr;
      auto it = parameters.find(name);
      return it == parameters.end() ? nullptr : &*it;
    };
    const nlohmann::json* family = member("fontFamily");
    // A missing, non-string or empty family falls back to the default font.
    r["fontFamily"] = family && family->is_string() && !family->get_ref<const std::string&>().empty()
                          ? family->get<std::string>()
                          : std::string(default_font);
    // `draw_frame` works out the same glyph list from its own parameters and compares, so a change
    // to the glyphs or the layout here must be made there too.
    r["glyphs"] = padded_matrix_glyphs(parameters);
    r["layout"] = "center";
    r["tileSize"] = 64;
    r["weight"] = requested_weight(member("weight"));
    return r;
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    QV_TRY(atlas_ready());
    // Rounds halves up within 100 to 900, so 449.5 becomes 450 and 950 becomes 900, before the
    // exact comparison with the atlas.
    const double weight = std::floor(std::clamp(requested_weight(params.at(key("weight"))), 100.0, 900.0) + 0.5);
    if (atlas().glyphs != padded_matrix_glyphs(params) || atlas().weight != weight || atlas().layout != "center")
      return make_error(ErrorKind::invalid, "matrix: the host's atlas is for other glyphs, weight or layout");
    const double t = start.time_s;

    const AtlasGrid grid = grid_of(atlas());
    const blocks::MatrixParams block =
        pack_matrix_params(params, source.size, grid, clock.doc_loop_on, t, clock.doc_loop_s, start.moves.head.z);

    Effect* program = &main_;
    Effect* rain = nullptr;
    if (rain_loop_is_explicit(params, clock.doc_loop_on, clock.doc_loop_s)) {
      // `loop_` stands for the pair. Both texts are checked before either program is made, so a
      // failed switch leaves both empty and the next looped frame tries again.
      if (!loop_) {
        auto text = matrix_loop_source(shader().wgsl);
        auto rain_text = matrix_loop_source(shader(rain_path).wgsl);
        if (!text || !rain_text)
          return make_error(ErrorKind::internal, "matrix: MATRIX_LOOP_FLAG is not in the shader any more");
        loop_ = make_program(gpu, *text, "qvstudio.matrix.loop");
        rain_loop_ = Effect::fullscreen(gpu, *rain_text, shader(rain_path).layout, "qvstudio.matrix.rain.loop",
                                        WGPUTextureFormat_RGBA32Float, {});
      }
      program = &*loop_;
      rain = &*rain_loop_;
    } else {
      // Built on first use, as the loop programs are.
      if (!rain_)
        rain_ = Effect::fullscreen(gpu, shader(rain_path).wgsl, shader(rain_path).layout, "qvstudio.matrix.rain",
                                   WGPUTextureFormat_RGBA32Float, {});
      rain = &*rain_;
    }
    const Size cells = rain_cells(block, source.size, output.size);
    // Kept from frame to frame until the cell grid changes, by a resize or by a new cell size.
    if (!rain_target_ || rain_target_->size != cells)
      rain_target_ = gpu.texture(cells, WGPUTextureFormat_RGBA32Float, "qvstudio.matrix.rain");
    QV_TRY(rain->write("mtx", block));
    // Recorded before the main pass, which samples this target as `rain_tex`.
    rain->draw_into(frame, rain_target_->view.get(), false, Resources{{}, {}, {}});
    QV_TRY(program->write("mtx", block));
    QV_TRY(program->write("field", start.field));
    QV_TRY(program->write("moves", start.moves));
    const Named<WGPUTextureView> textures[] = {
        {"src_tex", source.view.get()}, {"atlas_tex", atlas_view()}, {"rain_tex", rain_target_->view.get()}};
    const Named<WGPUSampler> samplers[] = {{"atlas_sampler", sampler()}};
    program->draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
    return {};
  }

 private:
  Effect main_;
  std::optional<Effect> rain_;
  std::optional<Effect> loop_;
  std::optional<Effect> rain_loop_;
  std::optional<Target> rain_target_;
};

}  // namespace

std::optional<std::string> matrix_loop_source(std::string_view wgsl) {
  const std::string_view flag = "MATRIX_LOOP_FLAG";
  size_t from = 0;
  while (true) {
    const size_t at = wgsl.find(flag, from);
    if (at == std::string_view::npos) return std::nullopt;
    // Moved past this hit before the tests, so each `continue` below goes on to the next one and
    // the search ends.
    from = at + flag.size();
    // Widens the hit to the whole identifier, so a name with a prefix or suffix around the flag
    // counts too.
    size_t start = at, end = at + flag.size();
    while (start > 0 && ident(wgsl[start - 1])) --start;
    while (end < wgsl.size() && ident(wgsl[end])) ++end;
    size_t k = start;
    while (k > 0 && std::isspace(static_cast<unsigned char>(wgsl[k - 1]))) --k;
    // `const` must be a word of its own: the character before it may not belong to an identifier.
    if (k < 5 || wgsl.substr(k - 5, 5) != "const" || (k > 5 && ident(wgsl[k - 6])) || k == start) continue;
    size_t j = end;
    while (j < wgsl.size() && std::isspace(static_cast<unsigned char>(wgsl[j]))) ++j;
    // Only an untyped declaration passes: `const X: bool = false;` has a colon here and is
    // skipped.
    if (j >= wgsl.size() || wgsl[j] != '=') continue;
    ++j;
    while (j < wgsl.size() && std::isspace(static_cast<unsigned char>(wgsl[j]))) ++j;
    if (wgsl.substr(j, 5) != "false") continue;
    size_t e = j + 5;
    while (e < wgsl.size() && std::isspace(static_cast<unsigned char>(wgsl[e]))) ++e;
    if (e >= wgsl.size() || wgsl[e] != ';') continue;
    std::string out(wgsl);
    // Only the literal changes; spacing and all other text stay as they were.
    out.replace(j, 5, "true");
    return out;
  }
}

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Matrix>(gpu); }

}  // namespace qv::fx::matrix
