/*
 * Opens one font face with FreeType and reads glyph ids, tables, advances, outlines and metrics
 * from it. Both factories run through open, which sizes the face to one pixel per font unit and
 * fixes its variation position. Advances, outlines and metrics therefore come out in font units,
 * and each query scales them by size / upem. Queries that touch the face hold its mutex, because
 * FreeType loads every glyph into the face's single glyph slot.
 */
#include "plugin/fonts/typeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qv::canvas {
namespace {

// Ids start at 1, so the default 0 marks a typeface that has not opened. Atomic because faces may
// open on several threads at once.
std::atomic<uint32_t> next_id{1};

// Travels through FreeType's void pointer during one decomposition. The path is borrowed from
// glyph_path, and scale turns 26.6 font units into pixels.
struct Sink {
  Path* path;
  float scale;
};

// FreeType reports where a contour starts but not where it ends, so each move closes the contour
// before it. Y is negated here and in the other callbacks because font outlines grow upwards.
// Returning 0 lets the decomposition go on.
int sink_move(const FT_Vector* to, void* u) {
  auto* s = static_cast<Sink*>(u);
  if (s->path->has_points()) s->path->close();
  s->path->move_to(to->x * s->scale, -to->y * s->scale);
  return 0;
}
int sink_line(const FT_Vector* to, void* u) {
  auto* s = static_cast<Sink*>(u);
  s->path->line_to(to->x * s->scale, -to->y * s->scale);
  return 0;
}
int sink_conic(const FT_Vector* c, const FT_Vector* to, void* u) {
  auto* s = static_cast<Sink*>(u);
  s->path->quad_to(c->x * s->scale, -c->y * s->scale, to->x * s->scale, -to->y * s->scale);
  return 0;
}
int sink_cubic(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) {
  auto* s = static_cast<Sink*>(u);
  s->path->cubic_to(a->x * s->scale, -a->y * s->scale, b->x * s->scale, -b->y * s->scale, to->x * s->scale,
                    -to->y * s->scale);
  return 0;
}

}  // namespace

std::shared_ptr<Typeface> Typeface::from_memory(std::span<const unsigned char> bytes,
                                                const std::vector<VariationSetting>& coords) {
  if (bytes.empty()) return nullptr;
  std::shared_ptr<Typeface> t(new Typeface());
  // A failed open may leave a library or a face behind; dropping the pointer runs the destructor,
  // which frees whichever exists.
  if (!t->open(bytes.data(), bytes.size(), nullptr, 0, coords)) return nullptr;
  return t;
}

std::shared_ptr<Typeface> Typeface::from_file(const std::string& path, int index, const std::string& family) {
  std::shared_ptr<Typeface> t(new Typeface());
  if (!t->open(nullptr, 0, path.c_str(), index, {})) return nullptr;
  if (!family.empty()) t->family_ = family;
  return t;
}

bool Typeface::open(const unsigned char* data, size_t size, const char* path, int index,
                    const std::vector<VariationSetting>& coords) {
  // Each typeface has its own library, so the per-face mutex is enough and no lock is needed
  // between typefaces.
  if (FT_Init_FreeType(&lib_)) {
    lib_ = nullptr;
    return false;
  }
  FT_Error err = data ? FT_New_Memory_Face(lib_, data, static_cast<FT_Long>(size), index, &face_)
                      : FT_New_Face(lib_, path, index, &face_);
  // Bitmap-only faces are refused, since nothing here could scale them or take an outline from
  // them.
  if (err || !(face_->face_flags & FT_FACE_FLAG_SCALABLE)) return false;
  upem_ = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
  // Outlines load at one pixel per font unit, so 26.6 values are font units * 64.
  if (FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(upem_) * 64, 72, 72)) return false;
  id_ = next_id++;
  family_ = face_->family_name ? face_->family_name : "";
  // FreeType marks an absent OS/2 table with version 0xFFFF; the weight then stays 400.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    if (os2->usWeightClass > 0) weight_ = os2->usWeightClass;
  }
  FT_MM_Var* mm = nullptr;
  if ((face_->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) && FT_Get_MM_Var(face_, &mm) == 0) {
    std::vector<FT_Fixed> values(mm->num_axis);
    for (FT_UInt a = 0; a < mm->num_axis; ++a) {
      uint32_t axis = static_cast<uint32_t>(mm->axis[a].tag);
      float v = mm->axis[a].def / 65536.0f;
      // An axis keeps its default unless coords names it. The value is clamped to the axis range,
      // and with duplicate tags the last one wins.
      for (const auto& c : coords) {
        if (c.tag == axis) {
          v = std::clamp(c.value, mm->axis[a].minimum / 65536.0f, mm->axis[a].maximum / 65536.0f);
        }
      }
      values[a] = static_cast<FT_Fixed>(std::lround(v * 65536.0));
      axes_.push_back(axis);
      position_.push_back({axis, v});
    }
    FT_Set_Var_Design_Coordinates(face_, mm->num_axis, values.data());
    FT_Done_MM_Var(lib_, mm);
  }
  return true;
}

