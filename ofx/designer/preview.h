// Preview helpers of the Designer: the three quality tiers, choosing a
// captured frame for a page time, resizing, display bytes, rendering one
// frame through an engine, the previous-frame rule, the render scale put
// into a stack and the sample picture. Pure functions and small classes;
// `DesignerRenderer` and `PreviewHistory` belong to the render queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct QvEngine;

namespace qvdesigner {

// One captured frame. Rows top first, 4 channels a pixel; either buffer may
// be empty.
struct PreviewFrame {
  double offset_seconds = 0;  // after the first captured frame
  double time_seconds = 0;    // the frame's own clip time, handed to the engine
  std::vector<uint8_t> rgba8;
  std::vector<float> rgba32f;
};

// Whether the frame holds a whole picture of w x h.
bool frame_usable(const PreviewFrame& frame, uint32_t w, uint32_t h);

enum Tier { kFast = 0, kStandard = 1, kHd = 2 };

struct QualityTier {
  uint32_t w = 0, h = 0;
  double render_scale = 1;
  float jpeg_q = 0.92f;
  std::vector<std::vector<uint8_t>> scaled_frames;  // per frame, when the size differs from the frames'
  std::vector<std::string> before_jpeg_cache;        // per frame
};

// The tiers for `frames` frames of w x h from a source `source_w` wide.
// Fast keeps at most 240,000 pixels and 640 a side, standard 540,000 and
// 960, hd the frames' size; neither is larger than the frames.
std::vector<QualityTier> size_tiers(uint32_t w, uint32_t h, uint32_t source_w, size_t frames);

// The tier a page's quality word asks for ("fast", "hd", anything else standard).
int tier_of(std::string_view quality);

// The frame shown for page time `time` when the request starts at
// `request_time` and page times wrap over `clip_span` seconds.
size_t frame_for_time(const std::vector<PreviewFrame>& frames, double clip_span, double time, double request_time);

// Bilinear resize with pixel-centre alignment and 8-bit weights, 4 channels
// a pixel. Nothing happens when a size is 0 or a pointer is missing.
void downscale_rgba(const float* src, uint32_t sw, uint32_t sh, float* dst, uint32_t dw, uint32_t dh);
void downscale_rgba(const uint8_t* src, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw, uint32_t dh);

// A frame handed to a render: exactly one of the pointers is set; they point
// at memory owned by the caller.
struct DesignerInput {
  uint32_t width = 0, height = 0;
  const uint8_t* rgba8 = nullptr;
  const float* rgba32f = nullptr;
};

// The display byte of a linear value's 4096 steps (sRGB transfer).
uint8_t display_byte(size_t step);

class DesignerRenderer {
 public:
  // Renders `input` at `seconds` into `out` (w x h x 4 bytes); 0, or the
  // engine's failure code.
  int32_t render(QvEngine* engine, const DesignerInput& input, double seconds, int transfer,
                 std::vector<uint8_t>& out);
  // Float or 8-bit pixels to display bytes: colour through the sRGB table
  // when `transfer` is not 0, alpha and transfer 0 by 255.
  static void display_bytes(const DesignerInput& input, int transfer, std::vector<uint8_t>& out);

  std::vector<uint8_t>& before() { return before_; }

 private:
  std::vector<float> expanded_;
  std::vector<float> rendered_;
  std::vector<uint8_t> before_;
};

// Whether a render of the frame at `a` wants the frame at `b` rendered first
// (only stacks holding the VHS effect, frames at most 0.05005 s apart, and
// not when that frame was the last one rendered with this stack).
class PreviewHistory {
 public:
  bool needs_previous(const std::string& stack, double a, double b);

 private:
  std::string stack_;
  double last_ = -1;
};

// The stack with "doc" "renderScale" set to `scale` (clamped to 0.05..1, 1
// when not finite, printed "%.6g"); an empty stack becomes the default ascii
// stack; a stack without a "doc" object is returned unchanged.
std::string inject_render_scale(std::string_view stack, double scale);

// The 1280 x 720 sample picture shown when nothing was captured.
void build_fallback_preview_frame(uint32_t& width, uint32_t& height, std::vector<uint8_t>& bytes);

}  // namespace qvdesigner
