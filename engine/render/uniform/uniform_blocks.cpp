/*
 * Places a program's uniform bindings in one buffer and tracks which bytes need uploading. lay_out
 * computes the slots and a zeroed CPU shadow, and create adds the GPU buffer. A write reaches put,
 * which changes the shadow and widens the dirty range; flush then sends that range to the queue,
 * so it has to run before a draw that needs the new values. The state queries read the shadow or
 * given values and do not touch the GPU.
 */
#include "render/uniform/uniform_blocks.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

// Falls back to 16 when there is no layout object, no size or a negative one. The second test
// catches unsigned sizes that turn negative when read as int64_t.
uint64_t layout_size(const std::optional<nlohmann::json>& layout) {
  if (layout && layout->is_object()) {
    auto it = layout->find("size");
    if (it != layout->end() && it->is_number_integer() && it->get<int64_t>() >= 0) return it->get<uint64_t>();
    if (it != layout->end() && it->is_number_unsigned()) return it->get<uint64_t>();
  }
  return 16;
}

// Needs a > 0, which need not be a power of two. round_up(272, 256) is 527 / 256 * 256 = 512.
uint64_t round_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// memcpy reads the float without needing the bytes to be aligned. The caller keeps offset + 4
// within the span.
float f32_at(std::span<const std::byte> bytes, size_t offset) {
  float f;
  std::memcpy(&f, bytes.data() + offset, 4);
  return f;
}

// Slots below 80 bytes are skipped because the activity test reads up to byte 67 and
// field_inactive takes an 80-byte view.
const Slot* field_slot(const std::vector<Slot>& slots) {
  for (const Slot& s : slots)
    if ((s.name == "fieldMotion" || s.name == "field") && s.size >= 80) return &s;
  return nullptr;
}

}  // namespace

bool field_bytes_active(std::span<const std::byte> b) {
  // Offsets 0 and 60 are f0.x and f3.w of FieldParams, compared with 0.5. NaN and negative values
  // compare false and count as idle.
  if (f32_at(b, 0) > 0.5f || f32_at(b, 60) > 0.5f) return true;
  // In order: f1.y, f1.w, the four lanes of f2, f3.x, f3.z and f4.x.
  for (size_t off : {20, 28, 32, 36, 40, 44, 48, 56, 64})
    if (f32_at(b, off) > 0.001f) return true;
  return false;
}

UniformBlocks UniformBlocks::lay_out(std::string label, const ShaderLayout& layout, uint64_t alignment) {
  UniformBlocks u;
  u.label_ = std::move(label);
  const uint64_t a = std::max<uint64_t>(16, alignment);
  uint64_t total = 0;
  for (const Binding& b : layout.bindings) {
    if (b.kind != "uniform") continue;
    Slot s;
    s.name = b.name;
    s.size = layout_size(b.layout);
    s.span = std::max<uint64_t>(16, round_up(s.size, 16));
    // Sizes 4 and 24 at alignment 256 give spans 16 and 32 at offsets 0 and 256, for a total of
    // 288.
    s.offset = round_up(total, a);
    s.hash = layout_hash(b.layout);
    total = s.offset + s.span;
    u.slots_.push_back(std::move(s));
  }
  u.shadow_.assign(static_cast<size_t>(total), std::byte{0});
  return u;
}

UniformBlocks UniformBlocks::detached(std::string label, const ShaderLayout& layout, uint64_t alignment) {
  return lay_out(std::move(label), layout, alignment);
}

UniformBlocks UniformBlocks::create(const Gpu& gpu, std::string label, const ShaderLayout& layout) {
  const WGPULimits& limits = gpu.limits();
  UniformBlocks u = lay_out(std::move(label), layout, limits.minUniformBufferOffsetAlignment);
  u.queue_ = wgpu::Queue::share(gpu.queue());
  if (gpu.arithmetic_zero()) u.zero_ = wgpu::Buffer::share(gpu.arithmetic_zero());
  // Without uniform bindings the shadow is empty and no buffer is made; flush then does nothing
  // and resource faults.
  if (!u.shadow_.empty()) {
    std::string buffer_label = u.label_ + ".uniforms";
    WGPUBufferDescriptor desc{};
    desc.label = wgpu_text(buffer_label);
    desc.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    desc.size = u.shadow_.size();
    u.buffer_ = wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu.device(), &desc));
  }
  return u;
}

