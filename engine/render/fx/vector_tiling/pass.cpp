/*
 * Records one render pass of a full-screen plate with instanced tiles over it, building the
 * programs it needs on the way. The caller turns its records into uniform blocks with plate_block
 * and tile_block, and decides through Draw whether the moving tile program runs. Passes::draw
 * picks a sample count, fetches or builds the programs for it, writes the blocks, binds the
 * textures, then records the pass and resolves it. Programs stay cached in the Passes object
 * between frames, so the order of build, write, bind and encode matters within a call.
 */
#include "render/fx/vector_tiling/pass.h"

#include <string>
#include <vector>

#include "render/node/program.h"
#include "render/shared/moves_post/moves_post.h"
#include "vector_tiling_shaders.h"

namespace qv::fx::vector_tiling {

namespace {

constexpr std::string_view plate_path = "fx/vector_tiling/vectorPlate.wgsl";
constexpr std::string_view tiles_path = "fx/vector_tiling/vectorTiles.wgsl";

constexpr CompiledBundles shader{shaders::vector_tiling::find, "vectorTiling"};

BlendKey premultiplied() {
  BlendComponentKey c{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  return {c, c};
}

blocks::V4 v4(const std::array<double, 4>& a) { return {a[0], a[1], a[2], a[3]}; }
blocks::V2 v2(const std::array<double, 2>& a) { return {a[0], a[1]}; }

}  // namespace

bool moves_live(const blocks::MovesParams& m) { return m.head.y > 0.001 && m.head.x > 0.5; }

blocks::PlateParams plate_block(const PlateRecord& r) {
  blocks::PlateParams b;
  b.bg = v4(r.bg);
  b.resolution = v2(r.resolution);
  return b;
}

blocks::TileParams tile_block(const TileRecord& r) {
  blocks::TileParams b;
  b.resolution = v2(r.resolution);
  b.grid = v2(r.grid);
  b.place = v4(r.place);
  b.tone = v4(r.tone);
  b.style = v4(r.style);
  b.finish = v4(r.finish);
  b.accent = v4(r.accent);
  b.bg = v4(r.bg);
  for (int s = 0; s < slot_count; ++s) {
    b.motifInfo[s] = v4(r.motif_info[s]);
    b.motifBox[s] = v4(r.motif_box[s]);
  }
  return b;
}

Result<Passes> Passes::create(Gpu& gpu) {
  // Two bytes make exactly the one RG8 texel of a 1 × 1 texture.
  const std::byte none[2] = {};
  auto blank = gpu.upload({1, 1}, WGPUTextureFormat_RG8Unorm, none, "qvstudio.fx.vectorTiling.blank");
  if (!blank.ok()) return blank.error();
  return Passes(std::move(*blank), linear_sampler(gpu));
}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b,
                          const Draw& d) {
  const uint32_t samples = antialias_.target(gpu, output, d.pixel_scale);
  // The cache slot must follow the sample count, since build bakes `samples` into the program it
  // stores there.
  const size_t at = samples > 1 ? 1 : 0;
  auto build = [&](std::optional<shared::Program>& slot, std::string_view text, std::string_view layout,
                   std::string label, std::optional<BlendKey> blend, std::optional<std::string> vertex,
                   std::string fragment) {
    if (slot) return;
    shared::ProgramParts parts{std::move(label), {ColorTarget{WGPUTextureFormat_RGBA16Float, blend,
                                                              WGPUColorWriteMask_All}},
                               std::move(vertex), std::move(fragment)};
    slot = shared::Program::build(gpu, text, layout, std::move(parts), samples, {});
  };
  const ShaderSource& plate_src = shader(plate_path);
  build(plate_[at], plate_src.wgsl, plate_src.layout, std::string(pass_label) + ".plate", std::nullopt,
        std::nullopt, "fs_plate");
  shared::Program& plate = *plate_[at];

  const ShaderSource& tiles_src = shader(tiles_path);
  shared::Program* tiles = nullptr;
  if (d.moves_live) {
    // The variant text is derived just when its slot is empty, so later frames skip that work; a
    // failure here returns before any block is written.
    if (!tiles_moves_[at]) {
      auto text = shared::moves_variant(tiles_src.wgsl);
      if (!text.ok()) return text.error();
      build(tiles_moves_[at], *text, tiles_src.layout, std::string(pass_label) + ".tiles.moves", premultiplied(),
            "vs_tile", "fs_tile");
    }
    tiles = &*tiles_moves_[at];
  } else {
    build(tiles_[at], tiles_src.wgsl, tiles_src.layout, std::string(pass_label) + ".tiles", premultiplied(),
          "vs_tile", "fs_tile");
    tiles = &*tiles_[at];
  }

  // The writes come before the pass is recorded, so an early return leaves no half-drawn pass in
  // the frame.
  QV_TRY(plate.write("plate", b.plate));
  QV_TRY(tiles->write("params", b.tiles));
  QV_TRY(tiles->write("field", b.field));
  QV_TRY(tiles->write("moves", b.moves));

  const Named<WGPUTextureView> plate_tex[] = {{"src_tex", source.view.get()}};
  wgpu::BindGroup plate_group = plate.bind(Resources{plate_tex, {}, {}});
  const Named<WGPUTextureView> tile_tex[] = {{"src", source.view.get()},  {"motif0", d.motifs[0]},
                                             {"motif1", d.motifs[1]},     {"motif2", d.motifs[2]},
                                             {"motif3", d.motifs[3]},     {"motif4", d.motifs[4]}};
  const Named<WGPUSampler> samplers[] = {{"motif_sampler", sampler_.get()}};
  wgpu::BindGroup tile_group = tiles->bind(Resources{tile_tex, samplers, {}});
  antialias_.pass(frame, output, pass_label, [&](WGPURenderPassEncoder pass) {
    // The plate goes first because it replaces what is there without blending, and the tiles then
    // blend over it. Its three vertices make a single triangle.
    plate.encode(pass, plate_group.get(), 3, 1);
    tiles->encode(pass, tile_group.get(), 6, d.instances);
  });
  antialias_.resolve(gpu, frame, output);
  return {};
}

}  // namespace qv::fx::vector_tiling
