// The engine's picture service over this module: glyph atlases and host
// pictures through the process-wide cache, as copies of the kept bytes.
// Include where an engine is made, then `engine.set_pictures(pictures::service())`.
#pragma once

#include "plugin/engine/compose.h"
#include "plugin/pictures/pictures.h"

namespace qv::pictures {

inline PictureService service() {
  PictureService s;
  s.atlas = [](const nlohmann::json& request) -> Result<std::string> {
    auto p = atlas_cached(request);
    if (!p.ok()) return p.error();
    return std::string(**p);
  };
  s.host = [](const nlohmann::json& request) -> Result<std::string> {
    auto p = host_cached(request);
    if (!p.ok()) return p.error();
    return std::string(**p);
  };
  return s;
}

}  // namespace qv::pictures
