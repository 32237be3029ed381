// Host pictures: pictures drawn on the CPU (word and glyph atlases, letter
// masks, overlays, mattes) that effects ask for by name, handed over as byte
// messages and uploaded here as textures.
//
// Message: one JSON head line, a line feed (byte 10), then the payload.
// Head members:
//   "width", "height"  texels; non-negative JSON integers without fraction or
//                      exponent, below 2^32
//   "layers", "mips"   non-negative integers; missing, non-integer or 0 is 1
//   "format"           "rgba8unorm" (default), "r8unorm", "rgba16float",
//                      "rgba32float"
//   "array"            true: a 2D array view even with one layer
//   "head"             any value, kept for the effect (`num`)
//   "kind"             the picture's name, only used in messages
//   "payload"          "buffer" marks a buffer part (then "size" is its length)
// Payload: level 0 first, then each smaller level; within a level each layer,
// rows top to bottom, tightly packed; level j is max(width >> j, 1) x
// max(height >> j, 1).
//
// A message is validated in full (head, format, sizes, length) before any GPU
// object is made; sizes are computed in checked 64-bit arithmetic, so a head
// whose size does not fit is refused. Pictures are made on the thread that
// records the frame; `Held` belongs to one effect instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/gpu/gpu.h"
#include "render/webgpu/handle.h"

namespace qv {

struct HostPicture {
  wgpu::Texture texture;
  wgpu::TextureView view;  // 2D array when asked for or with several layers
  nlohmann::json head;     // the head's "head" member; null when absent
  Size size;
  WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
  uint32_t layers = 1;
  uint32_t mips = 1;

  // Validates and uploads a message (texture "qvstudio.hostPicture"). The
  // upload runs inside the context's error scopes: a GPU error fails the call.
  static Result<HostPicture> from_bytes(Gpu& gpu, std::span<const std::byte> message);

  // Wraps an existing texture: makes its view (2D array when `array` or
  // layers > 1) and stores layers and mips as at least 1.
  static HostPicture from_texture(wgpu::Texture texture, Size size, uint32_t layers, uint32_t mips,
                                  WGPUTextureFormat format, bool array, nlohmann::json head);

  // head[key] when it is a JSON number, else the fallback.
  double num(std::string_view key, double fallback) const;

  // A target sharing the texture and view.
  Target target() const;
};

// One received item. The engine hands effects pictures only.
using Hosted = std::variant<HostPicture, wgpu::Buffer>;

// What an effect received, by request index.
struct Held {
  std::vector<std::optional<Hosted>> items;

  // Grows the table to index + 1 when needed (new entries empty) and
  // replaces the entry at `index`, dropping what was there.
  void put(size_t index, Hosted item);
  // Empties the entries holding a picture whose head has "borrowed": true.
  void drop_borrowed();
};

// Empties `held`'s borrowed pictures when it goes out of scope, a fault
// included.
struct DropBorrowedAtEnd {
  Held& held;
  ~DropBorrowedAtEnd() { held.drop_borrowed(); }
};

namespace host {

struct Shape {
  Size size;
  uint32_t layers = 1;
  uint32_t mips = 1;
  WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
};

// True when the head (up to the first line feed, or the whole message without
// one) is JSON with "payload" equal to "buffer".
bool is_buffer_part(std::span<const std::byte> message);

Result<Shape> shape(const nlohmann::json& head);

// The payload length a head asks for.
Result<uint64_t> byte_len(const nlohmann::json& head);

// Bytes per texel of the four picture formats; 0 for any other format.
uint32_t texel_size(WGPUTextureFormat format);

// width x height x layers x bytes per texel, or nothing when it does not fit
// in 64 bits. Also for other CPU-made pictures such as glyph atlases.
std::optional<uint64_t> checked_bytes(uint64_t width, uint64_t height, uint64_t layers, uint64_t texel_bytes);

// The most mip levels a texture of this size can have.
uint32_t max_mips(Size size);

}  // namespace host

}  // namespace qv
