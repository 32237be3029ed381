#include "render/fx/thermal/thermal.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/fx/thermal/params.h"
#include "render/fx/thermal/pass.h"
#include "render/node/frame.h"

namespace qv::fx::thermal {

namespace {

constexpr std::array<std::string_view, 9> slot_labels{
    "qvstudio.thermal.extract.a", "qvstudio.thermal.extract.b", "qvstudio.thermal.field.a",
    "qvstudio.thermal.field.b",   "qvstudio.thermal.fine",      "qvstudio.thermal.history.a",
    "qvstudio.thermal.history.b", "qvstudio.thermal.glow.a",    "qvstudio.thermal.glow.b"};

class Thermal final : public FramedNode {
 public:
  explicit Thermal(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        field_(make_program(gpu, field_path, "qvstudio.thermal.field", "fs_field")),
        sharp_(make_program(gpu, field_sharp_path, "qvstudio.thermal.field.sharp", "fs_field")),
        feedback_(make_program(gpu, feedback_path, "qvstudio.thermal.feedback", "fs_feedback")),
        look_(make_program(gpu, look_path, "qvstudio.thermal.look", "fs_thermal")),
        sampler_(linear_sampler(gpu)),
        defaults_(defaults(effect_id).value_or(nullptr)) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    const double t = start.time_s;
    const FieldSize fs = field_size(params, output.size);
    for (size_t k = extract_a; k <= fine; ++k) ensure(gpu, k, fs.size);

    extract_flag_ = !extract_flag_;
    const size_t cur = extract_flag_ ? extract_b : extract_a, prev = extract_flag_ ? extract_a : extract_b;
    const double dt = last_time_ ? t - *last_time_ : std::numeric_limits<double>::quiet_NaN();
    const bool gate = frame_count_ != 0 && std::isfinite(dt) && dt > 0;
    QV_TRY(draw_pass(fs.pixel_scale > 1 ? sharp_ : field_, frame, at(cur), "drive",
                     pack_drive(params, defaults_, source.size, gate),
                     {{"src", source.view.get()}, {"prev_tex", view(prev)}}, sampler_.get()));

    size_t pass = 0, field_key = cur, fine_key = cur;
    const std::vector<double> soften = blur_plan(soften_radius(params, defaults_, fs.k));
    for (const BlurLeg& leg : soften_legs(soften, cur)) QV_TRY(blur(gpu, frame, pass++, leg));
    if (!soften.empty()) {
      fine_key = fine;
      field_key = soften.size() >= 2 ? field_a : fine;
    }

    if (feedback_inert(params)) {
      history_reset_ = true;
    } else {
      ensure(gpu, history_a, fs.size);
      ensure(gpu, history_b, fs.size);
      history_flag_ = !history_flag_;
      const size_t now = history_flag_ ? history_b : history_a, before = history_flag_ ? history_a : history_b;
      QV_TRY(draw_pass(feedback_, frame, at(now), "feedback", thermal_rates(params, history_reset_, dt),
                       {{"cur_tex", view(field_key)}, {"prev_tex", view(before)}}, sampler_.get()));
      history_reset_ = false;
      field_key = now;
    }

    const Glow glow = read_glow(params, defaults_, fs.k);
    size_t glow_key = field_key;
    if (glow.amount > 0) {
      const std::vector<double> plan = blur_plan(glow.radius);
      if (!plan.empty()) {
        ensure(gpu, glow_a, fs.size);
        ensure(gpu, glow_b, fs.size);
        for (const BlurLeg& leg : glow_legs(plan, field_key)) QV_TRY(blur(gpu, frame, pass++, leg));
        glow_key = glow_a;
      }
    }

    QV_TRY(look_.write("params", pack_look(params, defaults_, output.size, thermal_stops(params), glow.amount,
                                           start.loop)));
    QV_TRY(look_.write("moves", start.moves));
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()},
                                               {"field_tex", view(field_key)},
                                               {"fine_tex", view(fine_key)},
                                               {"sharp_tex", view(cur)},
                                               {"glow_tex", view(glow_key)}};
    const Named<WGPUSampler> samplers[] = {{"thermal_sampler", sampler_.get()}};
    look_.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});

    ++frame_count_;
    last_time_ = t;
    return {};
  }

 private:
  // A target of exactly `size` for the slot; a new one starts the history
  // and the frame count afresh.
  void ensure(Gpu& gpu, size_t slot, Size size) {
    std::optional<Target>& t = targets_[slot];
    if (t && t->size.width == size.width && t->size.height == size.height) return;
    t = gpu.texture(size, WGPUTextureFormat_RGBA16Float, slot_labels[slot]);
    history_reset_ = true;
    frame_count_ = 0;
  }

  const Target& at(size_t slot) const { return *targets_[slot]; }
  WGPUTextureView view(size_t slot) const { return targets_[slot]->view.get(); }

  // One blur leg; pass `index` of the frame has a program of its own, since
  // a program's uniforms are read when the frame is encoded.
  Result<void> blur(Gpu& gpu, Frame& frame, size_t index, const BlurLeg& leg) {
    while (blurs_.size() <= index)
      blurs_.push_back(make_program(gpu, blur_path, "qvstudio.thermal.blur." + std::to_string(blurs_.size()),
                                    "fs_blur"));
    blocks::ThermalBlurStep step;
    step.axis = {leg.x, leg.y, 0, 0};
    return draw_pass(blurs_[index], frame, at(leg.to), "blur", step, {{"src", view(leg.from)}}, sampler_.get());
  }

  Effect field_, sharp_, feedback_, look_;
  std::vector<Effect> blurs_;
  wgpu::Sampler sampler_;
  nlohmann::json defaults_;
  std::array<std::optional<Target>, 9> targets_;
  std::optional<double> last_time_;
  bool extract_flag_ = false, history_flag_ = false;
  uint32_t frame_count_ = 0;
  bool history_reset_ = true;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Thermal>(gpu); }

}  // namespace qv::fx::thermal
