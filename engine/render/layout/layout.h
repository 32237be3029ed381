// Reflection layouts of shader programs.
//
// Every program is built from a WGSL bundle and its reflection JSON, both
// constants of the library. `ShaderLayout::parse` reads the JSON: which
// bindings the program has, of which kind and in which slot, with which
// memory layout, and which entry points exist. `canonical` writes a layout as
// compact JSON with sorted keys; its FNV-1a 64 hash (`layout_hash`) ties a
// parameter block type to the uniform binding it may be written to.
//
// A malformed reflection text is a defect of the build: `parse` returns an
// internal error, which callers treat as a fault of the program being built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qv {

struct Binding {
  std::string name;
  std::string kind;  // "uniform", "storage", "read-only-storage", "sampler", "texture:...", "depth:..."
  std::optional<nlohmann::json> layout;  // a copy of "layout"; absent without one
  uint32_t group = 0;
  uint32_t binding = 0;
};

struct ShaderEntry {
  std::string name;
  std::string stage;  // "vertex", "fragment" or "compute"
};

// The parsed reflection JSON of one program; immutable once parsed.
struct ShaderLayout {
  std::vector<Binding> bindings;   // in the order of the JSON array
  std::vector<ShaderEntry> entries;  // likewise; "uses" is not kept

  // A text that is not JSON fails with a message beginning "layout json";
  // missing or ill-typed members fail naming the member.
  static Result<ShaderLayout> parse(std::string_view text);
};

// Appends the canonical text of `value` to `out`: compact JSON, object keys
// in ascending byte order, strings with only '"', '\\' and control
// characters escaped. Never fails.
void canonical(const nlohmann::json& value, std::string& out);

// FNV-1a 64 of the canonical text of `layout`; 0 without a layout.
uint64_t layout_hash(const std::optional<nlohmann::json>& layout);

// The full-screen vertex stage put in front of render sources that have no
// vertex entry: struct ZelkFullscreenVertexOut and entry zelk_fullscreen_vs,
// one triangle over the viewport with uv (0, 0) top left to (1, 1) bottom
// right at location 0. 470 bytes, starting with a newline.
extern const std::string_view fullscreen_vertex_snippet;
inline constexpr std::string_view fullscreen_vertex_entry = "zelk_fullscreen_vs";

// Its triangle's clip corners and their uv, as WGSL arrays; passes with
// their own vertex stage that draw the same triangle write these.
inline constexpr std::string_view fullscreen_clip_corners =
    "array<vec2f, 3>(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0))";
inline constexpr std::string_view fullscreen_uv_corners =
    "array<vec2f, 3>(vec2f(0.0, 1.0), vec2f(2.0, 1.0), vec2f(0.0, -1.0))";

}  // namespace qv