Typeface::~Typeface() {
  if (face_) FT_Done_Face(face_);
  // The library goes last because the face belongs to it.
  if (lib_) FT_Done_FreeType(lib_);
}

bool Typeface::has_axis(uint32_t axis_tag) const {
  for (uint32_t a : axes_) {
    if (a == axis_tag) return true;
  }
  return false;
}

uint16_t Typeface::glyph_id(char32_t c) const {
  std::lock_guard lock(mu_);
  FT_UInt g = FT_Get_Char_Index(face_, c);
  // Glyph 0 means missing, so an index that does not fit 16 bits counts as missing instead of
  // being cut to some other glyph.
  return g > 0xFFFF ? 0 : static_cast<uint16_t>(g);
}

std::optional<std::vector<uint8_t>> Typeface::table(uint32_t table_tag) const {
  std::lock_guard lock(mu_);
  FT_ULong len = 0;
  // With a null buffer and length 0 FreeType only reports the table's length; the second call
  // fills the buffer.
  if (FT_Load_Sfnt_Table(face_, table_tag, 0, nullptr, &len) || len == 0) return std::nullopt;
  std::vector<uint8_t> out(len);
  if (FT_Load_Sfnt_Table(face_, table_tag, 0, out.data(), &len)) return std::nullopt;
  return out;
}

float Typeface::advance(uint16_t glyph, float size) const {
  std::lock_guard lock(mu_);
  // Cached in font units, so one entry serves all sizes: 600 units at upem 1000 and size 20 give
  // 12 pixels. A glyph that fails to load is cached as 0.
  auto it = advances_.find(glyph);
  if (it == advances_.end()) {
    float units = 0;
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT) == 0) {
      units = static_cast<float>(face_->glyph->linearHoriAdvance / 65536.0);
    }
    it = advances_.emplace(glyph, units).first;
  }
  return it->second * size / static_cast<float>(upem_);
}

Path Typeface::glyph_path(uint16_t glyph, float size, bool embolden) const {
  std::lock_guard lock(mu_);
  Path path;
  if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT)) return path;
  if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return path;
  // This is the slot's own outline and emboldening changes it in place. The load above starts
  // afresh on each call, so the growth never adds up.
  FT_Outline& outline = face_->glyph->outline;
  // Synthetic bold grows the outline by 1/24 of the em.
  if (embolden) FT_Outline_Embolden(&outline, static_cast<FT_Pos>(upem_) * 64 / 24);
  // The 64 undoes the 26.6 format: at upem 1000 and size 20 an em of 64000 becomes 20 pixels.
  Sink sink{&path, size / (static_cast<float>(upem_) * 64.0f)};
  FT_Outline_Funcs funcs{sink_move, sink_line, sink_conic, sink_cubic, 0, 0};
  FT_Outline_Decompose(&outline, &funcs, &sink);
  // Closes the last contour, which no further move follows. A glyph without contours, such as a
  // space, returns an empty path.
  if (path.has_points()) path.close();
  return path;
}

FontMetrics Typeface::metrics(float size) const {
  std::lock_guard lock(mu_);
  float upem = static_cast<float>(upem_);
  float ascent = 0, descent = 0;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
  constexpr int kUseTypoMetrics = 1 << 7;
  if (os2 && os2->version != 0xFFFF && (os2->fsSelection & kUseTypoMetrics)) {
    ascent = -os2->sTypoAscender / upem;
    descent = -os2->sTypoDescender / upem;
  } else {
    ascent = -face_->ascender / upem;
    // Font descenders are normally negative, so negating gives the positive, downward value: -200
    // at upem 1000 and size 20 becomes 4.
    descent = -face_->descender / upem;
  }
  return {ascent * size, descent * size};
}

}  // namespace qv::canvas
