/*
 * Draws the thermal effect as a chain of full-screen passes over targets that live in numbered
 * slots. For each frame `History` first plans which slots are read, written and newly made. The
 * passes then run in a fixed order: extract, table, soften blurs, optional feedback, glow blurs,
 * pair, look. Each one reads what earlier ones drew, so the order cannot be changed freely.
 * Programs, targets and history stay in the node from frame to frame.
 */
#include "render/fx/thermal/thermal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/fx/thermal/history.h"
#include "render/fx/thermal/params.h"
#include "render/fx/thermal/pass.h"
#include "render/node/frame.h"

namespace qv::fx::thermal {

namespace {

// Indexed by `Slot`, so the order must match that enum, as must the length of `targets_`.
constexpr std::array<std::string_view, 9> slot_labels{
    "qvstudio.thermal.extract.a", "qvstudio.thermal.extract.b", "qvstudio.thermal.field.a",
    "qvstudio.thermal.field.b",   "qvstudio.thermal.fine",      "qvstudio.thermal.history.a",
    "qvstudio.thermal.history.b", "qvstudio.thermal.glow.a",    "qvstudio.thermal.glow.b"};

// Most programs are built in the constructor. The blur programs are built at the first draw that
// needs them, because their number depends on the blur plans.
class Thermal final : public FramedNode {
 public:
  // The look's text goes through `look_edit`, the blur's through `blur_edit`.
  explicit Thermal(Gpu& gpu, const ProgramEdit& look_edit = {}, ProgramEdit blur_edit = {})
      : FramedNode(effect_id, key_names),
        field_(make_program(gpu, field_path, "qvstudio.thermal.field", "fs_field")),
        sharp_(make_program(gpu, field_sharp_path, "qvstudio.thermal.field.sharp", "fs_field")),
        feedback_(make_program(gpu, feedback_path, "qvstudio.thermal.feedback", "fs_feedback")),
        look_(make_program(gpu, look_path, "qvstudio.thermal.look", "fs_thermal", {"pair"},
                           WGPUTextureFormat_RGBA16Float, look_edit)),
        table_program_(make_program(gpu, table_path, "qvstudio.thermal.table", "fs_table", {},
                                    WGPUTextureFormat_RGBA32Float)),
        pair_program_(make_program(gpu, pair_path, "qvstudio.thermal.pair", "fs_pair", {}, WGPUTextureFormat_RGBA32Float)),
        sampler_(linear_sampler(gpu)),
        defaults_(defaults(effect_id).value_or(nullptr)),
        blur_edit_(std::move(blur_edit)) {}

  // A failing step returns at once through `QV_TRY`, so the later passes and `history_.finish` do
  // not run for that frame.
  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    const FramePlan plan = history_.plan(params, defaults_, output.size, start.time_s);
    // Must come before the first pass, since `at` and `view` read the slots without checking that
    // they hold a target.
    make(gpu, plan.make, plan.field.size);
    // Above pixel scale 1 the sharp variant draws the extract. Both variants take the same block,
    // textures and target, so only the program differs.
    QV_TRY(draw_pass(plan.field.pixel_scale > 1 ? sharp_ : field_, frame, at(plan.extract), "drive",
                     pack_drive(params, defaults_, source.size, plan.motion_gate),
                     {{"src", source.view.get()}, {"prev_tex", view(plan.previous)}}, sampler_.get()));
    // Packed ahead of the table because the table program and the look program are both given this
    // same block.
    const blocks::ThermalParams look = pack_look(params, defaults_, output.size, thermal_stops(params),
                                                 plan.glow.amount, start.loop);
    // Sits between the extract, which it reads, and the blurs, which bind the table.
    QV_TRY(draw_table(gpu, frame, look, output.size, plan));
    // Runs on through the soften and the glow legs. Starting again at 0 for the glow would reuse a
    // blur program within the frame, and its earlier legs would be drawn with the later step.
    size_t pass = 0;
    for (const BlurLeg& leg : plan.soften) QV_TRY(blur(gpu, frame, pass++, leg));
    // Blends the softened field with the history slot from before into the slot of this frame.
    // Without a planned history slot the pass is left out.
    if (plan.history)
      QV_TRY(draw_pass(feedback_, frame, at(*plan.history), "feedback", plan.rates,
                       {{"cur_tex", view(plan.softened)}, {"prev_tex", view(*plan.history_before)}}, sampler_.get()));
    make(gpu, plan.make_for_glow, plan.field.size);
    for (const BlurLeg& leg : plan.glow_legs) QV_TRY(blur(gpu, frame, pass++, leg));

