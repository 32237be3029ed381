/*
 * Draws the mosaic in two passes over one set of parameter blocks. draw_frame packs the
 * parameters, picks a main program by comparing source and output sizes, and sizes a table with
 * one group of texels per grid cell. The cells program fills that table from the source and the
 * atlas, then the main program reads it as cells_tex while drawing the output, so the passes must
 * keep this order. Programs and table live in the node between frames.
 */
#include "render/fx/word_mosaic/word_mosaic.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <variant>

#include "render/compiled_out/compiled_out.h"
#include "render/effect/effect.h"
#include "render/fx/word_mosaic/params.h"
#include "render/node/held_node.h"
#include "render/node/program.h"
#include "render/shared/motion/packing.h"
#include "word_mosaic_shaders.h"

namespace qv::fx::word_mosaic {

namespace {

constexpr std::array<std::string_view, 1> kinds{"wordMosaic.atlas"};
constexpr std::string_view main_path = "fx/word_mosaic/wordMosaic.wgsl";
constexpr std::string_view scale1_path = "fx/word_mosaic/wordMosaicScale1.wgsl";
constexpr std::string_view cells_path = "fx/word_mosaic/wordMosaicCells.wgsl";
// Parts per cell in the cell table and its largest side in cells (cells
// beyond it are worked out by the draw itself).
constexpr unsigned cell_parts = 5;
constexpr double most_cells = 512;

constexpr CompiledBundles source_of{shaders::word_mosaic::find, "wordMosaic"};

class WordMosaic final : public HostPictureNode {
 public:
  explicit WordMosaic(Gpu& gpu) : HostPictureNode(effect_id, key_names, kinds), sampler_(linear_sampler(gpu)) {}

  std::vector<nlohmann::json> host_requests(const params::Get& params, Size, Size) const override {
    return {word_mosaic::atlas_request(params)};
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    // Without the atlas there are no glyphs to draw, so the error goes back before a program is
    // built or a target touched.
    auto held = picture(0, "the word atlas");
    if (!held.ok()) return held.error();
    const HostPicture* atlas = *held;
    const double t = start.time_s;
    const size_t words = words_of(params).size();
    const size_t letters = letters_of(split_words(params)).size();
    const AtlasHead head{atlas->num("cols", 1), atlas->num("rows", 1), atlas->num("count", 1),
                         atlas->num("width", 1), atlas->num("height", 1)};
    blocks::WordMosaicParams wm = pack(params, output.size, head, words, letters, t, start.moves.head.z);
    // Each program is built when a frame first draws with it.
    auto plain = [&](std::string_view path, const char* label) {
      // The path and label are captured by value because the closure outlives the call to plain
      // that made it.
      return [&gpu, path, label] {
        return Effect::fullscreen(gpu, source_of(path).wgsl, source_of(path).layout, label,
                                  WGPUTextureFormat_RGBA16Float, {"cells_tex"});
      };
    };
    Effect* program = nullptr;
    if (source.size == output.size) {
      program = &built_once(scale1_, plain(scale1_path, "qvstudio.wordMosaic.1"));
    } else {
      // Restates the grid in source pixels: with ps 2 and a cell height of 48, profile.y becomes
      // 0.5 and profile.z 24. fixedText.w is then 1, the unit that sets the narrowest source cell.
      // In the equal-size branch these fields stay as pack left them.
      const double ps = wm.anim.w;
      wm.profile.y = 1 / ps;
      wm.profile.z = wm.grid0.x / ps;
      wm.profile.w = wm.grid0.y / ps;
      wm.fixedText.w = 1;
      if (ps <= 1) {
        program = &built_once(below_, [&] {
          const ShaderSource& s = source_of(main_path);
          return Effect::fullscreen(gpu, set_flag(s.wgsl, "WM_SNAP_EDGES", true, false), s.layout,
                                    "qvstudio.wordMosaic.below", WGPUTextureFormat_RGBA16Float, {"cells_tex"});
        });
      } else {
        program = &built_once(main_, plain(main_path, "qvstudio.wordMosaic"));
      }
    }
    // The cell table, covering the output, a snapped edge block beyond and a
    // cell to spare.
    const double H = wm.grid0.x;
    // Has to follow the same cell width rule as the draw, at least four units of anim.w, or the
    // table's columns would not line up with the cells.
    const double W = std::max(4 * wm.anim.w, H * std::clamp(wm.grid1.x, 0.2, 6.0));
    const auto cells_along = [&](double side) {
      // For a side of 1920, anim.w 2 and W 40, 1922 / 40 rounds up to 49 and the spare makes 51
      // columns. The cap applies after the spare is added.
      return static_cast<unsigned>(std::clamp(std::ceil((side + wm.anim.w) / W) + 2, 1.0, most_cells));
    };
    const unsigned cols = cells_along(output.size.width);
    const Size table{cell_parts * cols,
                     static_cast<unsigned>(std::clamp(std::ceil((output.size.height + wm.anim.w) / H) + 2, 1.0,
                                                      most_cells))};
    // Tells the programs how many columns the table has, so it must be set before wm is written to
    // either of them.
    wm.loops.z = cols;
    // The size depends on the cell size as well as the output, so a change of grid parameters can
    // also replace the texture.
    if (!cells_target_ || cells_target_->size != table)
      cells_target_ = gpu.texture(table, WGPUTextureFormat_RGBA32Float, "qvstudio.wordMosaic.cells");
    Effect& cells = built_once(cells_, [&] {
      return entry_program(gpu, source_of(cells_path), "qvstudio.wordMosaic.cells", "fs_wm_cells",
                           WGPUTextureFormat_RGBA32Float);
    });
    // Both passes get the same three blocks, which keeps the cells in the table in step with the
    // picture drawn from them.
    QV_TRY(cells.write("wm", wm));
    QV_TRY(cells.write("field", start.field));
    QV_TRY(cells.write("moves", start.moves));
    const Named<WGPUSampler> samplers[] = {{"atlas_sampler", sampler_.get()}};
    {
      const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}, {"atlas_tex", atlas->view.get()}};
      cells.draw_into(frame, cells_target_->view.get(), false, Resources{textures, samplers, {}});
    }
    QV_TRY(program->write("wm", wm));
    QV_TRY(program->write("field", start.field));
    QV_TRY(program->write("moves", start.moves));
    const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}, {"atlas_tex", atlas->view.get()},
                                                {"cells_tex", cells_target_->view.get()}};
    program->draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
    return {};
  }

 private:
  std::optional<Effect> main_;
  std::optional<Effect> scale1_;
  wgpu::Sampler sampler_;
  std::optional<Effect> below_;
  std::optional<Effect> cells_;
  std::optional<Target> cells_target_;
};

}  // namespace

// The programs and the cell table stay empty until draw_frame needs them.
std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<WordMosaic>(gpu); }

}  // namespace qv::fx::word_mosaic
