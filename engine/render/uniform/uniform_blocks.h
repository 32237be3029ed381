// One program's uniform buffer: every uniform binding of its layout gets a
// slot at a fixed offset. Blocks are written by binding name into a CPU
// shadow; `flush` uploads the changed range before the program is bound or
// drawn, so writing the same bytes again costs nothing.
//
// Owned by its program and used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/result.h"
#include "render/gpu/gpu.h"
#include "render/layout/layout.h"
#include "render/uniform/blocks/shared.h"

namespace qv {

struct Slot {
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;  // the reflected "size"; what a block written here must have
  uint64_t span = 0;  // bytes bound: max(16, size rounded up to 16)
  uint64_t hash = 0;  // layout hash; 0 without layout
};

struct BufferRange {
  WGPUBuffer buffer = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

class UniformBlocks {
 public:
  // No slots and no buffer.
  UniformBlocks() = default;
  // Slots aligned to max(16, the device's uniform offset alignment).
  static UniformBlocks create(const Gpu& gpu, std::string label, const ShaderLayout& layout);
  // The same layout rule without a GPU buffer (no device): for tests.
  static UniformBlocks detached(std::string label, const ShaderLayout& layout, uint64_t alignment);

  // Writes a block under a binding name, checked against the slot's layout
  // hash and size: "<label>: no uniform <name>" or "<label>: the block
  // written to <name> is not of its layout's type".
  template <class X>
  Result<void> write(std::string_view name, const X& value) {
    const Slot* slot = find(name);
    if (!slot) return make_error(ErrorKind::invalid, label_ + ": no uniform " + std::string(name));
    if (slot->hash != X::qv_hash || slot->size != X::qv_size)
      return make_error(ErrorKind::invalid,
                        label_ + ": the block written to " + std::string(name) + " is not of its layout's type");
    scratch_.assign(static_cast<size_t>(slot->size), std::byte{0});
    value.qv_write(scratch_);
    put(*slot, scratch_);
    return {};
  }

  // Stores bytes at the slot's offset; marks them dirty when they changed.
  void put(const Slot& slot, std::span<const std::byte> bytes);
  // Uploads the dirty range (4-byte aligned) through the queue.
  void flush();

  // The buffer range bound for a uniform binding (a fault when missing).
  BufferRange resource(std::string_view name) const;
  // True without a slot of that name, or when all its bytes are 0.
  bool zero(std::string_view name) const;
  // True when the program has a field slot and it holds idle field motion.
  bool field_inactive() const;
  struct Live {
    bool moves = false;
    bool field = true;
  };
  // Whether these values, once written, would make moves and field live.
  Live live_for(const blocks::MovesParams& moves, const blocks::FieldParams& field) const;

  const std::string& label() const { return label_; }
  const std::vector<Slot>& slots() const { return slots_; }
  std::span<const std::byte> shadow() const { return shadow_; }
  std::optional<ByteRange> dirty() const { return dirty_; }
  WGPUBuffer buffer() const { return buffer_.get(); }
  // The context's zero word, bound to the exact arithmetic's barrier.
  WGPUBuffer arithmetic_zero() const { return zero_.get(); }
  const Slot* find(std::string_view name) const;

 private:
  static UniformBlocks lay_out(std::string label, const ShaderLayout& layout, uint64_t alignment);

  std::string label_;
  std::vector<Slot> slots_;
  wgpu::Queue queue_;
  wgpu::Buffer buffer_;
  wgpu::Buffer zero_;
  std::vector<std::byte> shadow_;
  std::vector<std::byte> scratch_;
  std::optional<ByteRange> dirty_;
};

// The activity test of the field shader library's gate, on 80 or more bytes
// laid out as FieldParams.
bool field_bytes_active(std::span<const std::byte> bytes);

}  // namespace qv
