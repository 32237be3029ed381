/*
 * Recomputes on the CPU, pixel by pixel, what the two programs draw. The light comes first:
 * ribbons are built from the settings and summed into a picture of the source's size. The glass
 * step then bends, splits and blurs the source inside the polygon, dims it, and adds that light
 * and the edge reflections on top. Both steps take their numbers from the block builders declared
 * with the passes, and measure in world units, where 1 is the height of the source.
 */
#include "render/fx/prism_light/prism_light_model.h"

#include <algorithm>
#include <cmath>

#include "render/fx/prism_light/pass.h"
#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"

namespace qv::fx::prism_light::model {

namespace {

using look::f32;
using namespace qv::test::twin;

struct Light {
  std::vector<V3> rgb;
  std::vector<bool> fragile;
};

// Refines the quotient once: the inner fma takes the remainder a - q * b with a single rounding,
// and the outer one adds that remainder, divided by b, back to q.
float beam_divide(float a, float b) {
  const float q = a / b;
  return std::fma(std::fma(-q, b, a), 1.0f / b, q);
}

// The light target: every ribbon added where its quad covers a pixel centre.
Light beams(const PrismSettings& s, Size size) {
  std::array<SegmentFloats, max_segments> seg{};
  const size_t count = build_light_segments(s, glass_polygon(s), seg);
  const blocks::BeamParams b = beam_params(s, size);
  const float h = static_cast<float>(b.resolution.y);
  const float glow = static_cast<float>(b.glow), strength = static_cast<float>(b.strength);
  const V3 tint{static_cast<float>(b.tint.x), static_cast<float>(b.tint.y), static_cast<float>(b.tint.z)};
  // The braces initialise the members in order, so rgb already has its size when fragile reads it;
  // rgb must stay the first member of Light.
  Light out{std::vector<V3>(static_cast<size_t>(size.width) * size.height), std::vector<bool>(out.rgb.size())};
  // Written as a negated test so that a strength that is not a number also gives a black light
  // picture.
  if (!(s.light_strength > 0) || count == 0) return out;
  for (size_t i = 0; i < count; ++i) {
    // Floats 0 to 3 hold the two ends, 4 to 6 the colour, 7 and 8 the widths at the start and the
    // end, and 9 the fade code.
    const SegmentFloats& g = seg[i];
    const float ax = g[0], ay = g[1], dx = g[2] - g[0], dy = g[3] - g[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / len, uy = dy / len;
    const float nx = -dy / len, ny = dx / len;
    const float w0 = g[7], w1 = g[8], fade_code = g[9];
    const float halo = f32(0.002) + glow * f32(0.07);
    // The quad reaches 1.5 widths plus 3 halos to each side. With glow 1 and a width of 0.05, the
    // halo is 0.072 and the reach 0.075 + 0.216 = 0.291.
    const float e0 = w0 * 1.5f + halo * 3.0f, e1 = w1 * 1.5f + halo * 3.0f;
    const float cap = halo * 3.0f + std::max(w0, w1) * 1.5f;
    for (uint32_t y = 0; y < size.height; ++y)
      for (uint32_t x = 0; x < size.width; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        // Both axes are divided by the height, so distances are equal in x and y; a 48 by 32
        // source spans 1.5 by 1.
        const float wx = beam_divide(px, h) - ax, wy = beam_divide(py, h) - ay;
        const float along = wx * ux + wy * uy, across = wx * nx + wy * ny;
        // Inside the trapezoid the vertex stage draws, tested in world units.
        const float u = (along + cap) / (len + 2 * cap);
        // u is 0 at one cap before the start and 1 at one cap past the end, so the reach is
        // interpolated over the whole quad and not only between the segment's ends.
        const float extent = e0 + (e1 - e0) * u;
        const float margin_u = std::min(u, 1.0f - u) * (len + 2 * cap), margin_v = extent - std::fabs(across);
        const size_t at = static_cast<size_t>(y) * size.width + x;
        const float hair = 0.05f / h;
        // Marked before the coverage test, so pixels just outside the quad count as fragile too.
        // The band is a twentieth of a pixel on each side of the edge.
        if (std::fabs(margin_u) < hair || std::fabs(margin_v) < hair) out.fragile[at] = true;
        if (margin_u < 0 || margin_v < 0) continue;
        const float t = clampf(along / len, 0, 1);
        const float width = std::max(f32(0.0005), mixf(w0, w1, t));
        // Zero between the two ends and the overshoot beyond them, so d2 is the squared distance
        // to the segment and the glow closes in a round cap.
        const float end_d = std::max(0.0f, std::max(-along, along - len));
        const float d2 = across * across + end_d * end_d;
        const float core = std::exp(-2.0f * d2 / (width * width));
        const float hw = width + halo;
        const float halo_term = std::exp(-2.0f * d2 / (hw * hw)) * glow * f32(0.19);
        float fade = 1;
        // A code above 0.5 fades the ribbon out from 45% of its length to its end, so t = 0.725
        // gives 0.5. A code below -0.5 fades it in over the first 12%, and a code between the two
        // leaves it at full strength.
        if (fade_code > 0.5f) fade = 1.0f - smoothstepf(f32(0.45), 1.0f, t);
        else if (fade_code < -0.5f) fade = smoothstepf(0.0f, f32(0.12), t);
        // A ribbon that widens gets dimmer in proportion: from 0.01 to 0.03 wide, the middle is
        // 0.02 wide and keeps half the energy. One that narrows is capped at 1 and never
        // brightens.
        const float energy = (core + halo_term) * fade * strength * std::min(1.0f, w0 / width);
        // Each ribbon is blended into the binary16 target in draw order.
        for (int c = 0; c < 3; ++c) out.rgb[at][c] = half_toward_zero(out.rgb[at][c] + g[4 + c] * tint[c] * energy);
      }
  }
  return out;
}

// Keeps the source by reference, so the vector must outlive it. boundary works in world units,
// while sample takes coordinates from 0 to 1.
struct Glass {
  const std::vector<Rgba>& src;
  Size size;
  blocks::GlassParamsGlass g;
  int count;

  struct Edge {
    float d;
    float nx, ny;
  };
  // The signed distance to the polygon is the largest distance to any edge line: negative inside,
  // positive outside. This needs a convex polygon whose vertices run so that the normals point
  // out; an edge from (0, 0) to (1, 0) has the normal (0, -1), so (0.5, 0.25) lies at -0.25 from
  // it. An edge of no length yields NaN, which fails the comparison and is passed over.
  Edge boundary(float px, float py) const {
    Edge best{-100.0f, 0.0f, -1.0f};
    for (int i = 0; i < count; ++i) {
      const float ax = static_cast<float>(g.vertices[i].x), ay = static_cast<float>(g.vertices[i].y);
      const float bx = static_cast<float>(g.vertices[(i + 1) % count].x);
      const float by = static_cast<float>(g.vertices[(i + 1) % count].y);
      const float nx0 = by - ay, ny0 = ax - bx;
      const float l = std::sqrt(nx0 * nx0 + ny0 * ny0);
      const float nx = nx0 / l, ny = ny0 / l;
      const float d = (px - ax) * nx + (py - ay) * ny;
      if (d > best.d) best = {d, nx, ny};
    }
    return best;
  }
  Rgba texel(int x, int y) const { return qv::test::twin::texel_at(src, size, x, y); }
  // Bilinear filter with coordinates held half a texel inside the picture, so the border colour
  // extends outwards. At a width of 48, u = 0.5 gives x = 23.5, an even mix of texels 23 and 24.
  Rgba sample(float u, float v) const {
    const float rw = static_cast<float>(size.width), rh = static_cast<float>(size.height);
    u = clampf(u, 0.5f / rw, 1.0f - 0.5f / rw);
    v = clampf(v, 0.5f / rh, 1.0f - 0.5f / rh);
    const float x = u * rw - 0.5f, y = v * rh - 0.5f;
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    Rgba out{};
    for (int c = 0; c < 4; ++c) {
      const float top = mixf(texel(ix, iy)[c], texel(ix + 1, iy)[c], fx);
      const float bottom = mixf(texel(ix, iy + 1)[c], texel(ix + 1, iy + 1)[c], fx);
      out[c] = mixf(top, bottom, fy);
    }
    return out;
  }
};

float dot3(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 norm3(const V3& a) {
  const float l = std::sqrt(dot3(a, a));
  return {a[0] / l, a[1] / l, a[2] / l};
}

}  // namespace

// Walks the output pixels while line widths and lookups follow the source's size, so an output of
// another size samples the same scene. The optional is always filled.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output,
                                       const PrismSettings& s) {
  const Light light = beams(s, source_size);
  const std::vector<Point> polygon = glass_polygon(s);
  Glass glass{source, source_size, glass_params(s, polygon, source_size), static_cast<int>(polygon.size())};
  const blocks::GlassParamsGlass& g = glass.g;
  const float rw = static_cast<float>(g.resolution.x), rh = static_cast<float>(g.resolution.y);
  const float thickness = static_cast<float>(g.thickness), ior = static_cast<float>(g.ior);
  const float opacity = static_cast<float>(g.opacity), frost = static_cast<float>(g.frost);
  const float dim = static_cast<float>(g.dim), cx = static_cast<float>(g.center.x), cy = static_cast<float>(g.center.y);
  std::vector<Pixel> out(static_cast<size_t>(output.width) * output.height);
  for (uint32_t oy = 0; oy < output.height; ++oy)
    for (uint32_t ox = 0; ox < output.width; ++ox) {
      const float u = (static_cast<float>(ox) + 0.5f) / static_cast<float>(output.width);
      const float v = (static_cast<float>(oy) + 0.5f) / static_cast<float>(output.height);
      const int tx = static_cast<int>(std::floor(u * rw)), ty = static_cast<int>(std::floor(v * rh));
      const Rgba src = glass.texel(tx, ty);
      // The light picture has the source's size, so one clamped index serves both the beam colour
      // and the fragile mark.
      const size_t li = static_cast<size_t>(std::clamp(ty, 0, static_cast<int>(source_size.height) - 1)) *
                            source_size.width +
                        static_cast<size_t>(std::clamp(tx, 0, static_cast<int>(source_size.width) - 1));
      const V3 beam = light.rgb[li];
      const float aspect = rw / rh;
      const float wx = u * aspect, wy = v;
      const float pixel = 1.0f / rh;
      const Glass::Edge edge = glass.boundary(wx, wy);
      // Coverage falls from 1 to 0 across two source pixels centred on the edge, and is 0.5
      // exactly on it.
      const float body = 1.0f - smoothstepf(-pixel, pixel, edge.d);
      const float bevel_width = thickness * f32(0.72);
      // 1 at the outline, falling to 0 at 0.72 of the thickness inside. It is also 1 outside the
      // glass, where the coverage in amount cancels the terms that use it.
      const float bevel = 1.0f - smoothstepf(0.0f, bevel_width, -edge.d);
      // Measuring from a shifted point draws the rear outline moved right and down: by 0.048 and
      // 0.07 for a thickness of 0.1.
      const Glass::Edge back = glass.boundary(wx - thickness * f32(0.48), wy - thickness * f32(0.7));
      // The falloff is at least one source pixel wide so that thin lines survive in small
      // pictures: at 32 rows 1/32 wins over 0.0018, at 1080 rows the fixed width does.
      const float back_line = std::exp(-std::fabs(back.d) / std::max(pixel, f32(0.0018)));
      const float outline = std::exp(-std::fabs(edge.d) / std::max(pixel, f32(0.0013)));
      const float inner = std::exp(-std::fabs(edge.d + bevel_width) / std::max(pixel, f32(0.0008)));
      // The normal leans outwards a little over the flat face (0.13) and strongly at the outline
      // (1.93), which is what makes the bevel catch the lights below.
      const float k = f32(0.13) + bevel * f32(1.8);
      const V3 normal = norm3({edge.nx * k, edge.ny * k, 1.0f});
      const V3 view = norm3({(wx - cx) * f32(0.22), (wy - cy) * f32(0.22), 1.0f});
      const float vn = dot3(view, normal);
      // reflect(-view, normal) = -view - 2 dot(normal, -view) normal
      const V3 refl{-view[0] + 2 * vn * normal[0], -view[1] + 2 * vn * normal[1], -view[2] + 2 * vn * normal[2]};
      const V3 box = norm3({f32(-0.65), f32(-0.8), f32(-0.35)});
      const float softbox = std::pow(std::max(0.0f, dot3(refl, box)), 10.0f);
      // The high power leaves a narrow stripe: 0.1 away from its centre the value is already 0.9
      // to the 65th, about 0.001.
      const float strip = std::pow(std::max(0.0f, 1.0f - std::fabs(refl[0] + refl[1] * f32(0.42) - f32(0.18))), 65.0f);
      const float rl = std::sqrt(0.25f + 0.64f);
      const float rim = f32(0.2) + f32(0.8) * std::pow(std::fabs(edge.nx * (-0.5f / rl) + edge.ny * (0.8f / rl)), 3.0f);
      // Reflection grows from 0.035 when the surface faces the viewer to 1 at a grazing angle.
      const float fresnel = f32(0.035) + f32(0.965) * std::pow(1.0f - std::fabs(vn), 5.0f);
      const float ks = f32(0.12) + bevel * f32(1.8);
      // The shift is found in world units, so x is divided by the aspect to become a texture
      // offset. An index of 1 gives no shift at all.
      const float sx = (edge.nx * ks + (wx - cx) * f32(0.35)) * thickness * (ior - 1.0f) / aspect;
      const float sy = (edge.ny * ks + (wy - cy) * f32(0.35)) * thickness * (ior - 1.0f) / 1.0f;
      // Red is shifted less than green and blue more. A dispersion of 1 gives 0.65, 1 and 1.35
      // times the shift; 0 makes the three samples coincide.
      const float sep = f32(0.35) * static_cast<float>(g.dispersion);
      const Rgba r = glass.sample(u + sx * (1.0f - sep), v + sy * (1.0f - sep));
      const Rgba gg = glass.sample(u + sx, v + sy);
      const Rgba b = glass.sample(u + sx * (1.0f + sep), v + sy * (1.0f + sep));
      Rgba refracted{r[0], gg[1], b[2], std::max(r[3], std::max(gg[3], b[3]))};
      const float bx = frost * thickness * f32(0.28) / aspect, by = frost * thickness * f32(0.28);
      const Rgba f1 = glass.sample(u + sx + bx, v + sy), f2 = glass.sample(u + sx - bx, v + sy);
      const Rgba f3 = glass.sample(u + sx, v + sy + by), f4 = glass.sample(u + sx, v + sy - by);
      // The four blur samples sit around green's position, so more frost also washes out the
      // colour split.
      for (int c = 0; c < 4; ++c) refracted[c] = mixf(refracted[c], (f1[c] + f2[c] + f3[c] + f4[c]) * 0.25f, frost);
      const float amount = opacity * body;
      Rgba picture{};
      for (int c = 0; c < 4; ++c) picture[c] = mixf(src[c], refracted[c], amount);
      // Scaled by opacity alone and not by coverage, so the lines keep their soft outer half
      // beyond the body.
      const float edge_light = (outline * rim * f32(0.65) + inner * rim * f32(0.14) + back_line * f32(0.18)) * opacity;
      const float reflection =
          ((softbox * f32(0.25) + strip * f32(0.32)) * (fresnel + bevel * f32(0.35)) + bevel * f32(0.026)) * amount;
      const V3 tone{f32(0.86), f32(0.94), 1.0f};
      V3 emission{};
      for (int c = 0; c < 3; ++c)
        emission[c] = beam[c] * (1.0f - amount * frost * f32(0.2)) + tone[c] * (edge_light + reflection);
      // Light gives alpha of its own, so it stays visible over a transparent source: a brightest
      // channel of 0.5 yields 1 - exp(-1), about 0.63.
      const float light_alpha = 1.0f - std::exp(-std::max(emission[0], std::max(emission[1], emission[2])) * 2.0f);
      const float body_alpha = amount * (f32(0.025) + bevel * f32(0.08));
      Pixel& p = out[static_cast<size_t>(oy) * output.width + ox];
      // Dimming acts on the picture only; the light is added afterwards at full strength.
      for (int c = 0; c < 3; ++c) p.rgba[c] = picture[c] * (1.0f - dim) * (1.0f - amount * f32(0.08)) + emission[c];
      p.rgba[3] = std::max(picture[3], std::max(body_alpha, light_alpha));
      p.fragile = light.fragile[li];
    }
  return out;
}

}  // namespace qv::fx::prism_light::model
