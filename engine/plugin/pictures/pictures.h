// The host picture service: pictures effects ask for by a JSON request,
// drawn on the CPU and handed back as picture bytes (a compact JSON head
// line, a line feed, then the texels, top row first).
//
// `host_cached` and `atlas_cached` serve from the process-wide cache and draw
// on a miss, outside the cache lock; a failure text is returned unchanged and
// nothing is cached for it. Every function here may run on several render
// threads at once and throws nothing.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "plugin/pictures/picture_cache.h"

namespace qv::pictures {

// A drawing routine: request to picture bytes or a failure text.
using Draw = std::function<Result<std::string>(const nlohmann::json& request)>;

// Compact JSON text with keys in ascending byte order; invalid UTF-8 in a
// string becomes U+FFFD rather than an exception.
std::string compact(const nlohmann::json& value);

// "<prefix>:" followed by the compact text of the request.
std::string cache_key(std::string_view prefix, const nlohmann::json& request);

// The cached call on a given cache: a hit returns the kept bytes, a miss
// draws with `draw` (lock not held) and inserts the result.
Result<Picture> cached(PictureCache& cache, std::string_view prefix, const nlohmann::json& request, const Draw& draw);

// Host pictures through the process cache (key prefix "host").
Result<Picture> host_cached(const nlohmann::json& request);
// Glyph atlases through the process cache (key prefix "atlas").
Result<Picture> atlas_cached(const nlohmann::json& request);

// Draws a host picture by the request's "kind", without the cache. An
// unknown kind fails with: the plugin does not draw "<kind>" yet.
Result<std::string> host(const nlohmann::json& request);
// How a spark field matte the host refuses (a subject other than
// "everything") fails; the same on every frame.
inline constexpr std::string_view refused_matte = "Spark Field draws only with";

// A user font asset: "own-" and 64 hexadecimal digits.
bool is_own_font(std::string_view face);

// This build holds no user font: a picture drawn for one names it in its
// head's "missing" (and draws with the fallback face).
void note_missing_font(nlohmann::json& head, std::string_view family);

// Runs a drawing routine, turning anything thrown into a failure text.
template <class F>
Result<std::string> guarded(std::string_view kind, F&& draw) {
  try {
    return draw();
  } catch (const std::bad_alloc&) {
    return make_error(ErrorKind::internal, std::string(kind) + ": out of memory");
  } catch (const std::exception& e) {
    return make_error(ErrorKind::internal, std::string(kind) + ": " + e.what());
  }
}

// Picture bytes of one layer and one mip level; the head reads
// {"array":false,"format",...,"head","height","kind","layers":1,"mips":1,"width"}.
std::string host_part(std::string_view kind, uint32_t width, uint32_t height, std::string_view format,
                      const nlohmann::json& head, std::string_view texels);

struct Part {
  nlohmann::json head;
  std::string_view texels;  // points into the bytes given to split_part
};

// Splits picture bytes at the first line feed: "a picture without a head"
// without one, "picture head: <reader's text>" for a head that is not JSON.
Result<Part> split_part(std::string_view bytes);

}  // namespace qv::pictures
