// Host frame layout: an image's data, bounds and row bytes, and the pure
// arithmetic the render action does on it (which windows it covers, where a
// window starts in a host buffer, row copies). A pixel is 16 bytes of float
// RGBA; y grows upward, so the row at y1 is the bottom row of a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/ofx_api.h"

namespace qvofx {

inline constexpr size_t kPixelBytes = 16;

struct FrameView {
  void* data = nullptr;
  OfxRectI bounds{};
  long row_bytes = 0;  // negative: rows run downward in memory
  // The pixel layout as the host named it, and its bytes a pixel (0 when
  // the host named an unknown one).
  std::string depth = kOfxBitDepthFloat;
  std::string components = kOfxImageComponentRGBA;
  size_t pixel_bytes = kPixelBytes;
};

// Bytes of one pixel of that OFX depth and component set; 0 for any other.
size_t pixel_bytes_of(const std::string& depth, const std::string& components);
// Sets the view's layout from the host's names.
void set_layout(FrameView& image, const std::string& depth, const std::string& components);

// The image has data, a known pixel size and rows at least as long as its bounds.
bool addressable(const FrameView& image);
// Also holds 32-bit float RGBA pixels.
bool renderable(const FrameView& image);

bool contains(const OfxRectI& bounds, const OfxRectI& window);

// The address of pixel (x, y), or null outside the bounds or without data.
float* pixel_at(const FrameView& image, int x, int y);

// A host GPU buffer slice of the window: the byte offset of its first
// pixel and the row bytes. False without an image or data, for an empty
// window, row bytes below the window's row or a window outside the bounds.
struct BufferSlice {
  uint64_t offset = 0;
  uint64_t row_bytes = 0;
};
bool buffer_slice(const FrameView* image, const OfxRectI& window, BufferSlice* slice);

// Copies the window from `source` into `output` row by row; rows without a
// source (or no source at all, or one of another pixel layout) become zeros.
// Does nothing when the output is missing, not addressable or does not
// contain the window.
void pass_rows(const FrameView* source, const FrameView* output, const OfxRectI& window);

// Copies the window's rows between an image and a packed buffer of
// 16 x width bytes a row, top row first. False when a row has no address.
bool rows_to_buffer(const FrameView& image, const OfxRectI& window, float* buffer);
bool buffer_to_rows(const float* buffer, const FrameView& image, const OfxRectI& window);

}  // namespace qvofx
