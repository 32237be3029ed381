// quorvel-demo: the main job on the built-in sample. Renders every built
// effect with its default look on a generated sample picture through the
// exported engine interface and writes one labelled contact sheet PNG.
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// <cstdio> above defines __GLIBC__ on glibc, which the guard reads.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/free_memory.h"
#include "plugin/demo/offered.h"
#include "plugin/demo/sheet.h"
#include "plugin/engine/quorvel_engine.h"
#include "render/gpu/gpu.h"

namespace {

// Premultiplied ARGB for cairo from straight RGBA bytes.
void put_rgba(unsigned char* data, int stride, int x0, int y0, const std::vector<uint8_t>& rgba, uint32_t w,
              uint32_t h) {
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* px = &rgba[(size_t{y} * w + x) * 4];
      uint32_t a = px[3];
      uint32_t argb = (a << 24) | (uint32_t(px[0]) * a / 255 << 16) | (uint32_t(px[1]) * a / 255 << 8) |
                      (uint32_t(px[2]) * a / 255);
      std::memcpy(data + size_t(y0 + int(y)) * size_t(stride) + size_t(x0 + int(x)) * 4, &argb, 4);
    }
}

struct Tile {
  std::string id;
  std::vector<uint8_t> pixels;  // empty when the effect failed
  std::string error;
};

bool write_sheet(const std::string& path, const qv::demo::SheetLayout& layout, const std::vector<Tile>& tiles) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(layout.width), int(layout.height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.07, 0.07, 0.08);
  cairo_paint(cr);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (size_t i = 0; i < tiles.size(); ++i) {
    const qv::demo::TilePlace p = layout.place(i);
    if (!tiles[i].pixels.empty())
      put_rgba(data, stride, int(p.x), int(p.y), tiles[i].pixels, layout.tile_width, layout.tile_height);
  }
  cairo_surface_mark_dirty(s);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13.0);
  for (size_t i = 0; i < tiles.size(); ++i) {
    const qv::demo::TilePlace p = layout.place(i);
    if (tiles[i].pixels.empty()) {
      cairo_set_source_rgb(cr, 0.25, 0.1, 0.1);
      cairo_rectangle(cr, p.x, p.y, layout.tile_width, layout.tile_height);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.9);
    cairo_move_to(cr, p.x + 2, p.y + layout.tile_height + layout.label_height - 6);
    const std::string label = tiles[i].pixels.empty() ? tiles[i].id + " (failed)" : tiles[i].id;
    cairo_show_text(cr, label.c_str());
  }
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// How long one effect's programs may take to build before its tile fails.
constexpr uint32_t build_limit_ms = 240'000;

// Renders `stack` over `in` into `out`. A preview that left a step out
// (its programs were still being built) is drawn again once they are, so
// the tile shows the whole stack or fails. Gives the failure text, "" on success.
std::string render_complete(QvEngine* engine, const std::string& stack, const std::vector<uint8_t>& in,
                            std::vector<uint8_t>& out, uint32_t w, uint32_t h) {
  if (qv_engine_set(engine, stack.c_str()) != 0) return qv_engine_last_error(engine);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (qv_engine_render_rgba8(engine, in.data(), out.data(), w, h, 0.5) != 0) return qv_engine_last_error(engine);
    if (qv_engine_left_out(engine) == 0) return {};
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (spent.count() >= build_limit_ms || qv_engine_wait_ready(engine, build_limit_ms - uint32_t(spent.count())) != 0)
      return "its programs were not built within " + std::to_string(build_limit_ms / 1000) + " s";
  }
}

// Renders one tile on an engine of its own and then lets the process-wide
// GPU go and hands the freed heap back, so no tile pays for the programs
// the ones before it built.
std::string render_tile(const std::string& stack, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                        uint32_t w, uint32_t h) {
  QvEngine* engine = qv_engine_new();
  std::string error = engine ? render_complete(engine, stack, in, out, w, h) : "no engine";
  qv_engine_free(engine);
  qv_gpu_release();
  qv::give_back_free_memory();
  return error;
}

}  // namespace

// quorvel-demo [sheet.png [effect id ...]]: every built effect the plug-ins
// offer, or the ids given.
int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Large blocks get pages of their own, returned when freed. Under glibc's
  // sliding threshold a tile's large build blocks land in the heaps instead,
  // and what stays fragmented there piles up under the tiles after it.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  const std::string out = argc > 1 ? argv[1] : "quorvel-demo.png";
  std::vector<std::string> ids;
  for (int i = 2; i < argc; ++i) ids.emplace_back(argv[i]);
  if (ids.empty()) ids = qv::demo::offered_effects();
  const qv::demo::SheetLayout layout = qv::demo::layout_sheet(ids.size(), 240, 150);
  {
    auto gpu = qv::Gpu::create({.pipeline_cache = false});
    if (!gpu.ok()) {
      std::fprintf(stderr, "quorvel-demo: no engine (is a Vulkan driver installed?)\n");
      return 1;
    }
    std::printf("GPU: %s\n", (*gpu)->adapter().c_str());
  }
  const uint32_t w = layout.tile_width, h = layout.tile_height;
  const std::vector<uint8_t> in = qv::demo::sample_picture(w, h);
  // The sample under an empty stack: a tile equal to it shows no effect.
  std::vector<uint8_t> plain(in.size());
  const std::string plain_error = render_tile(qv::demo::tile_stack(""), in, plain, w, h);
  if (!plain_error.empty()) {
    std::fprintf(stderr, "quorvel-demo: the empty stack: %s\n", plain_error.c_str());
    return 1;
  }
  std::vector<Tile> tiles;
  size_t rendered = 0;
  for (const std::string& id : ids) {
    Tile t{.id = id, .pixels = std::vector<uint8_t>(in.size()), .error = {}};
    t.error = render_tile(qv::demo::tile_stack(id, qv::demo::held_params(id)), in, t.pixels, w, h);
    if (t.error.empty() && t.pixels == plain) t.error = "it drew nothing over the sample";
    if (!t.error.empty()) {
      t.pixels.clear();
      std::fprintf(stderr, "quorvel-demo: %s: %s\n", id.c_str(), t.error.c_str());
    } else {
      ++rendered;
    }
    tiles.push_back(std::move(t));
  }
  if (!write_sheet(out, layout, tiles)) {
    std::fprintf(stderr, "quorvel-demo: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("rendered %zu of %zu effects; wrote %s (%ux%u contact sheet)\n", rendered, ids.size(), out.c_str(),
              layout.width, layout.height);
  return rendered == ids.size() ? 0 : 1;
}
