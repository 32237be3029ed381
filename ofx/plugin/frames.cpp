/*
 * Turns a host image's bounds, signed row bytes and pixel layout into addresses, and copies
 * windows of pixels through them. addressable and pixel_at rely on the pixel size that set_layout
 * stores, so the layout has to be set first when it differs from the default. pass_rows works in
 * the output's own layout, while buffer_slice and the packed buffer copies count 16 bytes a pixel
 * and so need float RGBA.
 */
#include "plugin/frames.h"

#include <cstring>

namespace qvofx {

size_t pixel_bytes_of(const std::string& depth, const std::string& components) {
  // An unknown name leaves its factor at 0, which makes the product 0. Half RGB, for example,
  // gives 2 x 3 = 6.
  size_t channel = 0, count = 0;
  if (depth == kOfxBitDepthByte) channel = 1;
  if (depth == kOfxBitDepthShort || depth == kOfxBitDepthHalf) channel = 2;
  if (depth == kOfxBitDepthFloat) channel = 4;
  if (components == kOfxImageComponentRGBA) count = 4;
  if (components == kOfxImageComponentRGB) count = 3;
  if (components == kOfxImageComponentAlpha) count = 1;
  return channel * count;
}

void set_layout(FrameView& image, const std::string& depth, const std::string& components) {
  image.depth = depth;
  image.components = components;
  image.pixel_bytes = pixel_bytes_of(depth, components);
}

bool addressable(const FrameView& image) {
  if (!image.data || image.pixel_bytes == 0 || image.bounds.x2 < image.bounds.x1) return false;
  const long row = static_cast<long>(image.pixel_bytes) * (image.bounds.x2 - image.bounds.x1);
  // The second test admits rows that run downward: ten float RGBA pixels need 160 bytes, and row
  // bytes of 160 or -160 both pass.
  return image.row_bytes >= row || -image.row_bytes >= row;
}

bool renderable(const FrameView& image) {
  return image.depth == kOfxBitDepthFloat && image.components == kOfxImageComponentRGBA && addressable(image);
}

bool contains(const OfxRectI& b, const OfxRectI& w) {
  return w.x1 >= b.x1 && w.y1 >= b.y1 && w.x2 <= b.x2 && w.y2 <= b.y2;
}

float* pixel_at(const FrameView& image, int x, int y) {
  if (!addressable(image)) return nullptr;
  const OfxRectI& b = image.bounds;
  if (x < b.x1 || x >= b.x2 || y < b.y1 || y >= b.y2) return nullptr;
  auto* base = static_cast<unsigned char*>(image.data);
  // `data` points at the row of y1. The signed casts keep negative row bytes working: with y1 = 1
  // and -160 bytes a row, y = 3 lies 320 bytes before `data`.
  return reinterpret_cast<float*>(base + static_cast<ptrdiff_t>(y - b.y1) * image.row_bytes +
                                  static_cast<ptrdiff_t>(x - b.x1) * static_cast<ptrdiff_t>(image.pixel_bytes));
}

bool buffer_slice(const FrameView* image, const OfxRectI& w, BufferSlice* slice) {
  const int width = w.x2 - w.x1;
  if (!image || w.y1 >= w.y2 || width <= 0 || !image->data) return false;
  // The comparison is signed, so negative row bytes are refused here, before the cast to unsigned
  // below.
  if (image->row_bytes < static_cast<long>(kPixelBytes) * width) return false;
  if (!contains(image->bounds, w)) return false;
  const uint64_t rb = static_cast<uint64_t>(image->row_bytes);
  // With bounds starting at (0, 0), 1600 row bytes and a window starting at (2, 3), the offset is
  // 3 x 1600 + 2 x 16 = 4832.
  slice->offset = rb * static_cast<uint64_t>(w.y1 - image->bounds.y1) +
                  static_cast<uint64_t>(w.x1 - image->bounds.x1) * kPixelBytes;
  slice->row_bytes = rb;
  return true;
}

void pass_rows(const FrameView* source, const FrameView* output, const OfxRectI& w) {
  if (!output || !addressable(*output) || !contains(output->bounds, w) || w.x2 <= w.x1) return;
  const size_t row = output->pixel_bytes * static_cast<size_t>(w.x2 - w.x1);
  // Rows are copied as raw bytes without conversion, so both layouts must match.
  const bool from = source && contains(source->bounds, w) && source->depth == output->depth &&
                    source->components == output->components;
  for (int y = w.y1; y < w.y2; ++y) {
    float* to = pixel_at(*output, w.x1, y);
    if (!to) continue;
    const float* in = from ? pixel_at(*source, w.x1, y) : nullptr;
    if (in) {
      // memmove allows the source and output to share memory.
      std::memmove(to, in, row);
    } else {
      std::memset(to, 0, row);
    }
  }
}

// Only the first pixel of each row is looked up, so the window must lie within the image's width,
// and the buffer must hold 4 x width x height floats.
bool rows_to_buffer(const FrameView& image, const OfxRectI& w, float* buffer) {
  const size_t width = static_cast<size_t>(w.x2 - w.x1);
  const int height = w.y2 - w.y1;
  for (int r = 0; r < height; ++r) {
    // Row 0 of the buffer is the window's top row: for y from 0 to 4 it reads y = 3, and the last
    // row reads y = 0.
    const float* in = pixel_at(image, w.x1, w.y2 - 1 - r);
    if (!in) return false;
    std::memcpy(buffer + static_cast<size_t>(r) * width * 4, in, width * kPixelBytes);
  }
  return true;
}

bool buffer_to_rows(const float* buffer, const FrameView& image, const OfxRectI& w) {
  const size_t width = static_cast<size_t>(w.x2 - w.x1);
  const int height = w.y2 - w.y1;
  // Unlike rows_to_buffer, a row without an address does not stop the copy; the remaining rows are
  // still written and the result reports the gap.
  bool all = true;
  for (int r = 0; r < height; ++r) {
    float* to = pixel_at(image, w.x1, w.y2 - 1 - r);
    if (!to) {
      all = false;
      continue;
    }
    std::memcpy(to, buffer + static_cast<size_t>(r) * width * 4, width * kPixelBytes);
  }
  return all;
}

}  // namespace qvofx
