/*
 * Runs the kinetic trace as a stateful node. Each drawn frame first prepares the current picture,
 * then asks `StepState` whether to step, redo the last step or hold. A step measures motion,
 * paints the memory picture and refreshes the anchors, and the display pass then draws that
 * memory. The step values on the CPU and the pictures and buffers on the GPU form one state, so
 * they are saved, restored and reset together. The glyph atlas must have arrived, as bytes or as a
 * host picture, before a frame can be drawn.
 */
#include "render/fx/kinetic_trace/kinetic_trace.h"

#include <cstring>
#include <optional>
#include <string>

#include "render/fx/kinetic_trace/params.h"
#include "render/fx/kinetic_trace/pass.h"
#include "render/fx/kinetic_trace/state.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::kinetic_trace {

namespace {

using nlohmann::json;

Error failure(std::string text) { return make_error(ErrorKind::invalid, std::move(text)); }

class KineticTrace final : public Node {
 public:
  explicit KineticTrace(Gpu& gpu)
      : queue_(wgpu::Queue::share(gpu.queue())), buffers_(make_buffers(gpu)), programs_(make_programs(gpu)) {}

  std::string_view id() const override { return effect_id; }
  std::optional<params::KeyList> keys() const override { return key_names; }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    if (motion::has_moves(params)) return failure("kineticTrace: sound moves are not ported");
    if (!atlas_view_) return failure("kineticTrace: its trace atlas has not been handed over");
    const blocks::MovesParams no_moves{};
    const blocks::FieldParams no_field{};
    // This comes before the frames and the state are touched, so a program that is not ready yet
    // leaves the memory as it was. The call then succeeds without drawing anything.
    for (size_t i = 0; i < program_count; ++i)
      if (!programs_[i].built_for_blocks(no_moves, no_field)) return {};
    const double t = finite_time(time_s);
    const Size processing = processing_size(source.size);
    // New pictures hold no memory, so the step state has to start over with them. The old set is
    // released before the new one is made.
    if (!frames_ || frames_->processing.width != processing.width ||
        frames_->processing.height != processing.height) {
      frames_.reset();
      frames_ = make_frames(gpu, processing);
      state_.reset();
    }
    state_.enter(reset_fingerprint(params), t, clock.keep_memory);

    const PassContext c{queue_.get(), frame, programs_, buffers_, *frames_};
    QV_TRY(draw_prep(c, source));
    const Plan plan = state_.decide(t, clock.advance);
    bool step = plan.action == Action::step;
    // A redo puts back the GPU copies first and the CPU values second; `restore_and_step` then
    // says whether a step follows.
    if (plan.action == Action::redo) {
      QV_TRY(copy_step_state(c, false));
      step = state_.restore_and_step(t);
    }
    if (step) {
      // Saved before the step changes anything, so that a later redo or `take_back` finds values
      // and pictures of the same moment.
      if (plan.save) {
        state_.snapshot = state_.values;
        QV_TRY(copy_step_state(c, true));
      }
      const bool first = state_.first();
      // Set before packing, so the first step sees an elapsed time of 0. With an origin of 10.5, a
      // step at 12 is packed as 1.5.
      if (first) state_.values.origin = t;
      const double delta = state_.delta(t);
      QV_TRY(draw_analysis(c, pack_step(params, processing, first, t - state_.values.origin), first));
      // A first step has no anchors to compare with, so they are filled before the memory pass.
      // Later steps refresh them afterwards: doing it earlier would compare the picture with
      // itself and find no motion.
      if (first) QV_TRY(refresh_anchors(c, true));
      QV_TRY(draw_memory(c,
                         pack_effect_params(params, processing, delta, state_.values.frame_count,
                                            state_.values.fresh ? 0.0 : 1.0),
                         state_.values.parity));
      if (!first) QV_TRY(refresh_anchors(c, false));
      // Must follow the packing and the memory pass, which use the frame count and parity from
      // before the step. The display call reads the parity again after it.
      state_.after_step(t);
    }
    // A walk step's picture goes unread: only its state counts.
    if (!clock.output_read) return {};
    return draw_display(c,
                        pack_display_params(params, processing, output.size, source.size,
                                            state_.values.fresh ? 0.0 : 1.0),
                        state_.values.parity, atlas_view_.get(), source, output);
  }

