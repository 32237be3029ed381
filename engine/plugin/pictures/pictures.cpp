/*
 * Answers JSON requests for pictures by dispatching on "kind": first to a table of drawing
 * routines, then to a table of fixed placeholders, and otherwise with a failure text. The cached
 * entry points wrap such a routine: they build a key from a prefix and the request text, look it
 * up, draw on a miss and insert the result. host_part writes the head line and texels that
 * split_part takes apart, and both rely on compact text holding no raw line feed.
 */
#include "plugin/pictures/pictures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "base/json_read.h"
#include "plugin/pictures/atlas.h"
#include "plugin/pictures/capsule.h"
#include "plugin/pictures/cctv_hud.h"
#include "plugin/pictures/dithertext.h"
#include "plugin/pictures/glyph_sheets.h"
#include "plugin/pictures/glyph_studio.h"

namespace qv::pictures {
namespace {

using nlohmann::json;

// Kinds drawn by their own routines; a kind's module adds its row here.
struct DrawnKind {
  std::string_view kind;
  Result<std::string> (*draw)(const json& request);
};

// Keep the count equal to the number of rows. A larger count would leave value-initialized rows
// with an empty kind and a null function pointer, and a request without a kind, which host reads
// as "", would match one and call it.
constexpr std::array<DrawnKind, 13> kDrawn{{
    {"cctv.hud", cctv::hud},
    {"traceAtlas", trace_atlas},
    {"contour.atlas", contour_atlas},
    {"wordMosaic.atlas", word_mosaic_atlas},
    {"faceAdvances", face_advances},
    {"glyphStudio.tiles", glyph_studio::tiles},
    {"glyphStudio.boxes", glyph_studio::boxes},
    {"dithertext.info", dithertext::info},
    {"dithertext.mask", dithertext::mask},
    {"dithertext.noise", dithertext::noise},
    {"dithertext.screen", dithertext::screen},
    {"capsuleCloud.atlas", capsule_atlas},
    {"capsuleCloud.words", capsule_words},
}};

// Placeholders this service answers itself: all-zero texels.
struct Placeholder {
  std::string_view kind;
  uint32_t width, height;
  std::string_view format;
  uint32_t texel_bytes;
  const char* head;  // JSON text
};

constexpr std::array<Placeholder, 4> kPlaceholders{{
    {"sparkField.copy", 1, 1, "rgba8unorm", 4, R"({"target":true})"},
    {"sparkField.matte", 4, 4, "r8unorm", 1, R"({"broken":false,"found":false,"ready":false})"},
    {"sparkField.layerCut", 1, 1, "rgba16float", 8, R"({"present":false})"},
    {"capsuleCloud.layoutSource", 1, 1, "rgba16float", 8, R"({"present":false})"},
}};

std::string placeholder(const Placeholder& p) {
  // Widening the first factor makes the whole product size_t. The 4 x 4 r8unorm matte gives 4 * 4
  // * 1 = 16 zero bytes, a 1 x 1 rgba16float gives 8.
  const std::string zeros(static_cast<size_t>(p.width) * p.height * p.texel_bytes, '\0');
  return host_part(p.kind, p.width, p.height, p.format, json::parse(p.head), zeros);
}

// The subject as a debug form: Some("text") or None.
std::string debug_subject(const json* subject) {
  if (!subject || !subject->is_string()) return "None";
  std::string out = "Some(\"";
  for (unsigned char c : subject->get_ref<const std::string&>()) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\")";
}

Error internal(const char* what) { return make_error(ErrorKind::internal, std::string("picture: ") + what); }

}  // namespace

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string cache_key(std::string_view prefix, const json& request) {
  std::string key(prefix);
  key += ':';
  key += compact(request);
  return key;
}

Result<Picture> cached(PictureCache& cache, std::string_view prefix, const json& request, const Draw& draw) {
  try {
    const std::string key = cache_key(prefix, request);
    if (Picture kept = cache.find(key)) return kept;
    // No lock is held while drawing, so two threads that miss on one key may both draw. insert
    // then hands the later one the earlier picture, and its own bytes are dropped.
    Result<std::string> drawn = draw(request);
    if (!drawn.ok()) return drawn.error();
    return cache.insert(key, std::make_shared<const std::string>(std::move(*drawn)));
  } catch (const std::bad_alloc&) {
    return internal("out of memory");
  } catch (const std::exception& e) {
    return internal(e.what());
  } catch (...) {
    return internal("unknown failure");
  }
}

Result<Picture> host_cached(const json& request) { return cached(picture_cache(), "host", request, host); }

Result<Picture> atlas_cached(const json& request) { return cached(picture_cache(), "atlas", request, atlas); }

Result<std::string> host(const json& request) {
  try {
    // Stays empty when the request is not an object or has no string "kind"; no table row matches
    // that, so it ends in the last failure below.
    std::string kind;
    if (request.is_object()) {
      auto it = request.find("kind");
      if (it != request.end() && it->is_string()) kind = it->get<std::string>();
    }
    for (const DrawnKind& d : kDrawn)
      if (d.kind == kind) return d.draw(request);
    // The matte also has a placeholder row, so the subject must be checked before that table is
    // searched. A missing subject is refused like a wrong one.
    if (kind == "sparkField.matte") {
      const json* subject = nullptr;
      if (request.is_object()) {
        auto params = request.find("params");
        if (params != request.end() && params->is_object()) {
          auto s = params->find("subject");
          if (s != params->end()) subject = &*s;
        }
      }
      if (!subject || !subject->is_string() || subject->get_ref<const std::string&>() != "everything")
        return make_error(ErrorKind::invalid,
                          std::string(refused_matte) + " \"What lights up: Everything\" in the plugin, not " +
                              debug_subject(subject));
    }
    for (const Placeholder& p : kPlaceholders)
      if (p.kind == kind) return placeholder(p);
    return make_error(ErrorKind::invalid, "the plugin does not draw \"" + kind + "\" yet");
  } catch (const std::bad_alloc&) {
    return internal("out of memory");
  } catch (const std::exception& e) {
    return internal(e.what());
  }
}

std::string host_part(std::string_view kind, uint32_t width, uint32_t height, std::string_view format,
                      const json& head, std::string_view texels) {
  json h = json::object();
  h["array"] = false;
  h["format"] = std::string(format);
  h["head"] = head;
  h["height"] = height;
  h["kind"] = std::string(kind);
  h["layers"] = 1u;
  h["mips"] = 1u;
  h["width"] = width;
  // compact escapes a line feed inside a string, so the one appended here is the first in the
  // output and marks the end of the head even when the texels contain the byte 0x0A.
  std::string out = compact(h);
  out += '\n';
  out.append(texels);
  return out;
}

Result<Part> split_part(std::string_view bytes) {
  const size_t lf = bytes.find('\n');
  if (lf == std::string_view::npos) return make_error(ErrorKind::invalid, "a picture without a head");
  auto head = read_json(bytes.substr(0, lf));
  if (!head.ok()) return make_error(head.error().kind, "picture head: " + head.message());
  // When the line feed is the last byte, lf + 1 equals the size and substr yields an empty view
  // rather than throwing.
  return Part{std::move(*head), bytes.substr(lf + 1)};
}

bool is_own_font(std::string_view face) {
  // 4 + 64 = 68 characters. The length is tested first, and hexadecimal digits of either case
  // pass.
  if (face.size() != 68 || face.substr(0, 4) != "own-") return false;
  return std::all_of(face.begin() + 4, face.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

void note_missing_font(nlohmann::json& head, std::string_view family) {
  if (is_own_font(family)) head["missing"] = nlohmann::json::array({std::string(family)});
}

}  // namespace qv::pictures