    // Waits for the soften and feedback passes, so that it copies the finished field.
    draw_pair(gpu, frame, plan);
    QV_TRY(look_.write("params", look));
    QV_TRY(look_.write("moves", start.moves));
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()},
                                               {"field_tex", view(plan.field_key)},
                                               {"fine_tex", view(plan.fine_key)},
                                               {"sharp_tex", view(plan.extract)},
                                               {"glow_tex", view(plan.glow_key)},
                                               {"table", table_->view.get()},
                                               {"pair", pair_->view.get()}};
    const Named<WGPUSampler> samplers[] = {{"thermal_sampler", sampler_.get()}};
    look_.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
    // Reached only when all steps above succeeded; it hands this frame's time to the history.
    history_.finish(start.time_s);
    return {};
  }

 private:
  // Replaces whatever the slot held, so a listed slot loses its old picture. Slots not listed keep
  // theirs, which is how a picture lasts into the next frame.
  void make(Gpu& gpu, const std::vector<size_t>& slots, Size size) {
    for (size_t slot : slots) targets_[slot] = gpu.texture(size, WGPUTextureFormat_RGBA16Float, slot_labels[slot]);
  }

  // The slot must have been through `make` before; an empty optional is dereferenced here without
  // a check.
  const Target& at(size_t slot) const { return *targets_[slot]; }
  WGPUTextureView view(size_t slot) const { return targets_[slot]->view.get(); }

  // The per column and per row table the blurs and the look read, as wide
  // as the longest side of the output and of the field.
  Result<void> draw_table(Gpu& gpu, Frame& frame, const blocks::ThermalParams& look, Size output,
                          const FramePlan& plan) {
    // A 1920 x 1080 output with a 720 x 405 field gives a table of 1920 x 2. The 1u keeps the
    // width valid when all sides are 0.
    const Size size{std::max({output.width, output.height, plan.field.size.width, plan.field.size.height, 1u}), 2};
    // The height is always 2, so comparing the width is enough to know whether the texture still
    // fits.
    if (!table_ || table_->size.width != size.width)
      table_ = gpu.texture(size, WGPUTextureFormat_RGBA32Float, "qvstudio.thermal.table");
    QV_TRY(table_program_.write("params", look));
    const Named<WGPUTextureView> textures[] = {{"field_tex", view(plan.extract)}};
    table_program_.draw_into(frame, table_->view.get(), false, Resources{textures, {}, {}});
    return {};
  }

  // The field and the fine field in one texel, at the field size: a copy of
  // half-precision values, exact in rgba32float, where the look's texel
  // loads cost less.
  void draw_pair(Gpu& gpu, Frame& frame, const FramePlan& plan) {
    const Size size = plan.field.size;
    // Kept while the field size stays the same; the look binds it in the same frame, after this
    // pass has filled it.
    if (!pair_ || pair_->size.width != size.width || pair_->size.height != size.height)
      pair_ = gpu.texture(size, WGPUTextureFormat_RGBA32Float, "qvstudio.thermal.pair");
    const Named<WGPUTextureView> textures[] = {{"field_tex", view(plan.field_key)}, {"fine_tex", view(plan.fine_key)}};
    pair_program_.draw_into(frame, pair_->view.get(), false, Resources{textures, {}, {}});
  }

  // One blur leg; pass `index` of the frame has a program of its own, since
  // a program's uniforms are read when the frame is encoded, built for the
  // leg's axis (the legs alternate x, y, so each index sees one axis).
  Result<void> blur(Gpu& gpu, Frame& frame, size_t index, const BlurLeg& leg) {
    // Exactly one of the two steps is non-zero, so testing x alone decides the axis.
    const size_t axis = leg.x != 0 ? 0 : 1;
    // Grows before the reference below is taken, because a resize can move the stored programs and
    // would leave an older reference dangling.
    if (blurs_.size() <= index) blurs_.resize(index + 1);
    // The lambda runs only while this index and axis have no program yet; later frames reuse the
    // one built here.
    Effect& program = built_once(blurs_[index][axis], [&] {
      return make_program(gpu, blur_path, "qvstudio.thermal.blur." + std::to_string(index),
                          axis == 0 ? "fs_blur_x" : "fs_blur_y", {}, WGPUTextureFormat_RGBA16Float, blur_edit_);
    });
    blocks::ThermalBlurStep step;
    step.axis = {leg.x, leg.y, 0, 0};
    return draw_pass(program, frame, at(leg.to), "blur", step,
                     {{"src", view(leg.from)}, {"table", table_->view.get()}}, sampler_.get());
  }

  Effect field_, sharp_, feedback_, look_, table_program_, pair_program_;
  // Grows to the largest pass count seen and does not shrink, so a longer plan that returns finds
  // its programs ready.
  std::vector<std::array<std::optional<Effect>, 2>> blurs_;  // per pass index, along x and y
  wgpu::Sampler sampler_;
  // Null when the effect has no defaults entry; the parameter readers then use their own
  // fallbacks.
  nlohmann::json defaults_;
  // A copy of its own, since blur programs are still built long after the constructor has
  // returned. The look's edit is needed only during construction and is not kept.
  ProgramEdit blur_edit_;
  std::array<std::optional<Target>, 9> targets_;
  std::optional<Target> table_, pair_;
  History history_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Thermal>(gpu); }

// The look's edit is applied here, during construction; the blur's edit runs when a blur program
// is first built, while drawing.
std::unique_ptr<Node> edited_node(Gpu& gpu, const ProgramEdit& look_edit, const ProgramEdit& blur_edit) {
  return std::make_unique<Thermal>(gpu, look_edit, blur_edit);
}

}  // namespace qv::fx::thermal
