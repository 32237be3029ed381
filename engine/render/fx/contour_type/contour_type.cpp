#include "render/fx/contour_type/contour_type.h"

#include <array>
#include <cmath>
#include <variant>

#include "render/fx/contour_type/params.h"
#include "render/fx/contour_type/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::contour_type {

namespace {

constexpr std::array<std::string_view, 1> kinds{"contour.atlas"};

class ContourType final : public FramedNode {
 public:
  explicit ContourType(Gpu& gpu)
      : FramedNode(effect_id, key_names), programs_(make_programs(gpu)), sampler_(linear_sampler(gpu)) {}

  std::span<const std::string_view> host_kinds() const override { return kinds; }

  std::vector<nlohmann::json> host_requests(const params::Get& params, Size, Size) const override {
    return {contour_atlas_request(params.at(key("fontFamily")))};
  }

  void use_host_picture(size_t slot, HostPicture picture) override { held_.put(slot, std::move(picture)); }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    auto held = held_picture(held_, 0, "contourType: the contour atlas");
    if (!held.ok()) return held.error();
    const HostPicture* atlas = *held;
    const double t = start.time_s;
    const Grid grid = grid_of(params, output.size, source.size);
    FrameBlocks b;
    b.blocks = pack(params, output.size, source.size, grid, atlas->num("cols", 1), atlas->num("rows", 1),
                    clock.doc_loop_on, t, clock.doc_loop_s);
    b.field = start.field;
    b.moves = start.moves;
    Inputs in;
    in.source = &source;
    in.atlas = atlas->view.get();
    in.sampler = sampler_.get();
    return draw(gpu, programs_, targets_, frame, in, output, Size{grid.cols, grid.rows}, b);
  }

 private:
  Programs programs_;
  Targets targets_;
  wgpu::Sampler sampler_;
  Held held_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<ContourType>(gpu); }

}  // namespace qv::fx::contour_type
