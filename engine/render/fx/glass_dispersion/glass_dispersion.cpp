#include "render/fx/glass_dispersion/glass_dispersion.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "glass_dispersion_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/fx/glass_dispersion/params.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/shared/data_target/data_target.h"
#include "render/shared/signal/program.h"

namespace qv::fx::glass_dispersion {

namespace {

constexpr std::string_view path = "fx/glass_dispersion/glassDispersion.wgsl";

const ShaderSource& bundle() {
  return compiled_in(shaders::glass_dispersion::find(path), "qvstudio.fx.glassDispersion", path);
}

// `entry` of the bundle (with GLASS_SCALE_ONE set for `scale_one`, its text
// through `edit` when given) into one target of `format`. The source, the
// shard and reach tables and the document picture are read as read-only
// storage textures (lavapipe loads their texels without a sampled texture's
// mip-level steps); the look picture, read once a fragment, stays sampled
// (a stage takes four storage textures), read without a sampler.
Effect program(Gpu& gpu, bool scale_one, std::string label, std::string entry, WGPUTextureFormat format,
               const ProgramEdit& edit = {}) {
  const ShaderSource& s = bundle();
  const std::string text =
      edited(scale_one ? set_flag(s.wgsl, "GLASS_SCALE_ONE", false, true) : std::string(s.wgsl), edit);
  return entry_program(gpu, ShaderSource{s.path, text, s.layout}, std::move(label), std::move(entry), format,
                       {"looks"});
}

// The shard table for this frame's block: two texels per layer-2 cell
// across, three bands of layer-2 rows (the shader's band height, with room
// to spare); none (0 x 0) where it would pass kMaxTableTexels or
// `most_side` a side.
constexpr uint64_t kMaxTableTexels = uint64_t{1} << 22;

Size table_size(const blocks::GlassParams& b, Size output, uint32_t most_side) {
  const float ch = blocks::as_written_f32(b.blockScale) * 0.55f;
  const double cw = static_cast<double>(ch) * 1.4;
  const double cols = std::ceil(output.width / cw) + 4;
  const double rows = std::ceil(output.height / static_cast<double>(ch)) + 4;
  if (!(ch > 0) || !std::isfinite(cols) || !std::isfinite(rows) || 2 * cols * 3 * rows > kMaxTableTexels ||
      2 * cols > most_side || 3 * rows > most_side)
    return {0, 0};
  return {static_cast<uint32_t>(2 * cols), static_cast<uint32_t>(3 * rows)};
}

// One texel per document pixel from (0, 0) on, `more` columns and rows past
// the last one the output's positions fall in; none (0 x 0) at pixel scale
// 1 and below, past `most_texels`, or past `most_side` a side.
Size picture_size(const blocks::GlassParams& b, Size output, uint32_t more, uint64_t most_texels, uint32_t most_side) {
  const double ps = blocks::as_written_f32(b.pixelScale);
  if (!(ps > 1) || !std::isfinite(ps)) return {0, 0};
  const double cols = std::ceil(output.width / ps) + more;
  const double rows = std::ceil(output.height / ps) + more;
  if (!(cols <= most_side && rows <= most_side) || cols * rows > static_cast<double>(most_texels)) return {0, 0};
  return {static_cast<uint32_t>(cols), static_cast<uint32_t>(rows)};
}

// The document picture for a source of the output's size read between its
// texels: output positions round to document pixels, up to one past the
// last one they fall in.
Size docs_size(const blocks::GlassParams& b, Size output, uint64_t most_texels, uint32_t most_side) {
  return picture_size(b, output, 1, most_texels, most_side);
}

// The look picture: output pixel x reads document pixel floor((x + 0.5) /
// ps), at most floor((W - 0.5) / ps) < ceil(W / ps), so nothing past the
// last one. Drawn only where it has at most 9/10 of the output's texels:
// nearer pixel scale 1 the looks it saves cost less than the output's pass
// that reads it.
Size looks_size(const blocks::GlassParams& b, Size output, uint64_t most_texels, uint32_t most_side) {
  const uint64_t fewer = uint64_t{output.width} * output.height / 10 * 9;
  return picture_size(b, output, 0, std::min(most_texels, fewer), most_side);
}

// Whether output fragment x's document pixel, the floor of the refined
// (x + 0.5) / ps, falls in the look picture for every x < W: the true
// quotient is at most ceil(W / ps) - 0.5 / ps, and the floor taken is that
// of a value within 1/256 of it, so below ceil(W / ps) while 0.5 / ps
// passes 1/256; below 64, 0.5 / ps > 1/128 leaves twice the margin. Asked
// only where the look picture is drawn, so above pixel scale 1. The scale
// is the one the shader reads.
bool shows_whole(const blocks::GlassParams& b) { return blocks::as_written_f32(b.pixelScale) < 64; }

// The device's largest texture side.
uint32_t max_side(Gpu& gpu) { return gpu.limits().maxTextureDimension2D; }

class GlassDispersion final : public FramedNode {
 public:
  GlassDispersion(Gpu& gpu, uint64_t picture_texels, bool reach, const ProgramEdit& reach_edit,
                  const ProgramEdit& shards_edit = {}, bool table = true, const ProgramEdit& look_edit = {})
      : FramedNode(effect_id, key_names),
        picture_texels_(picture_texels),
        reach_on_(reach),
        table_on_(table),
        max_side_(max_side(gpu)),
        canvas_(program(gpu, false, "qvstudio.fx.glassDispersion", "fs_glassDispersion", WGPUTextureFormat_RGBA16Float,
                        look_edit)),
        scale_one_(program(gpu, true, "qvstudio.fx.glassDispersion.1", "fs_glassDispersion",
                           WGPUTextureFormat_RGBA16Float, look_edit)),
        shards_(program(gpu, false, "qvstudio.fx.glassDispersion.shards", "fs_glassShards",
                        WGPUTextureFormat_RGBA32Float, shards_edit)),
        source_(program(gpu, false, "qvstudio.fx.glassDispersion.source", "fs_glassSource",
                        WGPUTextureFormat_RGBA32Float)),
        reach_(program(gpu, false, "qvstudio.fx.glassDispersion.reach", "fs_glassReach", WGPUTextureFormat_R32Float,
                       reach_edit)),
        show_(program(gpu, false, "qvstudio.fx.glassDispersion.show", "fs_glassShow", WGPUTextureFormat_RGBA16Float)),
        none_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.glassDispersion.noShards")),
        no_reach_(gpu.texture({1, 1}, WGPUTextureFormat_R32Float, "qvstudio.fx.glassDispersion.noReach")),
        cells_(gpu.texture({1, 2}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.glassDispersion.cells")) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    blocks::GlassParams block = pack_params(params, output.size, start.loop);
    block.needsEdge = start.moves.head.z;
    const bool same = source.size.width == output.size.width && source.size.height == output.size.height;
    // Every program reads the source, the two tables and the two pictures
    // by name.
    const auto draw_pass = [&](Effect& program, const Target& into, const Target& shards, const Target& docs_in,
                               const Target& looks_in, const Target& reach_in) {
      const Named<WGPUTextureView> in[] = {{"src", source.view.get()},
                                           {"shards", shards.view.get()},
                                           {"docs", docs_in.view.get()},
                                           {"looks", looks_in.view.get()},
                                           {"reach", reach_in.view.get()}};
      program.draw_into(frame, into.view.get(), false, Resources{in, {}, {}});
    };
    // The document picture first, where the reads blend texels; without it
    // every read blends its four texels itself (the same values).
    const Target* docs = &none_;
    const Size docs_want = same ? docs_size(block, output.size, picture_texels_, max_side_) : Size{0, 0};
    if (docs_want.width > 0 && source_.built_for_blocks(start.moves, {})) {
      data_target::ensure_data_target(gpu, docs_, docs_want, WGPUTextureFormat_RGBA32Float,
                                      "qvstudio.fx.glassDispersion.docs");
      QV_TRY(write_blocks(source_, uniform("params", block), uniform("moves", start.moves)));
      draw_pass(source_, *docs_, none_, none_, none_, no_reach_);
      docs = &*docs_;
    }
    // The shard table first, once its program is ready; without it the
    // search works out every cell it meets itself (the same values).
    const Target* table = &none_;
    const Size want = table_size(block, output.size, max_side_);
    if (table_on_ && want.width > 0 && shards_.built_for_blocks(start.moves, {})) {
      data_target::ensure_data_target(gpu, table_, want, WGPUTextureFormat_RGBA32Float,
                                      "qvstudio.fx.glassDispersion.shardTable");
      QV_TRY(write_blocks(shards_, uniform("params", block), uniform("moves", start.moves)));
      draw_pass(shards_, *table_, none_, *docs, none_, no_reach_);
      table = &*table_;
    }
    // Then, from the table, the steps that can reach each cell; without it
    // the search takes every step (the same shards).
    const Target* reach = &no_reach_;
    const Size reach_want{want.width / 2, want.height};
    if (table != &none_ && reach_on_ && reach_.built_for_blocks(start.moves, {})) {
      data_target::ensure_data_target(gpu, reach_table_, reach_want, WGPUTextureFormat_R32Float,
                                      "qvstudio.fx.glassDispersion.reachTable");
      QV_TRY(write_blocks(reach_, uniform("params", block), uniform("moves", start.moves)));
      draw_pass(reach_, *reach_table_, *table, none_, none_, no_reach_);
      reach = &*reach_table_;
    }
    Effect& look = same ? scale_one_ : canvas_;
    QV_TRY(write_blocks(look, uniform("params", block), uniform("moves", start.moves)));
    // Above pixel scale 1 every fragment of a document pixel has the same
    // look: each is drawn once into the look picture (the same program, the
    // same rgba16float rounding), which the output then reads. The shader
    // tells the pictures by their sizes (1 x 1 none, 1 x 2 the stand-in
    // while the picture is drawn): a real one is at least 2 wide.
    const Target* looks = &none_;
    const Size looks_want = looks_size(block, output.size, picture_texels_, max_side_);
    if (looks_want.width >= 2 && look.built_for_blocks(start.moves, {})) {
      data_target::ensure_data_target(gpu, looks_, looks_want, WGPUTextureFormat_RGBA16Float,
                                      "qvstudio.fx.glassDispersion.looks");
      draw_pass(look, *looks_, *table, *docs, cells_, *reach);
      looks = &*looks_;
    }
    // The small program shows the look picture where every output fragment
    // falls in it; else the look program reads it (or works looks out).
    if (looks != &none_ && shows_whole(block) && show_.built_for_blocks(start.moves, {})) {
      QV_TRY(write_blocks(show_, uniform("params", block), uniform("moves", start.moves)));
      draw_pass(show_, output, none_, none_, *looks, no_reach_);
      return {};
    }
    draw_pass(look, output, *table, *docs, *looks, *reach);
    return {};
  }

 private:
  uint64_t picture_texels_;
  bool reach_on_;
  bool table_on_;
  uint32_t max_side_;
  Effect canvas_, scale_one_, shards_, source_, reach_, show_;
  // The stand-ins: 1 x 1 none (the reach table's of its storage format),
  // 1 x 2 the look picture while it is drawn.
  Target none_, no_reach_, cells_;
  std::optional<Target> table_, docs_, looks_, reach_table_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return node(gpu, kMaxTableTexels); }

std::unique_ptr<Node> node(Gpu& gpu, uint64_t picture_texels, bool reach, bool table) {
  return std::make_unique<GlassDispersion>(gpu, picture_texels, reach, ProgramEdit{}, ProgramEdit{}, table);
}

std::unique_ptr<Node> reach_node(Gpu& gpu, const ProgramEdit& reach_edit) {
  return std::make_unique<GlassDispersion>(gpu, kMaxTableTexels, true, reach_edit);
}

std::unique_ptr<Node> shards_node(Gpu& gpu, const ProgramEdit& shards_edit) {
  return std::make_unique<GlassDispersion>(gpu, kMaxTableTexels, true, ProgramEdit{}, shards_edit);
}

std::unique_ptr<Node> look_node(Gpu& gpu, const ProgramEdit& look_edit) {
  return std::make_unique<GlassDispersion>(gpu, kMaxTableTexels, true, ProgramEdit{}, ProgramEdit{}, true, look_edit);
}

}  // namespace qv::fx::glass_dispersion
