/*
 * Turns a program's reflection JSON into bindings and entry points, writes JSON values in one
 * canonical form, and assembles a full-screen vertex stage as constant text. Parsing first builds
 * a JSON tree, then copies the needed members out of it, stopping at the first fault. The
 * canonical writer recurses through a value and appends to one buffer; the layout hash is taken
 * over that buffer, so any change in the written bytes changes which hashes match. The vertex text
 * is joined at compile time from fixed pieces and the corner arrays in the header.
 */
#include "render/layout/layout.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/fnv.h"

namespace qv {
namespace {

using nlohmann::json;

Error fault(const std::string& what) { return make_error(ErrorKind::internal, "layout: " + what); }

// Works byte by byte, not by character: quotes, backslashes and control bytes are escaped, and the
// bytes of multi-byte UTF-8 sequences pass through unchanged.
void canonical_string(const std::string& s, std::string& out) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below; the cast keeps them above 0x20.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// A non-negative integer member, truncated to 32 bits.
bool unsigned_member(const json& object, const char* key, uint32_t& out) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  // Tested before the signed case because is_number_integer also holds for unsigned values, and
  // one above the int64_t range must not be read as signed. The cast keeps the low 32 bits:
  // 4294967297 becomes 1.
  if (it->is_number_unsigned()) {
    out = static_cast<uint32_t>(it->get<uint64_t>());
    return true;
  }
  if (it->is_number_integer() && it->get<int64_t>() >= 0) {
    out = static_cast<uint32_t>(it->get<int64_t>());
    return true;
  }
  // Reached by negative numbers, fractions such as 1.5 and values that are not numbers; out is
  // left untouched.
  return false;
}

bool text_member(const json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Both arrays are checked before any element is read, so a missing "entries" is reported even when
// a binding is also malformed. Members not looked up here are ignored.
Result<ShaderLayout> parse_value(const json& root) {
  if (!root.is_object()) return fault("the reflection JSON is not an object");
  auto bindings = root.find("bindings");
  if (bindings == root.end() || !bindings->is_array()) return fault("\"bindings\" is missing or not an array");
  auto entries = root.find("entries");
  if (entries == root.end() || !entries->is_array()) return fault("\"entries\" is missing or not an array");
  ShaderLayout out;
  for (size_t k = 0; k < bindings->size(); ++k) {
    const json& b = (*bindings)[k];
    std::string at = "binding " + std::to_string(k);
    if (!b.is_object()) return fault(at + " is not an object");
    Binding binding;
    // The name is read first so that later faults can quote it, as in: binding 0 (a) has no text
    // "kind".
    if (!text_member(b, "name", binding.name)) return fault(at + " has no text \"name\"");
    if (!text_member(b, "kind", binding.kind)) return fault(at + " (" + binding.name + ") has no text \"kind\"");
    if (!unsigned_member(b, "group", binding.group)) {
      return fault(at + " (" + binding.name + ") has no non-negative integer \"group\"");
    }
    if (!unsigned_member(b, "binding", binding.binding)) {
      return fault(at + " (" + binding.name + ") has no non-negative integer \"binding\"");
    }
    auto layout = b.find("layout");
    // A missing layout is no fault. A present one is copied without checking its shape, so the
    // result does not depend on the JSON tree, which is gone after parsing.
    if (layout != b.end()) binding.layout = *layout;
    out.bindings.push_back(std::move(binding));
  }
  for (size_t k = 0; k < entries->size(); ++k) {
    const json& e = (*entries)[k];
    std::string at = "entry " + std::to_string(k);
    if (!e.is_object()) return fault(at + " is not an object");
    ShaderEntry entry;
    if (!text_member(e, "name", entry.name)) return fault(at + " has no text \"name\"");
    if (!text_member(e, "stage", entry.stage)) return fault(at + " (" + entry.name + ") has no text \"stage\"");
    out.entries.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// Two separate try blocks keep the failures apart: text that is not JSON is reported with "layout
// json: ", and anything thrown while reading the tree with "layout: ". Both come back as internal
// errors instead of exceptions.
Result<ShaderLayout> ShaderLayout::parse(std::string_view text) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return make_error(ErrorKind::internal, std::string("layout json: ") + e.what());
  }
  try {
    return parse_value(root);
  } catch (const std::exception& e) {
    return make_error(ErrorKind::internal, std::string("layout: ") + e.what());
  }
}

// Depth-first writer with one case per JSON type. For example, {"b": 1, "a": [2]} comes out as
// {"a":[2],"b":1}.
void canonical(const json& value, std::string& out) {
  switch (value.type()) {
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        canonical(element, out);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      // Holds pointers to the keys inside value, which avoids copying them and is valid because
      // value is not modified during the call.
      std::vector<const std::string*> keys;
      for (const auto& [key, member] : value.items()) keys.push_back(&key);
      // Comparing as unsigned char fixes the order regardless of whether char is signed: Z (0x5A),
      // then z (0x7A), then é, whose first UTF-8 byte is 0xC3. The order is part of the hashed
      // text, so changing it changes hashes.
      std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) {
        return std::lexicographical_compare(a->begin(), a->end(), b->begin(), b->end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
      });
      out += '{';
      for (size_t k = 0; k < keys.size(); ++k) {
        if (k > 0) out += ',';
        canonical_string(*keys[k], out);
        out += ':';
        canonical(value.at(*keys[k]), out);
      }
      out += '}';
      return;
    }
    case json::value_t::string: canonical_string(value.get_ref<const std::string&>(), out); return;
    case json::value_t::null: out += "null"; return;
    case json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case json::value_t::number_unsigned: out += std::to_string(value.get<uint64_t>()); return;
    case json::value_t::number_integer: out += std::to_string(value.get<int64_t>()); return;
    case json::value_t::number_float: {
      // Layouts hold integers; a float is written as the library writes it.
      double d = value.get<double>();
      // JSON has no notation for NaN or infinity, so they are written as null.
      out += std::isfinite(d) ? json(d).dump() : std::string("null");
      return;
    }
    case json::value_t::binary:
    case json::value_t::discarded: out += "null"; return;
  }
}

