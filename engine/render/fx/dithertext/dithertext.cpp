/*
 * Runs the dithered text effect as a render node that picks one of two programs for each frame.
 * The host supplies the glyph atlas and, for letters-engine steps, extra pictures; these stay in
 * `atlas_` and `held_` between frames. `apply_typed` stops with an error while there is no atlas,
 * then settles the frame clock, packs the parameters into uniform blocks and hands over to
 * `draw_classic` or `draw_letters_frame`. The same `letters_engine_on` test governs both the
 * picture requests and the drawing, so the two have to stay in agreement.
 */
#include "render/fx/dithertext/dithertext.h"

#include <array>
#include <cmath>
#include <variant>

#include "render/fx/dithertext/params.h"
#include "render/fx/dithertext/pass.h"
#include "render/host/host.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::dithertext {

namespace {

constexpr std::array<std::string_view, 4> kinds = {"dithertext.screen", "dithertext.info", "dithertext.mask",
                                                   "dithertext.noise"};

class Dithertext final : public Node {
 public:
  Dithertext(Gpu& gpu, bool table)
      : programs_(gpu, table),
        blank_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA8Unorm, "qvstudio.dithertext.blank")),
        sampler_(linear_sampler(gpu)) {}

  std::string_view id() const override { return effect_id; }
  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }
  std::span<const std::string_view> host_kinds() const override { return kinds; }

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override {
    return dithertext::atlas_request(parameters);
  }

  // Classic steps read no host pictures, so they request none. For the letters engine, a picture
  // comes back through `use_host_picture` under a slot number, and `draw_letters_frame` looks it
  // up by the numbers from `Letters::slots`, so requests and slots must follow one numbering.
  std::vector<nlohmann::json> host_requests(const params::Get& params, Size output, Size) const override {
    if (!letters_engine_on(params)) return {};
    return Letters::of(params).requests(output);
  }

  void use_glyph_atlas(GlyphAtlas&& atlas) override { atlas_ = std::move(atlas); }
  void use_host_picture(size_t slot, HostPicture picture) override { held_.put(slot, std::move(picture)); }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    const bool letters = letters_engine_on(params);
    blocks::MovesParams moves{};
    // Moves go only into the classic blocks; a letters step skips packing them and so cannot fail
    // on them.
    if (!letters) {
      auto block = motion::moves_block(params, clock, effect_id);
      if (!block.ok()) return block.error();
      moves = *block;
    }
    if (!atlas_) return make_error(ErrorKind::invalid, "dithertext: no glyph atlas yet");
    // Later blocks take their time from `fc` rather than the raw `time_s`, which keeps the dither,
    // the field and the letters on one clock.
    const FrameClock fc = frame_clock(params, clock.doc_loop_on, time_s, clock.doc_loop_s);
    const blocks::DitherMotionParams dm = dither_motion_block(params, clock.doc_loop_on, fc.time_s, clock.doc_loop_s);
    const AtlasGrid grid = grid_of(*atlas_);
    if (letters) return draw_letters_frame(gpu, frame, source, output, params, fc, dm, grid);

    ClassicBlocks b;
    b.dither = pack_classic(params, output.size, grid, fc, moves.head.z);
    b.field = motion::field_motion_block(params, clock.doc_loop_on, fc.time_s, clock.doc_loop_s);
    b.dm = dm;
    b.moves = moves;
    return draw_classic(gpu, programs_, source.size != output.size, frame, source, atlas_->texture, sampler_.get(),
                        output, b);
  }

 private:
  Result<void> draw_letters_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                                  const params::Params& params, const FrameClock& fc,
                                  const blocks::DitherMotionParams& dm, const AtlasGrid& grid);

  Programs programs_;
  Held held_;
  // Empty until `use_glyph_atlas` moves an atlas in; dereferenced only after the check in
  // `apply_typed`.
  std::optional<GlyphAtlas> atlas_;
  Target blank_;
  wgpu::Sampler sampler_;
};

Result<void> Dithertext::draw_letters_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                                            const params::Params& params, const FrameClock& fc,
                                            const blocks::DitherMotionParams& dm, const AtlasGrid& grid) {
  const Letters l = Letters::of(params);
  const RequestSlots slots = l.slots();
  // An empty slot means this step did not ask for the picture, and gives a null pointer as a
  // success. A slot that is set goes through `held_picture`, and an error from there ends the
  // draw.
  const auto picture = [&](std::optional<size_t> slot, std::string_view name) -> Result<const HostPicture*> {
    if (!slot) return nullptr;
    return held_picture(held_, *slot, name);
  };
  auto info = picture(slots.info, "dithertext: the letter info");
  if (!info.ok()) return info.error();
  auto screen = picture(slots.screen, "dithertext: the letter screen");
  if (!screen.ok()) return screen.error();
  auto mask = picture(slots.mask, "dithertext: the line mask");
  if (!mask.ok()) return mask.error();
  auto noise = picture(slots.noise, "dithertext: the blue noise");
  if (!noise.ok()) return noise.error();

  const nlohmann::json& head = (*info)->head;
  // `find` runs only on an object; for other JSON the iterator is just `end()`, and the condition
  // below rejects it before looking at the value.
  const auto region_value = head.is_object() ? head.find("region") : head.end();
  if (!head.is_object() || region_value == head.end() || !region_value->is_array() || region_value->size() != 4)
    return make_error(ErrorKind::invalid, "dithertext: the letter info has no region");
  Region region{};
  for (size_t i = 0; i < 4; ++i) {
    const nlohmann::json& v = (*region_value)[i];
    if (!v.is_number()) return make_error(ErrorKind::invalid, "dithertext: the letter info has no region");
    region[i] = v.get<double>();
  }
  const double screen_n = (*info)->num("screenN", 1);

  const blocks::LettersParams block = pack_letters(params, output.size, grid, fc, region, screen_n);
  // Screen and mask are optional, and the 1x1 blank texture takes their place so that the draw
  // still has a view to bind.
  const LetterPictures pictures{*screen ? (*screen)->view.get() : blank_.view.get(), (*info)->view.get(),
                                (*noise)->view.get(), *mask ? (*mask)->view.get() : blank_.view.get()};
  return draw_letters(programs_.letters(gpu), frame, source, atlas_->texture, sampler_.get(), pictures, output,
                      block, dm);
}

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Dithertext>(gpu, true); }

std::unique_ptr<Node> node_in_place(Gpu& gpu) { return std::make_unique<Dithertext>(gpu, false); }

}  // namespace qv::fx::dithertext
