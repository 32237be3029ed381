// The brand generator ("brandGenerator2"): a designed sheet over the
// picture — marks on its features, links, labels, a construction, frame,
// grid, rulers and the sheet's own type. The CPU lays out what does not
// depend on the picture (the still) and takes in what the host draws for it
// (face advances and two glyph atlases); the GPU finds the features, picks
// and labels the marks and draws the sheet over the restyled picture.
// One render thread at a time.
#pragma once

#include <memory>
#include <optional>

#include "render/fx/brand_generator2/faces.h"
#include "render/fx/brand_generator2/frame_state.h"
#include "render/fx/brand_generator2/keys.h"
#include "render/fx/brand_generator2/pass.h"
#include "render/fx/brand_generator2/still.h"
#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::brand_generator2 {

inline constexpr std::string_view effect_id = "brandGenerator2";

class BrandGenerator2 final : public Node {
 public:
  BrandGenerator2();
  explicit BrandGenerator2(Gpu& gpu);

  std::string_view id() const override { return effect_id; }
  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }
  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override;

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override;
  std::optional<nlohmann::json> atlas_request_sized(const nlohmann::json& parameters, Size size) const override;
  bool atlas_sized() const override { return true; }
  void use_glyph_atlas(GlyphAtlas&& atlas) override;
  Result<void> set_glyph_atlas(Gpu& gpu, std::span<const std::byte> bytes) override;
  std::span<const std::string_view> host_kinds() const override;
  std::vector<nlohmann::json> host_requests(const params::Get& params, Size output, Size frame) const override;
  void use_host_picture(size_t slot, HostPicture picture) override;

  // The frame's CPU steps up to its passes: the still for this step and
  // output size, reused or made anew, checked against the held atlases and
  // then kept. Answers whether a new still was made.
  Result<bool> prepare(const params::Params& params, Size output);
  const std::optional<Still>& still() const { return still_; }
  const Faces& faces() const { return faces_; }
  const std::optional<Passes>& passes() const { return passes_; }

 private:
  nlohmann::json defaults_;
  Faces faces_;
  std::optional<Still> still_;
  std::optional<LastSites> last_sites_;
  Stick stick_;
  std::optional<Passes> passes_;
};

// The registry constructor.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::brand_generator2
