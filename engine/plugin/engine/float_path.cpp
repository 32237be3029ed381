// Host float frames: the plain frame, the still walk and the clip walk of
// stacks that carry history (kinetic trace).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/engine/engine.h"
#include "plugin/stack/stack.h"
#include "plugin/units/units.h"
#include "render/gpu/readback.h"

namespace qv {
namespace {

Error failure(std::string text) { return make_error(ErrorKind::invalid, std::move(text)); }

// Steps run at 30 a second, so t = 0.5 gives 15 and t = 0.01 rounds to 0. A stack that does not
// walk gives 0, as does a zero, negative or NaN time, because the test is written as !(t > 0).
uint64_t walk_length(const std::vector<Step>& steps, double t) {
  if (!stack_walks(steps) || !(t > 0)) return 0;
  double n = std::round(t * 30.0);
  // The literal rounds to 2^64 as a double, and casting a value that large to uint64_t is
  // undefined. Saturating instead leaves a count the caller can compare with max_walk_steps.
  if (n >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(n);
}

// Effects whose GPU history a held walk does not carry.
bool keeps_own_history(std::string_view id) {
  // clip_walk_into restarts its walk on every call while one of these is enabled in the stack.
  static constexpr std::string_view ids[] = {"ascii",         "thermal",      "lightPlay",      "driftLines",
                                              "sparkField",    "particleBrush", "brandGenerator2"};
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// True means the result fits; on false, out holds the wrapped value and must not be used.
bool checked_mul(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool checked_add(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

}  // namespace

// Tries once more if the GPU was lost during the first attempt. Any other error goes straight
// back, and the second result is final even if the device is lost again.
Result<void> Engine::render_rgba32f_fmt(const FloatRequest& request) {
  Result<void> first = render_rgba32f_once(request);
  if (first.ok() || !gpu_->is_lost()) return first;
  QV_TRY(ensure_gpu_alive());
  return render_rgba32f_once(request);
}

// Held walks continue only while this text stays equal, so a change of size, fps, transfer, row
// order, document or steps starts a new walk. The time is left out on purpose: a later frame of
// the same clip must still match.
std::string Engine::walk_signature(const FloatRequest& r) const {
  return "f32 " + std::to_string(r.width) + " " + std::to_string(r.height) + " " + shortest(r.fps) + " " +
         std::to_string(r.frame.transfer.code()) + " " + (r.frame.bottom_first ? "1" : "0") + " " + doc_.text() +
         " " + walk_steps_text(steps_);
}

Result<void> Engine::render_rgba32f_once(const FloatRequest& r) {
  const uint64_t w = r.width, h = r.height;
  if (w == 0 || h == 0) return failure("the picture is smaller than its size");
  if (r.frame.out_stride < 4 * w || r.frame.in_stride < 4 * w) return failure("row stride is smaller than width * 4");
  uint64_t in_span = 0, out_span = 0, t = 0;
  // Strides count floats, and the last row needs no padding after it. With w = 2, h = 3 and a
  // stride of 10, the span is 10 * 2 + 8 = 28 floats.
  if (!checked_mul(r.frame.in_stride, h - 1, t) || !checked_add(t, 4 * w, in_span)) return failure("input slice overflows");
  if (!checked_mul(r.frame.out_stride, h - 1, t) || !checked_add(t, 4 * w, out_span))
    return failure("output slice overflows");
  if (r.input.size() < in_span || r.output.size() < out_span)
    return failure("input or output slice is smaller than frame dimensions");
  uint64_t floats = 0, bytes = 0;
  if (!checked_mul(4 * w, h, floats)) return failure("frame float count overflows");
  if (!checked_mul(floats, 4, bytes)) return failure("frame byte count overflows");
  // From this width on, 4 * w no longer fits the 32-bit row stride passed to the GPU.
  if (w >= (uint64_t{1} << 30)) return failure("row stride overflows u32");
  if (floats >= (uint64_t{1} << 32)) return failure("frame element count exceeds u32 index range");
  // The device must be alive before its storage limit is asked for below.
  QV_TRY(ensure_gpu_alive());
  QV_TRY(check_picture_size({r.width, r.height}));
  if (bytes > storage_binding_limit(*gpu_))
    return failure("frame buffer (" + std::to_string(bytes) + " bytes) exceeds GPU storage buffer limit");
  reset_counters();
  if (bytes == 0) return failure("empty frame buffer");

  const Size size{r.width, r.height};
  FrameBuffers buffers = prepare_frame_buffers(*gpu_, buffers_, bytes);
  QV_TRY(write_mapped_rows(*gpu_, buffers.host_rows, r.input, r.frame.in_stride, 4 * w, h));
  if (r.frame.transfer.mode != Transfer::hdr)
    ensure_target(view_target_, *gpu_, size, WGPUTextureFormat_RGBA32Float, "plugin.view");

  IoParams read;
  read.width = r.width;
  read.height = r.height;
  read.stride_u32 = static_cast<double>(4 * w);
  read.base_u32 = 0;
  read.transfer = r.frame.transfer.code();
  read.flip = r.frame.bottom_first ? 1 : 0;
  const bool enabled = std::any_of(steps_.begin(), steps_.end(), [](const Step& s) { return s.enabled; });
  // With no enabled step the document's light is applied while reading, negative values counting
  // as 0. The write parameters copy everything else but keep light at 1, so it is not applied
  // again on the way out.
  read.light = enabled ? 1.0 : std::max(doc_.light, 0.0);
  read.format_flags = r.channel_order;
  IoParams write = read;
  write.light = 1;

  // Taken out of the map before the walk can fail. Any error return from here on drops the held
  // walk, so a half-advanced one is never resumed; clip_walk_into puts it back at its end.
  auto held = walks_.extract(slot_);
  const uint64_t n = walk_length(steps_, r.seconds);
  if (n > max_walk_steps)
    return failure("a walk of " + std::to_string(n) + " steps is longer than " + std::to_string(max_walk_steps));
  std::mutex& submit = shared_->submit;
  units::LastLeg leg = last_leg(size, r.seconds, r.frame.transfer, buffers.output(), write);

  if (n == 0) {
    start_fresh();
    QV_TRY(units::one_shot_frame_unit(*gpu_, submit, *io_, pool_, buffers, read, leg));
    gpu_->done();
  } else if (!r.fetch) {
    // Without a fetch callback each step sees the same picture, and the walk starts from step 0 on
    // every call: a render at 10 seconds draws 300 steps.
    start_fresh();
    Target still = gpu_->target(size, "plugin.still.picture");
    QV_TRY(units::picture_read_unit(*gpu_, submit, *io_, buffers, buffers.source(), still, read));
    gpu_->done();
    units::WalkDraw draw = [&](Frame& frame, const Target& picture, double time_s) -> Result<size_t> {
      return draw_steps_and_composite(walk_input(frame, time_s, size), FramePicture{picture, std::nullopt});
    };
    for (uint64_t i = 0; i < n; ++i) {
      QV_TRY(units::float_walk_step_unit(*gpu_, submit, pool_, still, i, draw));
      gpu_->done();
    }
    walked_steps_ = n;
    QV_TRY(units::float_final_unit(*gpu_, submit, pool_, buffers, still, leg));
    gpu_->done();
  } else {
    std::optional<Walk> walk;
    if (!held.empty()) walk = std::move(held.mapped());
    QV_TRY(clip_walk_into(r, buffers, read, leg, n, walk));
  }

  // Straight from the mapped buffer into the host's rows.
  return read_mapped(*gpu_, buffers.readback, 0, bytes, [&](std::span<const std::byte> pixels) {
    const float* src = reinterpret_cast<const float*>(pixels.data());
    if (r.frame.out_stride == 4 * w) {
      std::memcpy(r.output.data(), src, static_cast<size_t>(bytes));
    } else {
      // Rows go one at a time, 4 * w floats or 16 * w bytes each, leaving the host's padding
      // untouched.
      for (uint64_t row = 0; row < h; ++row)
        std::memcpy(r.output.data() + row * r.frame.out_stride, src + row * 4 * w, static_cast<size_t>(16 * w));
    }
  });
}

// Brings the slot's walk up to n steps, then draws the requested frame. A held walk at 30 steps
// asked for 31 draws one step; without a usable one, all 31 are drawn.
Result<void> Engine::clip_walk_into(const FloatRequest& r, const FrameBuffers& buffers, const IoParams& read,
                                    const units::LastLeg& leg, uint64_t n, std::optional<Walk>& walk) {
  const Size size{r.width, r.height};
  std::mutex& submit = shared_->submit;
  bool keep = true;
  for (const Step& s : steps_)
    if (s.enabled && s.id != "kineticTrace" && keeps_own_history(s.id)) keep = false;
  std::string signature = walk_signature(r);
  if (walk && (!keep || walk->signature != signature)) walk.reset();
  // The last call ended with a final leg on top of the walk, which has to be taken back before
  // further steps. A failed unit fails the render; a take-back that reports no success only costs
  // a restart.
  if (walk && walk->drawn) {
    std::vector<units::WalkingStep> walking;
    for (Step& s : steps_) walking.push_back({s.enabled, s.id, &s.params, s.node.get()});
    units::TakeBack back = units::take_back_unit(*gpu_, submit, walking);
    if (!back.ok()) return back.error();
    gpu_->done();
    if (back->ok() && **back)
      walk->drawn = false;
    else
      walk.reset();
  }
  // Steps cannot be undone, so going back in time restarts: 30 held and 15 wanted begins again at
  // 0. An equal count stays and skips the step loop.
  if (walk && walk->steps > n) walk.reset();
  if (!walk) {
    start_fresh();
    restarted_ = true;
    walk = Walk{signature, {}, 0, false};
  }

  // The host's picture gets its own target first, because frames fetched below overwrite the same
  // host_rows buffer.
  Target current = gpu_->target(size, "plugin.clip.current");
  QV_TRY(units::picture_read_unit(*gpu_, submit, *io_, buffers, buffers.source(), current, read));
  gpu_->done();
  const uint64_t c = clip_frame_index(r.seconds, r.fps);
  store_clip_frame(walk->frames, c, current);
  // Bound the held list: walk steps only move forward, so frames before the
  // next step's frame cannot be asked for again; the current frame stays.
  const uint64_t next = clip_frame_index(units::walk_step_time(walk->steps), r.fps);
  // With next = 12 and c = 20, frames 5 and 11 go while 12 and 20 stay.
  std::erase_if(walk->frames, [&](const auto& f) { return f.first < next && f.first != c; });
  while (walk->frames.size() > max_held_frames) walk->frames.erase(walk->frames.begin());

  units::WalkDraw draw = [&](Frame& frame, const Target& picture, double time_s) -> Result<size_t> {
    return draw_steps_and_composite(walk_input(frame, time_s, size), FramePicture{picture, std::nullopt});
  };
  for (uint64_t j = walk->steps; j < n; ++j) {
    // Several steps can fall on one clip frame when fps is below 30, so a held frame may serve
    // more than one step without another fetch.
    const uint64_t g = clip_frame_index(units::walk_step_time(j), r.fps);
    auto found = std::find_if(walk->frames.begin(), walk->frames.end(), [g](const auto& f) { return f.first == g; });
    Target picture;
    if (found != walk->frames.end()) {
      picture = found->second;
    } else {
      // Sized for tightly packed rows and zeroed, so nothing from an earlier fetch remains.
      scratch_.assign(static_cast<size_t>(4 * uint64_t{r.width} * r.height), 0.0f);
      if (auto got = r.fetch(g, scratch_); !got.ok())
        return failure("the clip's frame " + std::to_string(g) + ": " + got.message());
      QV_TRY(write_mapped_rows(*gpu_, buffers.host_rows, scratch_, 4 * uint64_t{r.width}, 4 * uint64_t{r.width},
                               r.height));
      picture = gpu_->target(size, "plugin.clip.fetched");
      QV_TRY(units::picture_read_unit(*gpu_, submit, *io_, buffers, buffers.source(), picture, read));
      gpu_->done();
      ++fetched_frames_;
      // Evicts and inserts at the front, because the final leg below draws from the back entry.
      if (walk->frames.size() >= 2) walk->frames.erase(walk->frames.begin());
      walk->frames.insert(walk->frames.begin(), {g, picture});
    }
    QV_TRY(units::float_walk_step_unit(*gpu_, submit, pool_, picture, j, draw));
    gpu_->done();
    // Counted after the step succeeds, so steps is also the index of the next one to draw.
    walk->steps = j + 1;
    ++walked_steps_;
  }
  QV_TRY(units::float_final_unit(*gpu_, submit, pool_, buffers, walk->frames.back().second, leg));
  gpu_->done();
  walk->drawn = true;
  // Reached only when every unit succeeded; otherwise the next call for this slot finds no walk
  // and starts over.
  if (keep) walks_[slot_] = std::move(*walk);
  return {};
}

}  // namespace qv
