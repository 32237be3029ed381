/*
 * Gathers a frame's parameters, clock and textures into the blocks and inputs that the shared draw
 * call takes. The engine first asks atlas_request for the glyphs to draw; draw_frame then refuses
 * an atlas that does not answer the current parameters. The programs and targets live in the node
 * and are passed to draw on each frame.
 */
#include "render/fx/ascii_ghost/ascii_ghost.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "render/defaults/defaults.h"
#include "render/fx/ascii_ghost/params.h"
#include "render/fx/ascii_ghost/pass.h"
#include "render/js/js.h"
#include "render/node/held_node.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::ascii_ghost {

namespace {

class AsciiGhost final : public GlyphAtlasNode {
 public:
  AsciiGhost(Gpu& gpu, bool table)
      : GlyphAtlasNode(gpu, effect_id, key_names),
        programs_(make_programs(gpu)),
        defaults_(qv::defaults(effect_id).value_or(nlohmann::json())) {
    targets_.use_table = table;
  }

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override {
    std::string family;
    if (defaults_.is_object()) {
      auto f = defaults_.find("fontFamily");
      if (f != defaults_.end() && f->is_string()) family = f->get<std::string>();
    }
    return ascii_ghost::atlas_request(params::Get(parameters), family);
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    QV_TRY(atlas_ready());
    // Glyphs are picked by their position in the ramp, so an atlas made for another charset would
    // show the wrong characters. Weight and layout are the constants that atlas_request writes.
    if (atlas().glyphs != ramp_of(params) || atlas().weight != 400 || atlas().layout != "center")
      return make_error(ErrorKind::invalid, "asciiGhost: the host's atlas is for other glyphs, weight or layout");
    // Sides of zero become 1, since the sizes are divisors below and in the layout.
    const Size src{std::max(source.size.width, 1u), std::max(source.size.height, 1u)};
    const Size out{std::max(output.size.width, 1u), std::max(output.size.height, 1u)};
    const double t = start.time_s;
    const Layout layout = layout_of(params, out, src);
    Blocks b;
    b.ag = pack(params, out, grid_of(atlas()), clock.doc_loop_on, src, t, clock.doc_loop_s);
    const double glow = js::number(params.at(key("glow")));
    // A glow that is not finite counts as 14. Zero or negative glow lands on the tiny floor, which
    // keeps sigma above zero.
    const double sigma = std::max(std::isfinite(glow) ? glow : 14.0, 0.0001 * motion::pixel_scale_of(params));
    const nlohmann::json* profile = params.at(key("lookProfile"));
    const double display = profile && profile->is_number() && profile->get<double>() == 1 ? 1 : 0;
    const Size bloom{std::max(1u, static_cast<uint32_t>(std::floor(out.width * 0.5 + 0.5))),
                     std::max(1u, static_cast<uint32_t>(std::floor(out.height * 0.5 + 0.5)))};
    // Sigma is in output pixels, and this leg steps in source pixels: 14 with a source half as
    // wide as the output becomes 7. The second leg halves sigma because it reads the half-size
    // bloom target.
    b.blur_h.plan = {sigma * src.width / out.width, 0, static_cast<double>(src.width),
                     static_cast<double>(src.height)};
    b.blur_h.display = display;
    b.blur_v.plan = {sigma * 0.5, 1, static_cast<double>(bloom.width), static_cast<double>(bloom.height)};
    b.blur_v.display = 0;
    b.moves = start.moves;
    b.field = start.field;
    Inputs in;
    in.source = &source;
    in.picture = clock.picture ? &*clock.picture : &source;
    in.atlas = atlas_view();
    in.sampler = sampler();
    // Uses the same layout that pack worked out from the same sizes, so the cells target agrees
    // with the column and row counts in the block.
    const Size grid{static_cast<uint32_t>(layout.columns), static_cast<uint32_t>(layout.rows)};
    return draw(gpu, programs_, targets_, frame, in, output, grid, bloom, b);
  }

 private:
  Programs programs_;
  Targets targets_;
  nlohmann::json defaults_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<AsciiGhost>(gpu, true); }

std::unique_ptr<Node> node_in_place(Gpu& gpu) { return std::make_unique<AsciiGhost>(gpu, false); }

}  // namespace qv::fx::ascii_ghost
