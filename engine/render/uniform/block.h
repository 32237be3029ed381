// Parameter block types: records of plain numbers that lay themselves out as
// the bytes of one WGSL uniform struct (or bare type).
//
// A block type is defined once, from its member table (the record's own
// constants carry a qv_ prefix so they never meet a WGSL member name):
//
//   #define QV_MOVES_PARAMS(M) M(head, vec4f, 0) M(moves, vec4f_array<16>, 16)
//   QV_STRUCT_BLOCK(MovesParams, "MovesParams", 272, QV_MOVES_PARAMS)
//   QV_BARE_BLOCK(ScalarF32, f32)
//
// The record's fields, its byte writer, its size and its layout hash (FNV-1a
// 64 of the canonical text of the reflected layout) all follow from that
// table at compile time, so a block and a binding match exactly when their
// layouts agree member for member. Every number is a JavaScript number (f64)
// until it is written: f32 slots take the nearest binary32, u32 slots the
// ECMAScript ToUint32 value.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "base/fnv.h"

namespace qv::blocks {

struct V2 {
  double x = 0, y = 0;
};
struct V3 {
  double x = 0, y = 0, z = 0;
};
struct V4 {
  double x = 0, y = 0, z = 0, w = 0;
};

// ---- scalar conversion -----------------------------------------------------

// v as put_f32 writes it, as a shader reads it: the nearest binary32, ties
// to even. A finite v past the binary32 range is spelled out (the C++ cast
// leaves it undefined): FLT_MAX while it rounds to it, else an infinity of
// its sign.
inline float as_written_f32(double v) {
  constexpr double most = std::numeric_limits<float>::max();
  constexpr double overflow = 0x1.ffffffp127;  // most + half its ulp: the tie rounds up
  const double size = std::fabs(v);
  if (size > most && size < std::numeric_limits<double>::infinity()) {
    const float edge = size < overflow ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
    return std::signbit(v) ? -edge : edge;
  }
  return static_cast<float>(v);
}

inline void put_f32(std::byte* at, double v) {
  const float f = as_written_f32(v);
  std::memcpy(at, &f, 4);
}

// ECMAScript ToUint32: truncate, then reduce modulo 2^32 (not a clamp).
inline uint32_t to_uint32(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

inline void put_u32(std::byte* at, double v) {
  uint32_t u = to_uint32(v);
  std::memcpy(at, &u, 4);
}

// ---- member types ------------------------------------------------------------

enum class Kind : uint8_t { scalar, vector, matrix, array };

// What a member type contributes to the reflected layout.
struct TypeDesc {
  Kind kind;
  std::string_view scalar;  // "f32" or "u32"
  uint32_t width = 0;       // vectors
  uint32_t columns = 0;     // matrices
  uint32_t rows = 0;
  uint32_t stride = 0;      // matrices and arrays
  uint32_t count = 0;       // arrays
  const TypeDesc* element = nullptr;
  uint32_t size = 0;
  uint32_t align = 0;
  std::string_view wgsl;  // for scalars, vectors and matrices
};

inline constexpr TypeDesc f32_desc{Kind::scalar, "f32", 0, 0, 0, 0, 0, nullptr, 4, 4, "f32"};
inline constexpr TypeDesc u32_desc{Kind::scalar, "u32", 0, 0, 0, 0, 0, nullptr, 4, 4, "u32"};
inline constexpr TypeDesc vec2f_desc{Kind::vector, "f32", 2, 0, 0, 0, 0, nullptr, 8, 8, "vec2f"};
inline constexpr TypeDesc vec3f_desc{Kind::vector, "f32", 3, 0, 0, 0, 0, nullptr, 12, 16, "vec3f"};
inline constexpr TypeDesc vec4f_desc{Kind::vector, "f32", 4, 0, 0, 0, 0, nullptr, 16, 16, "vec4f"};
inline constexpr TypeDesc vec2u_desc{Kind::vector, "u32", 2, 0, 0, 0, 0, nullptr, 8, 8, "vec2<u32>"};
inline constexpr TypeDesc vec4u_desc{Kind::vector, "u32", 4, 0, 0, 0, 0, nullptr, 16, 16, "vec4<u32>"};
inline constexpr TypeDesc mat4x4f_desc{Kind::matrix, "f32", 0, 4, 4, 16, 0, nullptr, 64, 16, "mat4x4f"};

struct f32 {
  using field = double;
  static constexpr const TypeDesc& desc = f32_desc;
  static void put(std::byte* at, double v) { put_f32(at, v); }
};
struct u32 {
  using field = double;
  static constexpr const TypeDesc& desc = u32_desc;
  static void put(std::byte* at, double v) { put_u32(at, v); }
};
struct vec2f {
  using field = V2;
  static constexpr const TypeDesc& desc = vec2f_desc;
  static void put(std::byte* at, const V2& v) {
    put_f32(at, v.x);
    put_f32(at + 4, v.y);
  }
};
struct vec3f {
  using field = V3;
  static constexpr const TypeDesc& desc = vec3f_desc;
  static void put(std::byte* at, const V3& v) {
    put_f32(at, v.x);
    put_f32(at + 4, v.y);
    put_f32(at + 8, v.z);
  }
};
struct vec4f {
  using field = V4;
  static constexpr const TypeDesc& desc = vec4f_desc;
  static void put(std::byte* at, const V4& v) {
    put_f32(at, v.x);
    put_f32(at + 4, v.y);
    put_f32(at + 8, v.z);
    put_f32(at + 12, v.w);
  }
};
struct vec2u {
  using field = V2;
  static constexpr const TypeDesc& desc = vec2u_desc;
  static void put(std::byte* at, const V2& v) {
    put_u32(at, v.x);
    put_u32(at + 4, v.y);
  }
};
struct vec4u {
  using field = V4;
  static constexpr const TypeDesc& desc = vec4u_desc;
  static void put(std::byte* at, const V4& v) {
    put_u32(at, v.x);
    put_u32(at + 4, v.y);
    put_u32(at + 8, v.z);
    put_u32(at + 12, v.w);
  }
};
// Column by column, each column top to bottom.
struct mat4x4f {
  using field = std::array<double, 16>;
  static constexpr const TypeDesc& desc = mat4x4f_desc;
  static void put(std::byte* at, const field& m) {
    for (int i = 0; i < 16; ++i) put_f32(at + 4 * i, m[i]);
  }
};
template <uint32_t N>
struct vec4f_array {
  using field = std::array<V4, N>;
  static constexpr TypeDesc desc{Kind::array, "", 0, 0, 0, 16, N, &vec4f_desc, 16 * N, 16, ""};
  static void put(std::byte* at, const field& a) {
    for (uint32_t e = 0; e < N; ++e) vec4f::put(at + 16 * e, a[e]);
  }
};

struct Member {
  std::string_view name;
  const TypeDesc* type;
  uint32_t offset;
};

// ---- canonical layout text -----------------------------------------------------
// Written into any sink with `text(std::string_view)`: the FNV hasher for the
// constant, a string for tests and WGSL generation.

template <class Sink>
constexpr void put_number(Sink& s, uint64_t v) {
  char digits[20] = {};
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  char out[20] = {};
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  s.text(std::string_view(out, static_cast<size_t>(n)));
}

template <class Sink>
constexpr void canonical_type(Sink& s, const TypeDesc& t) {
  switch (t.kind) {
    case Kind::scalar:
      s.text("{\"kind\":\"scalar\",\"scalar\":\"");
      s.text(t.scalar);
      s.text("\",\"size\":");
      put_number(s, t.size);
      s.text("}");
      break;
    case Kind::vector:
      s.text("{\"kind\":\"vector\",\"scalar\":\"");
      s.text(t.scalar);
      s.text("\",\"size\":");
      put_number(s, t.size);
      s.text(",\"width\":");
      put_number(s, t.width);
      s.text("}");
      break;
    case Kind::matrix:
      s.text("{\"columns\":");
      put_number(s, t.columns);
      s.text(",\"kind\":\"matrix\",\"rows\":");
      put_number(s, t.rows);
      s.text(",\"scalar\":\"");
      s.text(t.scalar);
      s.text("\",\"size\":");
      put_number(s, t.size);
      s.text(",\"stride\":");
      put_number(s, t.stride);
      s.text("}");
      break;
    case Kind::array:
      s.text("{\"count\":");
      put_number(s, t.count);
      s.text(",\"element\":");
      canonical_type(s, *t.element);
      s.text(",\"kind\":\"array\",\"size\":");
      put_number(s, t.size);
      s.text(",\"stride\":");
      put_number(s, t.stride);
      s.text("}");
      break;
  }
}

template <class Sink>
constexpr void canonical_struct(Sink& s, std::string_view type, std::span<const Member> members, uint64_t size) {
  s.text("{\"kind\":\"struct\",\"members\":[");
  for (size_t i = 0; i < members.size(); ++i) {
    if (i) s.text(",");
    s.text("{\"layout\":");
    canonical_type(s, *members[i].type);
    s.text(",\"name\":\"");
    s.text(members[i].name);
    s.text("\",\"offset\":");
    put_number(s, members[i].offset);
    s.text("}");
  }
  s.text("],\"size\":");
  put_number(s, size);
  s.text(",\"type\":\"");
  s.text(type);
  s.text("\"}");
}

struct TextSink {
  std::string out;
  void text(std::string_view s) { out += s; }
};

constexpr uint64_t struct_hash(std::string_view type, std::span<const Member> members, uint64_t size) {
  Fnv1a64 h;
  canonical_struct(h, type, members, size);
  return h.state;
}

constexpr uint64_t type_hash(const TypeDesc& t) {
  Fnv1a64 h;
  canonical_type(h, t);
  return h.state;
}

// What every block type exposes, for checks over the whole catalogue.
struct BlockInfo {
  std::string_view name;       // the block type's name
  std::string_view wgsl_type;  // struct name, or empty for a bare type
  const TypeDesc* bare;        // the bare type, or null for a struct
  std::span<const Member> members;
  uint64_t size;
  uint64_t hash;
};

// Canonical layout text of a block (tests, diagnostics).
std::string canonical_text(const BlockInfo& block);
// A WGSL declaration that reflects to the block's layout: the struct for a
// struct block, or the bare type's name.
std::string wgsl_struct(const BlockInfo& block);

template <class B>
constexpr BlockInfo info() {
  return BlockInfo{B::qv_name, B::qv_wgsl, B::qv_bare, B::qv_members_span(), B::qv_size, B::qv_hash};
}

}  // namespace qv::blocks

#define QV_BLOCK_FIELD_(name, type, offset) ::qv::blocks::type::field name{};
#define QV_BLOCK_DESC_(name, type, offset) ::qv::blocks::Member{#name, &::qv::blocks::type::desc, offset},
#define QV_BLOCK_PUT_(name, type, offset) ::qv::blocks::type::put(qv_bytes + (offset), name);
#define QV_BLOCK_VISIT_(name, type, offset) qv_visit_member(std::string_view(#name), name);

// A block mirroring WGSL struct `wgsl_name` of `size_bytes` bytes.
#define QV_STRUCT_BLOCK(Name, wgsl_name, size_bytes, MEMBERS)                                          \
  struct Name {                                                                                        \
    MEMBERS(QV_BLOCK_FIELD_)                                                                           \
    static constexpr std::string_view qv_name = #Name;                                                    \
    static constexpr std::string_view qv_wgsl = wgsl_name;                                           \
    static constexpr const ::qv::blocks::TypeDesc* qv_bare = nullptr;                                     \
    static constexpr uint64_t qv_size = size_bytes;                                                       \
    static constexpr ::qv::blocks::Member qv_members[] = {MEMBERS(QV_BLOCK_DESC_)};                       \
    static constexpr std::span<const ::qv::blocks::Member> qv_members_span() { return qv_members; }          \
    static constexpr uint64_t qv_hash = ::qv::blocks::struct_hash(qv_wgsl, qv_members, qv_size);              \
    /* A buffer shorter than the block is left alone; so are bytes outside the members. */                  \
    void qv_write(std::span<std::byte> out) const {                                                       \
      if (out.size() < qv_size) return;                                                                \
      std::byte* qv_bytes = out.data();                                                                 \
      MEMBERS(QV_BLOCK_PUT_)                                                                           \
    }                                                                                                  \
    /* Calls `qv_visit_member(name, field)` for each member, in order. */                              \
    template <class QvVisit>                                                                           \
    void qv_visit(QvVisit&& qv_visit_member) const {                                                   \
      MEMBERS(QV_BLOCK_VISIT_)                                                                         \
    }                                                                                                  \
  }

// A block whose uniform is a bare WGSL type; its numbers are `value`.
#define QV_BARE_BLOCK(Name, type)                                                                   \
  struct Name {                                                                                     \
    ::qv::blocks::type::field value{};                                                              \
    static constexpr std::string_view qv_name = #Name;                                                 \
    static constexpr std::string_view qv_wgsl = "";                                               \
    static constexpr const ::qv::blocks::TypeDesc* qv_bare = &::qv::blocks::type::desc;                \
    static constexpr uint64_t qv_size = ::qv::blocks::type::desc.size;                                 \
    static constexpr std::span<const ::qv::blocks::Member> qv_members_span() { return {}; }            \
    static constexpr uint64_t qv_hash = ::qv::blocks::type_hash(::qv::blocks::type::desc);             \
    void qv_write(std::span<std::byte> out) const {                                                 \
      if (out.size() >= qv_size) ::qv::blocks::type::put(out.data(), value);                        \
    }                                                                                               \
  }
