// quorvel-demo: the main job on the built-in sample. Renders a sample
// picture through the exported engine interface with a threshold stack and
// writes the result as a PNG.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"
#include "render/gpu/gpu.h"

namespace {

// A soft colour field with a bright disc: light and shade for the threshold.
std::vector<uint8_t> sample(uint32_t w, uint32_t h) {
  std::vector<uint8_t> p(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      double u = (x + 0.5) / w, v = (y + 0.5) / h;
      double disc = std::exp(-((u - 0.62) * (u - 0.62) + (v - 0.4) * (v - 0.4)) * 18.0);
      double light = u * u + 0.6 * disc;
      double r = 0.1 + 0.9 * light, g = 0.08 + 0.8 * light * (1.1 - v * 0.4), b = 0.15 + 0.7 * light * (0.6 + v * 0.4);
      uint8_t* px = &p[(size_t{y} * w + x) * 4];
      px[0] = uint8_t(std::lround(255 * std::fmin(r, 1.0)));
      px[1] = uint8_t(std::lround(255 * std::fmin(g, 1.0)));
      px[2] = uint8_t(std::lround(255 * std::fmin(b, 1.0)));
      px[3] = 255;
    }
  return p;
}

bool write_png(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return false;
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* px = &rgba[(size_t{y} * w + x) * 4];
      uint32_t a = px[3];
      uint32_t argb = (a << 24) | (uint32_t(px[0]) * a / 255 << 16) | (uint32_t(px[1]) * a / 255 << 8) |
                      (uint32_t(px[2]) * a / 255);
      std::memcpy(data + y * stride + x * 4, &argb, 4);
    }
  cairo_surface_mark_dirty(s);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : "quorvel-demo.png";
  const uint32_t w = 320, h = 200;
  QvEngine* engine = qv_engine_new();
  if (!engine) {
    std::fprintf(stderr, "quorvel-demo: no engine (is a Vulkan driver installed?)\n");
    return 1;
  }
  {
    auto gpu = qv::Gpu::create({.pipeline_cache = false});
    if (gpu.ok()) std::printf("GPU: %s\n", (*gpu)->adapter().c_str());
  }
  const char* stack = R"({"doc": {"background": "#101014"}, "steps": [{"id": "threshold"}]})";
  std::vector<uint8_t> in = sample(w, h), result(in.size());
  if (qv_engine_set(engine, stack) != 0 || qv_engine_render_rgba8(engine, in.data(), result.data(), w, h, 0.5) != 0) {
    std::fprintf(stderr, "quorvel-demo: %s\n", qv_engine_last_error(engine));
    qv_engine_free(engine);
    return 1;
  }
  qv_engine_free(engine);
  if (!write_png(out, result, w, h)) {
    std::fprintf(stderr, "quorvel-demo: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("wrote %s (%ux%u, threshold stack)\n", out.c_str(), w, h);
  return 0;
}
