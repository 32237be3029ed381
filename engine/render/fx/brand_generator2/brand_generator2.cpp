#include "render/fx/brand_generator2/brand_generator2.h"

#include <algorithm>
#include <cmath>

#include "render/defaults/defaults.h"
#include "render/js/js.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::brand_generator2 {

namespace {

constexpr std::string_view kHostKinds[] = {"faceAdvances"};

}  // namespace

BrandGenerator2::BrandGenerator2() : defaults_(qv::defaults(effect_id).value_or(nlohmann::json::object())) {}

Result<bool> BrandGenerator2::prepare(const params::Params& params, Size output) {
  double scale = js::number(at(params, "__pixelScale"));
  if (scale == 0 || std::isnan(scale)) scale = 1;
  const double W = std::max(1.0, static_cast<double>(output.width)) / scale;
  const double H = std::max(1.0, static_cast<double>(output.height)) / scale;
  const StillKey key = StillKey::of(params);
  const bool reuse = still_ && still_->W == W && still_->H == H && still_->pixel_scale == scale &&
                     still_->faces_version == faces_.version() && still_->key == key;
  std::optional<Still> made;
  if (!reuse) {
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
  if (made->computed) last_sites_ = LastSites{made->computed->key, made->computed->count};
  still_ = std::move(made);
  return true;
}

Result<void> BrandGenerator2::apply_typed(Gpu&, Frame&, const Target&, const Target& output, double,
                                          const params::Params& params, const StepClock& clock) {
  auto moves = motion::moves_block(params, clock, effect_id);
  if (!moves.ok()) return moves.error();
  auto still = prepare(params, output.size);
  if (!still.ok()) return still.error();
  return make_error(ErrorKind::internal, "brandGenerator2: the frame's GPU passes are not built in this version");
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

std::vector<nlohmann::json> BrandGenerator2::host_requests(const params::Get& params, Size output, Size) const {
  std::vector<nlohmann::json> requests = face_requests(params, defaults_, output);
  faces_.keep_requests(requests);
  return requests;
}

void BrandGenerator2::use_host_picture(size_t slot, HostPicture picture) {
  faces_.use_advance_answer(slot, picture.head);
}

std::unique_ptr<Node> node(Gpu&) { return std::make_unique<BrandGenerator2>(); }

}  // namespace qv::fx::brand_generator2