  // Expects one line of JSON, a newline, then four bytes per pixel: a 2 x 1 atlas needs exactly 8
  // bytes after the newline. Whatever fails on the way leaves the atlas in use unchanged.
  Result<void> set_glyph_atlas(Gpu& gpu, std::span<const std::byte> bytes) override {
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const std::string_view text(data, bytes.size());
    const size_t feed = text.find('\n');
    if (feed == std::string_view::npos) return failure("kineticTrace: atlas without a head");
    json head;
    try {
      head = json::parse(text.substr(0, feed));
    } catch (const json::exception& e) {
      return failure(std::string("kineticTrace: atlas head: ") + e.what());
    }
    auto kind = head.is_object() ? head.find("kind") : head.end();
    if (kind == head.end() || !kind->is_string() || kind->get<std::string>() != "traceAtlas")
      return failure("kineticTrace: an atlas that is not its trace atlas");
    // Accepts only non-negative integers; a number written as 16.0 is a float in JSON and is
    // refused.
    auto whole = [&](const char* name) -> std::optional<uint64_t> {
      auto it = head.find(name);
      if (it == head.end() || !(it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)))
        return std::nullopt;
      return it->get<uint64_t>();
    };
    const std::optional<uint64_t> width = whole("width");
    if (!width) return failure("trace atlas width");
    const std::optional<uint64_t> height = whole("height");
    if (!height) return failure("trace atlas height");
    const uint64_t rest = bytes.size() - feed - 1;
    uint64_t need = 0;
    // The product is checked in 64 bits before it is compared, so a wrapped size cannot match
    // `rest`. The `UINT32_MAX` tests guard the narrowing casts in the upload.
    const bool overflows = __builtin_mul_overflow(*width, *height, &need) || __builtin_mul_overflow(need, 4, &need);
    if (*width > UINT32_MAX || *height > UINT32_MAX || overflows || rest != need)
      return failure("kineticTrace: trace atlas of " + std::to_string(rest) + " bytes for " + std::to_string(*width) +
                     "x" + std::to_string(*height));
    Result<Target> atlas = gpu.upload({static_cast<uint32_t>(*width), static_cast<uint32_t>(*height)},
                                      WGPUTextureFormat_RGBA8Unorm, bytes.subspan(feed + 1),
                                      "qvstudio.fx.kineticTrace.glyphs");
    if (!atlas.ok()) return atlas.error();
    atlas_texture_ = std::move(atlas->texture);
    atlas_view_ = std::move(atlas->view);
    return {};
  }

  std::span<const std::string_view> host_kinds() const override {
    static constexpr std::string_view kinds[] = {"traceAtlas"};
    return kinds;
  }
  std::vector<json> host_requests(const params::Get& params, Size, Size) const override {
    return {trace_atlas_request(params)};
  }
  // The index is ignored because this node asks for one kind of picture only.
  void use_host_picture(size_t, HostPicture picture) override {
    atlas_texture_ = std::move(picture.texture);
    atlas_view_ = std::move(picture.view);
  }

  bool stateful() const override { return true; }
  void reset() override { state_.reset(); }
  // Undoes the last saved step. The exchange consumes the snapshot, so a second call in a row
  // returns false, as does a call before any frames exist.
  Result<bool> take_back(Frame& frame) override {
    std::optional<StepValues> snapshot = std::exchange(state_.snapshot, std::nullopt);
    if (!snapshot || !frames_) return false;
    const PassContext c{queue_.get(), frame, programs_, buffers_, *frames_};
    QV_TRY(copy_step_state(c, false));
    state_.values = *snapshot;
    return true;
  }
  bool cold() const override { return state_.cold(frames_.has_value()); }
  bool cold_at(double time_s, const params::Get& params, bool keep_memory, bool repeat) const override {
    return state_.cold_at(frames_.has_value(), reset_fingerprint(params), keep_memory, repeat, time_s);
  }
  bool starts_over(double time_s, double previous_s, bool keep_memory) const override {
    return StepState::starts_over(time_s, previous_s, keep_memory);
  }

 private:
  wgpu::Queue queue_;
  Buffers buffers_;
  Programs programs_;
  std::optional<Frames> frames_;
  StepState state_;
  wgpu::Texture atlas_texture_;
  wgpu::TextureView atlas_view_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<KineticTrace>(gpu); }

}  // namespace qv::fx::kinetic_trace
