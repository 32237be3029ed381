/*
 * Chooses how far apart captured frames lie and copies host images into small preview frames.
 * Neither function keeps state of its own; what the frames share is the request, whose size the
 * first accepted one fixes. A frame joins the list only after it has been copied in full, so a
 * refusal leaves the request as it was.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plugin/designer_bridge.h"

namespace qvofx {
namespace {

long round_half_away(double v) { return std::lround(v); }

}  // namespace

double preview_stride(double fps, const std::string& stack) {
  // A plain text search, not a JSON parse, so it matches only the compact form without spaces
  // around the colon.
  const bool dense = stack.find("\"steps\":[]") != std::string::npos || stack.find("\"id\":\"vhs\"") != std::string::npos;
  const double factor = dense ? 1 / 29.97 : 1 / 10.0;
  const double stride = static_cast<double>(round_half_away(fps * factor));
  return std::isfinite(stride) && stride >= 1 ? stride : 1;
}

bool append_frame(qvdesigner::DesignerOpenRequest& request, const void* pixels, long row_bytes, int width,
                  int height, double render_scale, double clip_time, double offset) {
  // The absolute value lets rows run downward with a negative step.
  if (width < 1 || height < 1 || !pixels || row_bytes % 4 != 0 ||
      std::labs(row_bytes) < static_cast<long>(width) * 16) {
    return false;
  }
  const double area = static_cast<double>(width) * height;
  // The smallest limit wins. For 3840 x 2160 the area allows 0.425 and the side 0.417, giving 1600
  // x 900; the 1.0 prevents enlarging.
  const double s = std::min({std::sqrt(1500000.0 / area), 1600.0 / std::max(width, height), 1.0});
  const uint32_t pw = static_cast<uint32_t>(std::max(1L, round_half_away(width * s)));
  const uint32_t ph = static_cast<uint32_t>(std::max(1L, round_half_away(height * s)));
  if (request.frames.empty()) {
    const double r = render_scale > 0 && render_scale < 1 ? render_scale : 1;
    request.source_width = static_cast<uint32_t>(round_half_away(width / r));
    request.source_height = static_cast<uint32_t>(round_half_away(height / r));
    request.preview_width = pw;
    request.preview_height = ph;
  } else if (pw != request.preview_width || ph != request.preview_height) {
    return false;
  }
  qvdesigner::PreviewFrame frame;
  frame.offset_seconds = offset;
  frame.time_seconds = clip_time;
  frame.rgba32f.resize(static_cast<size_t>(pw) * ph * 4);
  const auto* base = static_cast<const unsigned char*>(pixels);
  for (uint32_t j = 0; j < ph; ++j) {
    // Samples at pixel centres and flips the order: from 2160 rows to 900, output row 0 reads
    // input row 2158.
    const long row = height - 1 - static_cast<long>(std::floor((j + 0.5) * height / ph));
    const float* in = reinterpret_cast<const float*>(base + row * row_bytes);
    float* out = frame.rgba32f.data() + static_cast<size_t>(j) * pw * 4;
    for (uint32_t i = 0; i < pw; ++i) {
      const long col = static_cast<long>(std::floor((i + 0.5) * width / pw));
      std::memcpy(out + i * 4, in + col * 4, 16);
    }
  }
  request.frames.push_back(std::move(frame));
  return true;
}

}  // namespace qvofx
