/*
 * Turns loosely typed JSON call-out entries into boxes in fractions and pixels. entries_of and
 * face_of first choose which JSON to use, and resolve then reads it through the caller's reader,
 * so two callers can differ in how they read a member yet share the geometry. Results point into
 * the JSON given, which must outlive them.
 */
#include "render/shared/callouts/callouts.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"

namespace qv::callouts {

using nlohmann::json;

namespace {

// Arrays have no named members, so an array entry or face reads each one as absent.
const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

double coerce(const json* value) {
  const double v = js::number(value);
  return std::isfinite(v) ? v : 0.0;
}

// The array test must come first, since coerce reads [0.5] as 0.5.
double coerce_flat(const json* value) { return value && value->is_array() ? 0.0 : coerce(value); }

const json& default_callouts() {
  static const json list = json::parse(R"([
    {"id": "subject", "kind": "face", "srcX": 0.3, "srcY": 0.08, "srcW": 0.3, "srcH": 0.18,
     "dstX": 0.62, "dstY": 0.08, "dstW": 0.28, "dstH": 0.2, "label": ""},
    {"id": "auto-mid", "kind": "extra", "srcX": 0.35, "srcY": 0.45, "srcW": 0.22, "srcH": 0.16,
     "dstX": 0.05, "dstY": 0.46, "dstW": 0.22, "dstH": 0.18, "label": ""},
    {"id": "auto-feet", "kind": "extra", "srcX": 0.35, "srcY": 0.78, "srcW": 0.22, "srcH": 0.14,
     "dstX": 0.62, "dstY": 0.74, "dstW": 0.24, "dstH": 0.18, "label": ""}])");
  return list;
}

const json* entries_of(const json* value) {
  if (!value || value->is_null()) return &default_callouts();
  return value->is_array() ? value : nullptr;
}

const json* face_of(const json* auto_detect, const json* detected_face) {
  if (!js::truthy(auto_detect) || !detected_face) return nullptr;
  return detected_face->is_object() || detected_face->is_array() ? detected_face : nullptr;
}

std::vector<Resolved> resolve(const json* entries, const json* face, double width, double height, Reader reader) {
  auto read = [reader](const json& object, const char* name) { return reader(member(object, name)); };
  std::vector<Resolved> out;
  if (!entries || !entries->is_array()) return out;
  for (const json& e : *entries) {
    if (!e.is_object() && !e.is_array()) continue;
    Resolved r;
    r.entry = &e;
    // Taken before the push, so skipped entries leave no gap in the numbering.
    r.index = static_cast<uint32_t>(out.size());
    Box s{read(e, "srcX"), read(e, "srcY"), read(e, "srcW"), read(e, "srcH")};
    const json* kind = member(e, "kind");
    if (face && kind && kind->is_string() && kind->get_ref<const std::string&>() == "face") {
      const double fx = read(*face, "x"), fy = read(*face, "y"), fw = read(*face, "w"), fh = read(*face, "h");
      // Widens the face by 20% on each side and 24% above and below, hence the factors 1.4 and
      // 1.48. A face at x 0.4 of width 0.1 gives x 0.38 and width 0.14.
      const double pad_x = fw * 0.2;
      const double pad_y = fh * 0.2 * 1.2;
      s.x = std::max(fx - pad_x, 0.0);
      // The position is settled first because the size is limited to what remains of the picture
      // beyond it.
      s.w = std::min(1 - s.x, fw * 1.4);
      s.y = std::max(fy - pad_y, 0.0);
      s.h = std::min(1 - s.y, fh * 1.48);
      r.face = true;
    }
    r.src_fraction = s;
    r.src = {s.x * width, s.y * height, s.w * width, s.h * height};
    r.dst = {read(e, "dstX") * width, read(e, "dstY") * height, read(e, "dstW") * width, read(e, "dstH") * height};
    out.push_back(r);
  }
  return out;
}

}  // namespace qv::callouts
