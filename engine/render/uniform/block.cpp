/*
 * Turns a block's compile-time layout table into text: the canonical form, through the same
 * templates that feed the layout hash, and a WGSL declaration whose padding is worked out from the
 * member offsets.
 */
#include "render/uniform/block.h"

#include <algorithm>

namespace qv::blocks {
namespace {

// Array descriptors carry an empty `wgsl`, so their name is built from the element:
// `vec4f_array<16>` gives `array<vec4f, 16>`.
std::string wgsl_type_name(const TypeDesc& t) {
  if (t.kind == Kind::array) return "array<" + wgsl_type_name(*t.element) + ", " + std::to_string(t.count) + ">";
  return std::string(t.wgsl);
}

// `a` must not be zero; 20 rounded up to 16 gives 32.
uint32_t round_up(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

}  // namespace

std::string canonical_text(const BlockInfo& block) {
  TextSink sink;
  if (block.bare)
    canonical_type(sink, *block.bare);
  else
    canonical_struct(sink, block.wgsl_type, block.members, block.size);
  return sink.out;
}

std::string wgsl_struct(const BlockInfo& block) {
  if (block.bare) return wgsl_type_name(*block.bare);
  // Members sit at their natural offsets unless a @size on the member before
  // them (or on the last member, for the tail) moves them on.
  std::string out = "struct " + std::string(block.wgsl_type) + " {\n";
  uint32_t max_align = 1;
  for (const Member& m : block.members) max_align = std::max(max_align, m.type->align);
  for (size_t i = 0; i < block.members.size(); ++i) {
    const Member& m = block.members[i];
    uint32_t next = i + 1 < block.members.size()
                        ? block.members[i + 1].offset
                        : static_cast<uint32_t>(block.size);
    // The last member has no successor, so its end is rounded to the struct's own alignment, the
    // largest among its members.
    uint32_t natural_end = i + 1 < block.members.size()
                               ? round_up(m.offset + m.type->size, block.members[i + 1].type->align)
                               : round_up(m.offset + m.type->size, max_align);
    out += "  ";
    // Two f32 members at 0 and 16: the first would end at 4, so it gets `@size(16)`.
    if (next > natural_end) out += "@size(" + std::to_string(next - m.offset) + ") ";
    out += std::string(m.name) + ": " + wgsl_type_name(*m.type) + ",\n";
  }
  out += "}\n";
  return out;
}

}  // namespace qv::blocks
