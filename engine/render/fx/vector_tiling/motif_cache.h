// The drawings an effect object has read, keyed by their whole markup text:
// each one's slot geometry and uploaded texture, or the memory that it gave
// no drawing (and why, when a bound refused it).
//
// Built-in drawings stay for the object's life. The user's own drawings (a
// new text with every edit previewed) are kept up to `custom_capacity`, the
// least recently used leaving first, so a long run of edits holds memory
// flat. A frame asks for at most five drawings, all kept while it draws.
//
// Owned by one effect object; one thread at a time. `Texture` is the
// uploaded picture (a GPU target in the effect, a stand-in in tests).
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "render/fx/vector_tiling/params.h"
#include "render/fx/vector_tiling/shape_atlas.h"

namespace qv::fx::vector_tiling {

inline constexpr size_t custom_capacity = 16;
static_assert(custom_capacity >= slot_count, "one frame's drawings stay while it draws");

template <class Texture>
class MotifCache {
 public:
  struct Motif {
    std::optional<Slot> slot;        // none: the drawing gave no field
    std::optional<Texture> texture;  // none: no field, or the upload failed
    std::string note;                // why a bound refused the drawing; empty otherwise
    size_t bytes = 0;                // texture bytes held
  };

  // The drawing of `markup`: found, or read now and its field uploaded with
  // `upload(field)` (an optional Texture); a drawing a bound refuses is told
  // once to `refused(note)`. `built_in` drawings never leave. The reference
  // holds until `custom_capacity` other user drawings have been asked for.
  template <class Upload, class Refused>
  const Motif& get(std::string_view markup, bool built_in, Upload&& upload, Refused&& refused) {
    if (auto it = entries_.find(markup); it != entries_.end()) {
      if (!it->second.built_in) order_.splice(order_.begin(), order_, it->second.place);
      return it->second.motif;
    }
    Entry entry;
    entry.built_in = built_in;
    std::optional<Field> field = build_shape_sdf(markup, &entry.motif.note);
    if (!entry.motif.note.empty()) refused(entry.motif.note);
    if (field) {
      entry.motif.slot = slot_of(*field);
      entry.motif.texture = upload(*field);
      if (entry.motif.texture) entry.motif.bytes = field->texels.size();
    }
    auto [it, added] = entries_.emplace(std::string(markup), std::move(entry));
    if (!built_in) {
      order_.push_front(&it->first);
      it->second.place = order_.begin();
      while (order_.size() > custom_capacity) {
        // By iterator: the key the list points at dies with its entry.
        auto victim = entries_.find(*order_.back());
        order_.pop_back();
        entries_.erase(victim);
      }
    }
    return it->second.motif;
  }

  // The user drawings held now.
  size_t custom_count() const { return order_.size(); }
  // Bytes held: keys and textures.
  size_t bytes() const {
    size_t n = 0;
    for (const auto& [key, entry] : entries_) n += key.size() + entry.motif.bytes;
    return n;
  }

 private:
  struct Entry {
    Motif motif;
    bool built_in = false;
    std::list<const std::string*>::iterator place;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  std::list<const std::string*> order_;  // user drawings, most recent first
};

}  // namespace qv::fx::vector_tiling