// An absent layout returns 0 before anything is written, whereas a layout that is present but
// empty is still hashed, as the text {}.
uint64_t layout_hash(const std::optional<json>& layout) {
  if (!layout) return 0;
  std::string text;
  canonical(*layout, text);
  return fnv1a64(text);
}

namespace {

// Ends right after "var clip = " so that the clip corner array can follow directly; the middle and
// tail pieces supply the semicolons that close both declarations.
constexpr std::string_view snippet_head =
    "\n"
    "struct ZelkFullscreenVertexOut {\n"
    "  @builtin(position) position: vec4f,\n"
    "  @location(0) uv: vec2f,\n"
    "};\n"
    "\n"
    "@vertex\n"
    "fn zelk_fullscreen_vs(@builtin(vertex_index) i: u32) -> ZelkFullscreenVertexOut {\n"
    "  var clip = ";
constexpr std::string_view snippet_middle = ";\n  var uv = ";
constexpr std::string_view snippet_tail =
    ";\n"
    "  var out: ZelkFullscreenVertexOut;\n"
    "  out.position = vec4f(clip[i], 0.0, 1.0);\n"
    "  out.uv = uv[i];\n"
    "  return out;\n"
    "}\n";

// The parts' characters end to end, at compile time.
template <const std::string_view&... parts>
constexpr auto joined() {
  // Sized to the exact sum of the part lengths, with no room for a terminating zero.
  std::array<char, (parts.size() + ...)> out{};
  size_t at = 0;
  for (std::string_view part : {parts...})
    for (char c : part) out[at++] = c;
  return out;
}

// The order of the arguments is the order of the text. Taking the corner arrays from the header
// constants keeps this stage in step with passes that write the same constants into their own.
constexpr auto snippet_chars =
    joined<snippet_head, fullscreen_clip_corners, snippet_middle, fullscreen_uv_corners, snippet_tail>();

}  // namespace

// The length is passed explicitly because the characters are not zero-terminated; code that needs
// a C string must copy them first. The view refers to static storage and so never dangles.
const std::string_view fullscreen_vertex_snippet{snippet_chars.data(), snippet_chars.size()};

}  // namespace qv
