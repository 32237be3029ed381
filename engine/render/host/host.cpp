/*
 * Turns one message into a texture in two stages. The CPU stage splits off the head, parses it,
 * works out the payload length it implies and compares that with the bytes received. The GPU stage
 * creates the texture and copies the payload level by level. Both stages take level sizes from the
 * same shape with the same clamping to 1, so the upload offset ends exactly at the payload's end.
 * Read head members through the small lookup helpers, which turn a missing member or a head that
 * is no object into a null pointer.
 */
#include "render/host/host.h"

#include <algorithm>
#include <bit>
#include <string>

#include "base/json_read.h"

namespace qv {

namespace {

// Only the first line feed separates, so the payload may contain byte 10 freely, but the head must
// be JSON on a single line.
constexpr std::byte line_feed{10};

// Both parts are views into the message, which must outlive them.
struct Split {
  std::string_view head;
  std::span<const std::byte> payload;
};

std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<Split> split(std::span<const std::byte> message) {
  auto lf = std::find(message.begin(), message.end(), line_feed);
  // A missing separator differs from an empty payload: the first gives nothing, the second a Split
  // with zero payload bytes.
  if (lf == message.end()) return std::nullopt;
  size_t at = static_cast<size_t>(lf - message.begin());
  return Split{as_text(message.first(at)), message.subspan(at + 1)};
}

// The pointer leads into `head` and lasts only as long as it. A member that is present but JSON
// null gives a valid pointer to a null value.
const nlohmann::json* member(const nlohmann::json& head, const char* name) {
  if (!head.is_object()) return nullptr;
  auto it = head.find(name);
  return it == head.end() ? nullptr : &*it;
}

// A non-negative JSON integer (a number written with a fraction or exponent
// is parsed as a float and does not count).
std::optional<uint64_t> whole(const nlohmann::json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  // A signed value can still be non-negative: the parser stores 4 as unsigned, but a head built in
  // C++ from an int holds it as signed.
  int64_t i = v->get<int64_t>();
  if (i < 0) return std::nullopt;
  return static_cast<uint64_t>(i);
}

Result<uint32_t> side(const nlohmann::json& head, const char* name) {
  auto v = whole(member(head, name));
  // The range is checked before narrowing: 4294967300 cast to 32 bits would pass as a width of 4.
  if (!v || *v > UINT32_MAX) return make_error(ErrorKind::invalid, std::string("host picture ") + name);
  return static_cast<uint32_t>(*v);
}

// "layers" and "mips": anything but a positive integer counts as 1.
Result<uint32_t> count(const nlohmann::json& head, const char* name) {
  auto v = whole(member(head, name));
  if (!v || *v == 0) return 1u;
  if (*v > UINT32_MAX) return make_error(ErrorKind::invalid, std::string("host picture ") + name);
  return static_cast<uint32_t>(*v);
}

std::string kind_text(const nlohmann::json& head) {
  const nlohmann::json* kind = member(head, "kind");
  // dump keeps the JSON quotes, so a text kind appears quoted in messages.
  return kind ? kind->dump() : "null";
}

std::string dims(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

}  // namespace

namespace host {

uint32_t texel_size(WGPUTextureFormat format) {
  switch (format) {
    case WGPUTextureFormat_RGBA8Unorm: return 4;
    case WGPUTextureFormat_R8Unorm: return 1;
    case WGPUTextureFormat_RGBA16Float: return 8;
    case WGPUTextureFormat_RGBA32Float: return 16;
    default: return 0;
  }
}

std::optional<uint64_t> checked_bytes(uint64_t width, uint64_t height, uint64_t layers, uint64_t texel_bytes) {
  uint64_t n = 0;
  // Each product is checked before the next factor is applied. Two 32-bit sides fit in 64 bits on
  // their own, so for them an overflow comes from the layers or the texel size.
  if (__builtin_mul_overflow(width, height, &n) || __builtin_mul_overflow(n, layers, &n) ||
      __builtin_mul_overflow(n, texel_bytes, &n))
    return std::nullopt;
  return n;
}

uint32_t max_mips(Size size) {
  // The floor of 1 gives an empty size one level. For 8 x 4 the bit width of 8 is 4: levels of
  // length 8, 4, 2 and 1.
  uint32_t longest = std::max({size.width, size.height, 1u});
  return static_cast<uint32_t>(std::bit_width(longest));
}

bool is_buffer_part(std::span<const std::byte> message) {
  auto parts = split(message);
  std::string_view head_text = parts ? parts->head : as_text(message);
  auto head = read_json(head_text);
  // An unreadable head is simply not a buffer; from_bytes goes on to parse it again and reports
  // the error.
  if (!head.ok()) return false;
  const nlohmann::json* payload = member(*head, "payload");
  return payload && *payload == "buffer";
}

Result<Shape> shape(const nlohmann::json& head) {
  Shape s;
  // Members are checked in a fixed order and the first bad one decides the error.
  auto width = side(head, "width");
  if (!width) return width.error();
  auto height = side(head, "height");
  if (!height) return height.error();
  s.size = {*width, *height};
  auto layers = count(head, "layers");
  if (!layers) return layers.error();
  auto mips = count(head, "mips");
  if (!mips) return mips.error();
  s.layers = *layers;
  s.mips = *mips;
  const nlohmann::json* format = member(head, "format");
  // A format that is not text is ignored and leaves the default; only an unknown name is an error.
  if (format && format->is_string()) {
    const std::string& name = format->get_ref<const std::string&>();
    if (name == "rgba8unorm")
      s.format = WGPUTextureFormat_RGBA8Unorm;
    else if (name == "r8unorm")
      s.format = WGPUTextureFormat_R8Unorm;
    else if (name == "rgba16float")
      s.format = WGPUTextureFormat_RGBA16Float;
    else if (name == "rgba32float")
      s.format = WGPUTextureFormat_RGBA32Float;
    else
      return make_error(ErrorKind::invalid, "host picture format " + format->dump());
  }
  return s;
}

Result<uint64_t> byte_len(const nlohmann::json& head) {
  const nlohmann::json* payload = member(head, "payload");
  // A buffer head is answered before `shape` runs, as it needs no width or height.
  if (payload && *payload == "buffer") {
    auto size = whole(member(head, "size"));
    if (!size) return make_error(ErrorKind::invalid, "host buffer size");
    return *size;
  }
  auto s = shape(head);
  if (!s) return s.error();
  uint32_t bpp = texel_size(s->format);
  if (bpp == 0) return make_error(ErrorKind::invalid, "host picture: a compressed format");

  auto overflow = [&] {
    return make_error(ErrorKind::invalid, "host picture " + kind_text(head) + ": size overflows (" + dims(s->size) +
                                              ", " + std::to_string(s->layers) + " layers, " +
                                              std::to_string(s->mips) + " mips)");
  };
  uint64_t total = 0;
  uint64_t w = s->size.width;
  uint64_t h = s->size.height;
  uint32_t level = 0;
  // Levels down to 1 x 1 one by one; every level after that is 1 x 1.
  for (; level < s->mips && (level == 0 || (w >> level) > 1 || (h >> level) > 1); ++level) {
    auto bytes = checked_bytes(std::max<uint64_t>(w >> level, 1), std::max<uint64_t>(h >> level, 1), s->layers, bpp);
    if (!bytes || __builtin_add_overflow(total, *bytes, &total)) return overflow();
  }
  // The remaining levels are counted as one row of texels, so a mip count near 2^32 costs one
  // multiplication. When the loop covered every level this adds 0.
  auto rest = checked_bytes(s->mips - level, 1, s->layers, bpp);
  if (!rest || __builtin_add_overflow(total, *rest, &total)) return overflow();
  return total;
}

}  // namespace host

Result<HostPicture> HostPicture::from_bytes(Gpu& gpu, std::span<const std::byte> message) {
  // Asked first, so a buffer part gets this error and not a complaint about its length.
  if (host::is_buffer_part(message)) return make_error(ErrorKind::invalid, "host picture: this part is a buffer");
  auto parts = split(message);
  if (!parts) return make_error(ErrorKind::invalid, "host picture: no head");
  auto read = read_json(parts->head);
  if (!read.ok()) return make_error(read.error().kind, "host picture head: " + read.message());
  nlohmann::json head = std::move(*read);
  auto expected = host::byte_len(head);
  if (!expected) return expected.error();
  if (parts->payload.size() != *expected)
    return make_error(ErrorKind::invalid, "host picture " + kind_text(head) + ": " +
                                              std::to_string(parts->payload.size()) + " bytes, " +
                                              std::to_string(*expected) + " expected");
  auto s = host::shape(head);
  if (!s) return s.error();
  // This also keeps `level` below 32 in the upload loop, where a larger shift of a 32-bit side
  // would be undefined.
  if (s->mips > host::max_mips(s->size))
    return make_error(ErrorKind::invalid, "host picture " + kind_text(head) + ": mips (" + std::to_string(s->mips) +
                                              ") above " + std::to_string(host::max_mips(s->size)) + " for " +
                                              dims(s->size));
  const nlohmann::json* array = member(head, "array");
  // Only the JSON boolean true counts; 1 or "true" does not.
  bool as_array = array && *array == true;
  const nlohmann::json* kept = member(head, "head");
  nlohmann::json picture_head = kept ? *kept : nlohmann::json();

  // WebGPU reports a failed creation or write through error scopes, not return values, so texture,
  // writes and view are all made in here.
  return gpu.scoped([&]() -> Result<HostPicture> {
    WGPUTextureDescriptor desc{};
    desc.label = wgpu_text("qvstudio.hostPicture");
    // The queue writes need CopyDst; TextureBinding lets shaders read the picture.
    desc.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {s->size.width, s->size.height, s->layers};
    desc.format = s->format;
    desc.mipLevelCount = s->mips;
    desc.sampleCount = 1;
    wgpu::Texture texture = wgpu::Texture::adopt(wgpuDeviceCreateTexture(gpu.device(), &desc));

    uint32_t bpp = host::texel_size(s->format);
    size_t offset = 0;
    for (uint32_t level = 0; level < s->mips; ++level) {
      uint32_t w = std::max(s->size.width >> level, 1u);
      uint32_t h = std::max(s->size.height >> level, 1u);
      // The 64-bit first factor keeps the whole product in 64 bits.
      size_t bytes = static_cast<size_t>(uint64_t{w} * h * s->layers * bpp);
      WGPUTexelCopyTextureInfo dst{};
      dst.texture = texture.get();
      dst.mipLevel = level;
      dst.aspect = WGPUTextureAspect_All;
      // The offset is 0 because the data pointer has already been advanced. Rows per image is h,
      // so the next layer starts right after the last row; queue writes need no row padding.
      WGPUTexelCopyBufferLayout layout{0, w * bpp, h};
      WGPUExtent3D extent{w, h, s->layers};
      wgpuQueueWriteTexture(gpu.queue(), &dst, parts->payload.data() + offset, bytes, &layout, &extent);
      offset += bytes;
    }
    return from_texture(std::move(texture), s->size, s->layers, s->mips, s->format, as_array,
                        std::move(picture_head));
  });
}

HostPicture HostPicture::from_texture(wgpu::Texture texture, Size size, uint32_t layers, uint32_t mips,
                                      WGPUTextureFormat format, bool array, nlohmann::json head) {
  HostPicture p;
  p.layers = std::max(layers, 1u);
  p.mips = std::max(mips, 1u);
  WGPUTextureViewDescriptor desc{};
  desc.format = format;
  // A plain 2D view can cover only one layer, so several layers force the array form whatever
  // `array` says.
  desc.dimension = (array || p.layers > 1) ? WGPUTextureViewDimension_2DArray : WGPUTextureViewDimension_2D;
  desc.baseMipLevel = 0;
  desc.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  desc.baseArrayLayer = 0;
  desc.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
  desc.aspect = WGPUTextureAspect_All;
  // The view is made before the handle is moved into the result on the next line.
  p.view = wgpu::TextureView::adopt(wgpuTextureCreateView(texture.get(), &desc));
  p.texture = std::move(texture);
  p.head = std::move(head);
  p.size = size;
  p.format = format;
  return p;
}

double HostPicture::num(std::string_view key, double fallback) const {
  if (!head.is_object()) return fallback;
  auto it = head.find(key);
  if (it == head.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

Target HostPicture::target() const { return Target{texture, view, size, format}; }

void Held::put(size_t index, Hosted item) {
  if (index >= items.size()) items.resize(index + 1);
  items[index] = std::move(item);
}

void Held::drop_borrowed() {
  for (std::optional<Hosted>& item : items) {
    // Empty entries and buffers both give null here and are skipped.
    const HostPicture* p = item ? std::get_if<HostPicture>(&*item) : nullptr;
    if (!p || !p->head.is_object()) continue;
    auto it = p->head.find("borrowed");
    // reset destroys the picture that `p` and `it` point into, so neither may be used afterwards.
    // The entry itself stays, keeping later request indices unchanged.
    if (it != p->head.end() && it->is_boolean() && it->get<bool>()) item.reset();
  }
}

}  // namespace qv
