// The node the contour effects share: it asks the host for the contour marks
// sheet ("contour.atlas") by the step's "fontFamily", keeps the sheet drawn
// and hands the passes the source, the sheet and a bilinear sampler to read
// it. The effect writes `draw_frame`.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/gpu/gpu.h"
#include "render/host/host.h"
#include "render/node/held_node.h"
#include "render/params/params.h"
#include "render/shared/contour_cells/contour_cells.h"

namespace qv::shared {

inline constexpr std::array<std::string_view, 1> contour_atlas_kinds{"contour.atlas"};

class ContourAtlasNode : public HostPictureNode {
 public:
  // `font_family` is the effect's "fontFamily" key.
  ContourAtlasNode(Gpu& gpu, std::string_view id, params::KeyList keys, params::Key font_family)
      : HostPictureNode(id, keys, contour_atlas_kinds), font_family_(font_family), sampler_(linear_sampler(gpu)) {}

  std::vector<nlohmann::json> host_requests(const params::Get& params, Size, Size) const override {
    return {contour_atlas_request(params.at(font_family_))};
  }

 protected:
  // The sheet, or "<id>: the contour atlas" with the reason it is missing.
  Result<const HostPicture*> atlas() const { return picture(0, "the contour atlas"); }

  ContourInputs inputs(const Target& source, const HostPicture& atlas) const {
    return {&source, atlas.view.get(), sampler_.get()};
  }

 private:
  params::Key font_family_;
  wgpu::Sampler sampler_;
};

}  // namespace qv::shared
