/*
 * Runs one frame of the brand generator from parameters to passes. `prepare` keeps a still, the
 * layout that holds until its inputs change, and reports whether a new one was made; `apply_typed`
 * then uploads the still's sections only when they are new, adds the values that change with time
 * and draws. Before that can succeed the host must answer the face requests and hand over both
 * glyph atlases, which `faces_` holds. A changed answer shows up through its version and forces a
 * new still.
 */
#include "render/fx/brand_generator2/brand_generator2.h"

#include <algorithm>
#include <cmath>

#include "render/defaults/defaults.h"
#include "render/js/js.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::brand_generator2 {

namespace {

constexpr std::string_view kHostKinds[] = {"faceAdvances"};

// A missing value or one of another type compares as false; nothing is coerced.
bool is_string(const nlohmann::json* v, std::string_view s) {
  return v && v->is_string() && v->get_ref<const std::string&>() == s;
}

}  // namespace

// Without registered defaults the node works from an empty object.
BrandGenerator2::BrandGenerator2() : defaults_(qv::defaults(effect_id).value_or(nlohmann::json::object())) {}

// Builds the passes at once; a node made without a GPU gets them in its first `apply_typed`.
BrandGenerator2::BrandGenerator2(Gpu& gpu) : BrandGenerator2() { passes_.emplace(gpu); }

Result<bool> BrandGenerator2::prepare(const params::Params& params, Size output) {
  double scale = js::number(at(params, "__pixelScale"));
  // The scale is a divisor below, so zero and unreadable values become 1.
  if (scale == 0 || std::isnan(scale)) scale = 1;
  // The still is laid out in document pixels: an output 1920 wide at scale 2 gives W = 960.
  const double W = std::max(1.0, static_cast<double>(output.width)) / scale;
  const double H = std::max(1.0, static_cast<double>(output.height)) / scale;
  const StillKey key = StillKey::of(params);
  const bool reuse = still_ && still_->W == W && still_->H == H && still_->pixel_scale == scale &&
                     still_->faces_version == faces_.version() && still_->key == key;
  std::optional<Still> made;
  if (!reuse) {
    // `last_sites_` describes the last sites that were kept, so `make_still` can tell whether they
    // still apply.
    auto fresh = make_still(params, defaults_, W, H, scale, faces_, last_sites_);
    if (!fresh.ok()) return fresh.error();
    made = std::move(fresh.value());
  }
  const Still& use = reuse ? *still_ : *made;
  // Without both atlases a new still is dropped, so the next frame makes it again.
  if (!faces_.atlas_for(use.label_atlas) || !faces_.atlas_for(use.type_atlas))
    return make_error(ErrorKind::not_found,
                      "brandGenerator2: the host has not handed over this frame's two glyph atlases (label, type)");
  if (reuse) return false;
  // Recorded only after the atlas check. Done earlier, a dropped still would leave a record of
  // sites that never reached the GPU. It must also come before the move empties `made`.
  if (made->computed) last_sites_ = LastSites{made->computed->key, made->computed->count};
  still_ = std::move(made);
  return true;
}

Result<void> BrandGenerator2::apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                                          double time_s, const params::Params& params, const StepClock& clock) {
  auto moves = motion::moves_block(params, clock, effect_id);
  if (!moves.ok()) return moves.error();
  auto made = prepare(params, output.size);
  if (!made.ok()) return made.error();
  const bool sticking = is_string(at(params, "layout"), "stick");
  if (!passes_) passes_.emplace(gpu);
  Passes& passes = *passes_;
  const Still& still = *still_;
  if (*made) {
    // A still without newly computed sites leaves both sections as an earlier frame wrote them.
    if (still.computed && still.site_count > 0) {
      passes.write_section(gpu, 0, kSitesAt, still.computed->sites);
      passes.write_section(gpu, 1, kOrderAt, still.computed->order);
    }
    passes.write_section(gpu, 2, kWordsAt, still.words);
    passes.write_section(gpu, 3, kAdvancesAt, still.advances);
    passes.write_section(gpu, 4, kRunsAt, still.runs);
    passes.write_section(gpu, 5, kBuildAt, build_array(still.build));
  }
  const GlyphAtlas* label = faces_.atlas_for(still.label_atlas);
  const GlyphAtlas* type = faces_.atlas_for(still.type_atlas);
  const auto shape = [](const GlyphAtlas* a) {
    return AtlasShape{static_cast<double>(a->cols), static_cast<double>(a->rows), static_cast<double>(a->glyphs.size())};
  };
  const FrameValues f = frame_values(params, still.p, still.sheet, clock.doc_loop_on, time_s, clock.doc_loop_s);
  // Declared outside the branch because `build` may point to it until the draw at the end.
  Construction turned;
  const Construction* build = &still.build;
  if (js::truthy(at(params, "animTurn")) && !is_string(at(params, "construct"), "off")) {
    turned = brand2_build(params, still.p, still.sheet, f.phase);
    // The turning construction depends on the frame's phase, so it replaces the still's section on
    // each such frame.
    passes.write_section(gpu, 5, kBuildAt, build_array(turned));
    build = &turned;
  }
  std::vector<StickOp> ops;
  StickStep step;
  // Other layouts leave the tracker alone and pass on an empty step with no operations.
  if (sticking) step = stick_.step(still.tracking_key, time_s, ops);
  passes.write_params(gpu, frame_record(still, f, shape(label), shape(type), *build, step, sticking));
  FrameDraw draw;
  draw.label = label;
  draw.type = type;
  draw.build = build;
  draw.links_on = js::truthy(at(params, "linksOn"));
  draw.labels_on = js::truthy(at(params, "labelsOn"));
  draw.follow = is_string(at(params, "layout"), "follow");
  draw.sticking = sticking;
  draw.stepped = step.stepped;
  draw.ops = ops;
  draw.moves = &*moves;
  return passes.draw(gpu, frame, source, clock.picture ? *clock.picture : source, output, still, draw);
}

std::optional<nlohmann::json> BrandGenerator2::atlas_request(const nlohmann::json& parameters) const {
  return atlas_request_sized(parameters, {1920, 1080});
}

std::optional<nlohmann::json> BrandGenerator2::atlas_request_sized(const nlohmann::json& parameters, Size size) const {
  return brand_generator2::atlas_request_sized(parameters, defaults_, size);
}

void BrandGenerator2::use_glyph_atlas(GlyphAtlas&& atlas) { faces_.use_glyph_atlas(std::move(atlas)); }

Result<void> BrandGenerator2::set_glyph_atlas(Gpu& gpu, std::span<const std::byte> bytes) {
  return faces_.take_bytes(bytes, [&](std::span<const std::byte> b) { return GlyphAtlas::from_bytes(gpu, b); });
}

std::span<const std::string_view> BrandGenerator2::host_kinds() const { return kHostKinds; }

// The list is kept because answers come back by slot, the index of the request in this list.
// Calling this again replaces what the slots refer to.
std::vector<nlohmann::json> BrandGenerator2::host_requests(const params::Get& params, Size output, Size) const {
  std::vector<nlohmann::json> requests = face_requests(params, defaults_, output);
  faces_.keep_requests(requests);
  return requests;
}

void BrandGenerator2::use_host_picture(size_t slot, HostPicture picture) {
  // Only the head is used, as it holds the advances.
  faces_.use_advance_answer(slot, picture.head);
}

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<BrandGenerator2>(gpu); }

}  // namespace qv::fx::brand_generator2
