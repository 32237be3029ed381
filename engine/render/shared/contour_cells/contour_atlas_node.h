// The node the contour effects share: it asks the host for the contour marks
// sheet ("contour.atlas") by the step's "fontFamily", keeps the sheet drawn
// and hands the passes the source, the sheet and a bilinear sampler to read
// it. An effect writes `draw_frame`, or gives `ContourSheetNode` its programs
// and the function that records a frame with the sheet in hand.
#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/gpu/gpu.h"
#include "render/host/host.h"
#include "render/node/frame.h"
#include "render/node/held_node.h"
#include "render/node/step_clock.h"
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

// One frame of a contour effect, the sheet drawn.
struct SheetFrame {
  const Target& source;
  const Target& output;
  const params::Params& params;
  const StepClock& clock;
  const FrameStart& start;
  const HostPicture& sheet;
  ContourInputs in;  // the source, the sheet and its sampler
};

// A contour effect's node: its `Programs` (built once) and `Targets`, and
// `Draw(gpu, programs, targets, frame, sheet_frame)`, which packs and records
// the frame. A missing sheet is the frame's error and nothing is drawn.
template <class Programs, class Targets, auto Draw>
class ContourSheetNode final : public ContourAtlasNode {
 public:
  ContourSheetNode(Gpu& gpu, std::string_view id, params::KeyList keys, params::Key font_family, Programs programs)
      : ContourAtlasNode(gpu, id, keys, font_family), programs_(std::move(programs)) {}

 protected:
  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    auto held = atlas();
    if (!held.ok()) return held.error();
    const HostPicture& sheet = **held;
    return Draw(gpu, programs_, targets_, frame,
                SheetFrame{source, output, params, clock, start, sheet, inputs(source, sheet)});
  }

 private:
  Programs programs_;
  Targets targets_;
};

}  // namespace qv::shared