const Slot* UniformBlocks::find(std::string_view name) const {
  for (const Slot& s : slots_)
    if (s.name == name) return &s;
  return nullptr;
}

void UniformBlocks::put(const Slot& slot, std::span<const std::byte> bytes) {
  const uint64_t start = slot.offset;
  const uint64_t end = slot.offset + bytes.size();
  if (end > shadow_.size()) fault(label_ + ": uniform write past the buffer (" + std::to_string(end) + ")");
  if (std::memcmp(shadow_.data() + start, bytes.data(), bytes.size()) == 0) return;
  std::memcpy(shadow_.data() + start, bytes.data(), bytes.size());
  // One range covers the changes, so {0, 4} and {256, 260} become {0, 260}. The bytes between are
  // sent again with their current shadow values.
  if (!dirty_)
    dirty_ = ByteRange{start, end};
  else
    dirty_ = ByteRange{std::min(dirty_->start, start), std::max(dirty_->end, end)};
}

void UniformBlocks::flush() {
  // The range is cleared even when there is no buffer, so a detached object also starts afresh
  // after flush.
  std::optional<ByteRange> d = std::exchange(dirty_, std::nullopt);
  if (!buffer_ || !d) return;
  // WebGPU wants offset and size in multiples of 4, so the start rounds down and the end up.
  uint64_t start = d->start / 4 * 4;
  uint64_t end = std::min<uint64_t>(round_up(d->end, 4), shadow_.size());
  wgpuQueueWriteBuffer(queue_.get(), buffer_.get(), start, shadow_.data() + start, static_cast<size_t>(end - start));
}

BufferRange UniformBlocks::resource(std::string_view name) const {
  const Slot* s = find(name);
  if (!s) fault("a slot per uniform binding: " + label_ + ": no uniform " + std::string(name));
  if (!buffer_) fault("a buffer when there are uniforms");
  return {buffer_.get(), s->offset, s->span};
}

bool UniformBlocks::zero(std::string_view name) const {
  const Slot* s = find(name);
  if (!s) return true;
  // Checks size and not span, so padding after the block is ignored.
  return std::all_of(shadow_.begin() + static_cast<ptrdiff_t>(s->offset),
                     shadow_.begin() + static_cast<ptrdiff_t>(s->offset + s->size),
                     [](std::byte b) { return b == std::byte{0}; });
}

bool UniformBlocks::field_inactive() const {
  const Slot* s = field_slot(slots_);
  if (!s) return false;
  return !field_bytes_active(std::span<const std::byte>(shadow_).subspan(static_cast<size_t>(s->offset), 80));
}

// Runs the same tests on values not yet written, using temporary bytes, so shadow and dirty range
// stay as they are. Without a usable field slot, field keeps its default of true, in step with
// field_inactive returning false.
UniformBlocks::Live UniformBlocks::live_for(const blocks::MovesParams& moves, const blocks::FieldParams& field) const {
  Live live;
  if (find("moves")) {
    std::vector<std::byte> bytes(blocks::MovesParams::qv_size, std::byte{0});
    moves.qv_write(bytes);
    live.moves = std::any_of(bytes.begin(), bytes.end(), [](std::byte b) { return b != std::byte{0}; });
  }
  if (field_slot(slots_)) {
    std::vector<std::byte> bytes(blocks::FieldParams::qv_size, std::byte{0});
    field.qv_write(bytes);
    live.field = field_bytes_active(bytes);
  }
  return live;
}

}  // namespace qv
