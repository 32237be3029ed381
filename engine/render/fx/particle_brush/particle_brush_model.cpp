/*
 * Replays the effect on the CPU in f32, rounding stored pixels to binary16, to predict the picture
 * and mark pixels that cannot be predicted firmly. Twin::frame gets its steps from the clock; each
 * step moves the particles, fades the current trail into the other one and draws strokes on top.
 * The final trail is then laid over the source. Doubt travels the same way: a decision near a
 * threshold makes a particle fragile, its strokes spread a trail's lo and hi bounds, and a wide
 * spread marks the output pixel.
 */
#include "render/fx/particle_brush/particle_brush_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/fx/particle_brush/pass.h"
#include "render/node/effect_testing.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::particle_brush::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;
using qv::test::half;

using F3 = std::array<float, 3>;
using U3 = std::array<uint32_t, 3>;

// Within this of a decision the GPU's own exp or conversions may decide otherwise.
constexpr float hair = 1e-4f;
// A pixel centre within this of a stroke's edge (pixels) may be covered or not.
constexpr double edge_hair = 1.0 / 256 + 1e-6;
// Output coverage below this is fragile.
constexpr float faint = 2e-3f;

// Block fields are f64; narrowing them before use keeps the arithmetic in the precision the shader
// works in.
float f32(double v) { return static_cast<float>(v); }

F3 add(F3 a, F3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
F3 sub(F3 a, F3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
F3 mulk(F3 a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float dot3(F3 a, F3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// brushLinear: our own bilinear weights on a 1/256 grid, then binary16.
Rgba linear_at(const std::vector<Rgba>& px, Size size, float u, float v) {
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  // Texel centres sit at half positions: with a width of 4, u = 0.5 gives 1.5, an even mix of
  // texels 1 and 2.
  const float px_ = u * w - 0.5f, py = v * h - 0.5f;
  const float bx = std::floor(px_), by = std::floor(py);
  // The rounded weight can reach 1, which selects the right-hand texel alone.
  const float fx = std::nearbyint((px_ - bx) * 256.0f) / 256.0f;
  const float fy = std::nearbyint((py - by) * 256.0f) / 256.0f;
  const int x = static_cast<int>(bx), y = static_cast<int>(by);
  // At u = 0 x is -1, and at u = 1 x + 1 equals the width, so this relies on texel_at accepting
  // coordinates outside the picture.
  const Rgba a00 = texel_at(px, size, x, y), a10 = texel_at(px, size, x + 1, y);
  const Rgba a01 = texel_at(px, size, x, y + 1), a11 = texel_at(px, size, x + 1, y + 1);
  Rgba out;
  for (size_t k = 0; k < 4; ++k) {
    const float top = a00[k] + (a10[k] - a00[k]) * fx;
    const float bottom = a01[k] + (a11[k] - a01[k]) * fx;
    out[k] = half(top + (bottom - top) * fy);
  }
  return out;
}

float luma(const Rgba& c) { return qv::test::twin::luminance(qv::test::twin::rgb(c)); }

// Hashes three integers into three numbers from 0 to 1, both ends included. The products must wrap
// modulo 2^32, hence the unsigned types, and each line of `mix` uses the values the lines before
// it have just changed. The same inputs give the same numbers, so a particle's index, the tick and
// a purpose number fix each draw.
F3 rand3(uint32_t a, uint32_t b, uint32_t c) {
  U3 v{a * 1664525u + 1013904223u, b * 1664525u + 1013904223u, c * 1664525u + 1013904223u};
  auto mix = [&] {
    v[0] += v[1] * v[2];
    v[1] += v[2] * v[0];
    v[2] += v[0] * v[1];
  };
  mix();
  for (auto& x : v) x ^= x >> 16;
  mix();
  const float k = f32(1.0 / 4294967295.0);
  return {static_cast<float>(v[0]) * k, static_cast<float>(v[1]) * k, static_cast<float>(v[2]) * k};
}

using U4 = std::array<uint32_t, 4>;
U4 permute(U4 x) {
  // Inputs here stay at or below 288 + 288 + 1 = 577, for which the product is about 11 million
  // and cannot overflow 32 bits.
  for (auto& e : x) e = ((34u * e + 1u) * e) % 289u;
  return x;
}

float step(float edge, float x) { return x >= edge ? 1.0f : 0.0f; }

struct Noise {
  float value;
  F3 grad;
};

// Simplex noise in three dimensions with its analytic gradient. The point is skewed to find its
// cell, four corners each get a hashed gradient, and their fading contributions are summed. curl
// reads only the gradient, so an error in `value` would not show in the particles.
Noise snoise3(F3 v) {
  const float s = (v[0] + v[1] + v[2]) * f32(1.0 / 3.0);
  const F3 cell{std::floor(v[0] + s), std::floor(v[1] + s), std::floor(v[2] + s)};
  const float t = (cell[0] + cell[1] + cell[2]) * f32(1.0 / 6.0);
  const F3 x0{v[0] - cell[0] + t, v[1] - cell[1] + t, v[2] - cell[2] + t};
  // Ranks the coordinates to choose the tetrahedron within the cell. For x0 = (0.3, 0.2, 0.1), g
  // is (1, 1, 0) and lz is (1, 0, 0), so the middle corners are i1 = (1, 0, 0) and i2 = (1, 1, 0):
  // the largest axis steps first.
  const F3 g{step(x0[1], x0[0]), step(x0[2], x0[1]), step(x0[0], x0[2])};
  const F3 l{1.0f - g[0], 1.0f - g[1], 1.0f - g[2]};
  // l.zxy
  const F3 lz{l[2], l[0], l[1]};
  const F3 i1{std::min(g[0], lz[0]), std::min(g[1], lz[1]), std::min(g[2], lz[2])};
  const F3 i2{std::max(g[0], lz[0]), std::max(g[1], lz[1]), std::max(g[2], lz[2])};
  const float c6 = f32(1.0 / 6.0), c3 = f32(1.0 / 3.0);
  // Each unit step along an axis is unskewed by 1/6 on all axes: one step adds 1/6, two add 1/3,
  // and the far corner gives -1 + 1/2.
  const F3 x1{x0[0] - i1[0] + c6, x0[1] - i1[1] + c6, x0[2] - i1[2] + c6};
  const F3 x2{x0[0] - i2[0] + c3, x0[1] - i2[1] + c3, x0[2] - i2[2] + c3};
  const F3 x3{x0[0] - 0.5f, x0[1] - 0.5f, x0[2] - 0.5f};

  U3 i;
  for (size_t k = 0; k < 3; ++k) {
    const int32_t ci = static_cast<int32_t>(cell[k]);
    // C++ keeps the sign of the dividend in %, so the second addition is needed: cell -1 becomes
    // 288, not a huge unsigned number.
    i[k] = static_cast<uint32_t>(((ci % 289) + 289) % 289);
  }
  const U3 u1{static_cast<uint32_t>(i1[0]), static_cast<uint32_t>(i1[1]), static_cast<uint32_t>(i1[2])};
  const U3 u2{static_cast<uint32_t>(i2[0]), static_cast<uint32_t>(i2[1]), static_cast<uint32_t>(i2[2])};
  // Hashes z, then y, then x, for the four corners side by side. The entries are the cell's
  // origin, i1, i2 and the far corner.
  U4 p = permute({i[2], i[2] + u1[2], i[2] + u2[2], i[2] + 1u});
  p = permute({p[0] + i[1], p[1] + i[1] + u1[1], p[2] + i[1] + u2[1], p[3] + i[1] + 1u});
  p = permute({p[0] + i[0], p[1] + i[0] + u1[0], p[2] + i[0] + u2[0], p[3] + i[0] + 1u});

  std::array<float, 4> x, y, h;
  for (size_t k = 0; k < 4; ++k) {
    // The hash picks one of 49 points on a 7 x 7 grid, with x and y from about -0.929 to 0.786. h
    // is what remains of 1 after |x| and |y|, and is negative for points outside the diamond.
    const uint32_t j = p[k] % 49u;
    x[k] = static_cast<float>(j / 7u) * f32(0.285714285714) - f32(0.928571428571);
    y[k] = static_cast<float>(j % 7u) * f32(0.285714285714) - f32(0.928571428571);
    h[k] = 1.0f - std::fabs(x[k]) - std::fabs(y[k]);
  }
  const std::array<float, 4> b0{x[0], x[1], y[0], y[1]}, b1{x[2], x[3], y[2], y[3]};
  std::array<float, 4> s0, s1, sh;
  for (size_t k = 0; k < 4; ++k) {
    s0[k] = std::floor(b0[k]) * 2.0f + 1.0f;
    s1[k] = std::floor(b1[k]) * 2.0f + 1.0f;
    // Where h is not positive, x and y are folded inwards by 1. For j = 0 both are -0.9286 and h
    // is -0.857, so both become 0.0714.
    sh[k] = -step(h[k], 0.0f);
  }
  // a0 = b0.xzyw + s0.xzyw * sh.xxyy; a1 = b1.xzyw + s1.xzyw * sh.zzww
  const std::array<float, 4> a0{b0[0] + s0[0] * sh[0], b0[2] + s0[2] * sh[0], b0[1] + s0[1] * sh[1],
                                b0[3] + s0[3] * sh[1]};
  const std::array<float, 4> a1{b1[0] + s1[0] * sh[2], b1[2] + s1[2] * sh[2], b1[1] + s1[1] * sh[3],
                                b1[3] + s1[3] * sh[3]};
  std::array<F3, 4> gr{F3{a0[0], a0[1], h[0]}, F3{a0[2], a0[3], h[1]}, F3{a1[0], a1[1], h[2]},
                       F3{a1[2], a1[3], h[3]}};
  for (auto& gk : gr) {
    // A straight line in the squared length stands in for 1 / sqrt. The two agree closely near
    // 0.7, where both give about 1.195.
    const float norm = f32(1.79284291400159) - f32(0.85373472095314) * dot3(gk, gk);
    gk = mulk(gk, norm);
  }
  const std::array<F3, 4> xs{x0, x1, x2, x3};
  std::array<float, 4> m2, m4, gdx, tt;
  for (size_t k = 0; k < 4; ++k) {
    // A corner stops contributing once its squared distance reaches 0.6; without the clamp, the
    // even power would bring it back further out.
    const float m = std::max(0.6f - dot3(xs[k], xs[k]), 0.0f);
    m2[k] = m * m;
    m4[k] = m2[k] * m2[k];
    gdx[k] = dot3(gr[k], xs[k]);
    tt[k] = m2[k] * m * gdx[k];
  }
  F3 grad;
  for (size_t c = 0; c < 3; ++c) {
    // The product rule on m^4 * dot(gradient, offset): `a` gathers the change of the falloff,
    // whose derivative brings the factor -8, and `b` the change of the dot product.
    const float a = tt[0] * xs[0][c] + tt[1] * xs[1][c] + tt[2] * xs[2][c] + tt[3] * xs[3][c];
    const float b = m4[0] * gr[0][c] + m4[1] * gr[1][c] + m4[2] * gr[2][c] + m4[3] * gr[3][c];
    grad[c] = 42.0f * (-8.0f * a + b);
  }
  const float value = 42.0f * (m4[0] * gdx[0] + m4[1] * gdx[1] + m4[2] * gdx[2] + m4[3] * gdx[3]);
  return {value, grad};
}

// Takes the curl of three noise potentials, which gives a flow without divergence, so it swirls
// particles rather than gathering them at points. The offsets read the noise in distant places;
// without them the three potentials would be the same field.
F3 curl(F3 p) {
  const F3 a = snoise3(p).grad;
  const F3 b = snoise3(add(p, {f32(31.416), f32(17.2), f32(9.1)})).grad;
  const F3 c = snoise3(add(p, {f32(-12.3), f32(44.1), f32(27.8)})).grad;
  return {c[1] - b[2], a[2] - c[0], b[0] - a[1]};
}

// Divides, then corrects the quotient by its own remainder, which the inner fma computes without
// an intermediate rounding. The divisor must not be 0; strokes ensures that by skipping heads and
// clamping tails at a w of 0.001.
float divide(float v, float d) {
  const float q = v / d;
  return std::fma(std::fma(-q, d, v), 1.0f / d, q);
}

// viewProj x (p, 1) with the shader's fused steps.
std::array<float, 4> project(const std::array<float, 16>& m, F3 p) {
  std::array<float, 4> out;
  for (size_t k = 0; k < 4; ++k) {
    const float xy = std::fma(m[4 + k], p[1], m[k] * p[0]);
    // The translation is added outside the fma. Fusing it too would change the rounding and could
    // move a stroke's corner.
    out[k] = std::fma(m[8 + k], p[2], xy) + m[12 + k];
  }
  return out;
}

}  // namespace

Twin::Twin(std::vector<Rgba> source, Size size) : source_(std::move(source)), size_(size) {}

// Advances each particle by one tick. A reset or a spent life respawns it, an unlit one only ages,
// one whose home has fallen below the cut respawns elsewhere, and the rest are moved by flow,
// spring and drag. The draws depend on index and tick and not on earlier draws, so the particles
// could be visited in another order with the same result.
void Twin::step(const Brush& brush, const Step& s) {
  const blocks::BrushSim b = sim_block(brush, s.tick, s.reset, size_);
  const float dt = f32(b.dt), aspect = f32(b.aspect), cut = f32(b.cut), scatter = f32(b.scatter);
  const float depth = f32(b.depth), time = f32(b.time);
  const auto tick = static_cast<uint32_t>(s.tick);
  const bool reset = f32(b.reset) >= 0.5f;
  // Luminance 0.5 lies on the picture plane; at depth 1.5, white comes forward by 0.75.
  auto relief = [&](float lum) { return (lum - 0.5f) * depth; };
  auto spawn = [&](uint32_t i, float life, Particle& p) {
    // Saved first because `p` is cleared below before the old flag is used.
    const bool was_fragile = p.fragile;
    float u = 0, v = 0;
    Rgba c{};
    bool found = false;
    bool fragile = false;
    // Up to four random places are tried for one that reaches the cut. A close call on any try
    // taken leaves the particle fragile, since the GPU might have stopped at another place.
    for (uint32_t k = 0; k < 4; ++k) {
      const F3 r = rand3(i, tick, k);
      u = r[0], v = r[1];
      c = linear_at(source_, size_, u, v);
      const float lit = luma(c) * c[3];
      if (std::fabs(lit - cut) < hair) fragile = true;
      if (lit >= cut) {
        found = true;
        break;
      }
    }
    p = Particle{};
    // Doubt outlives a respawn, because the GPU's particle may have died at another tick. A reset
    // rebuilds the particle from index and tick alone, so old doubt ends there.
    p.fragile = fragile || (was_fragile && !reset);
    if (!found) {
      // No lit place was found. With a span of 1 s each step takes 1/60 from the life of 0.05, so
      // the next attempt comes after about three steps.
      p.pos = {0, 0, 0, 0.05f};
      p.home = {0, 0, 0, 1};
      return;
    }
    const F3 r2 = rand3(i, tick, 77);
    const float lum = luma(c);
    // Maps u to -aspect..aspect and turns v upwards: at aspect 2, u = 0.75 gives x = 1.
    const F3 home{(u * 2.0f - 1.0f) * aspect, 1.0f - v * 2.0f, relief(lum) + (r2[2] - 0.5f) * scatter};
    const float span = f32(b.lifeMin) + (f32(b.lifeMax) - f32(b.lifeMin)) * r2[1];
    p.pos = {home[0], home[1], home[2], life};
    // The random number behind the scatter is kept in the fourth velocity component, so that later
    // steps aim at the same depth offset.
    p.vel = {0, 0, 0, r2[2]};
    p.home = {home[0], home[1], home[2], span};
    p.color = {c[0], c[1], c[2], 1};
  };
  const float k8 = std::min(1.0f, dt * 8.0f);
  // Exact exponential damping over the step: a drag of 8 keeps about 0.875 of the velocity.
  const float damp = std::exp(-f32(b.drag) * dt);
  for (uint32_t i = 0; i < particles_.size(); ++i) {
    Particle& p = particles_[i];
    // Life is a fraction that runs down to 0 over the span in home[3]: a span of 2 s loses 1/120 a
    // step. The lower bound keeps a zero span from dividing by 0.
    float life = p.pos[3] - dt / std::max(p.home[3], 0.05f);
    if (reset) life = 0;
    if (life <= 0) {
      const F3 r = rand3(i, tick, 5);
      // A reset spreads the lives over 0.25 to 1, so the particles seeded together do not all
      // expire together.
      spawn(i, reset ? 0.25f + 0.75f * r[0] : 1.0f, p);
      continue;
    }
    if (p.color[3] < 0.5f) {
      p.pos[3] = life;
      continue;
    }
    // Undoes the mapping used in spawn, so colour and brightness come from the home position and
    // not from where the particle has drifted.
    const float u = (p.home[0] / aspect + 1.0f) * 0.5f, v = (1.0f - p.home[1]) * 0.5f;
    const Rgba c = linear_at(source_, size_, u, v);
    const float lum = luma(c);
    if (std::fabs(lum * c[3] - cut) < hair) p.fragile = true;
    if (lum * c[3] < cut) {
      spawn(i, 1.0f, p);
      continue;
    }
    const float target = relief(lum) + (p.vel[3] - 0.5f) * scatter;
    // Moves the home depth about 13 % of the way per step, which softens a jump in brightness. It
    // comes before the spring below, which pulls towards the new depth.
    p.home[2] = p.home[2] + (target - p.home[2]) * k8;
    const F3 pos{p.pos[0], p.pos[1], p.pos[2]};
    // Time slides the sampling point along z, so the flow changes even where a particle stands
    // still.
    const F3 field = add(mulk(pos, f32(b.flowScale)), {0, 0, time * f32(b.drift)});
    const F3 n = curl(field);
    F3 vel = add({p.vel[0], p.vel[1], p.vel[2]}, mulk(mulk(n, f32(b.flowStrength)), dt));
    vel = add(vel, mulk(mulk(sub({p.home[0], p.home[1], p.home[2]}, pos), f32(b.spring)), dt));
    vel = mulk(vel, damp);
    // The position uses the velocity just updated and damped. Using the old one would be a
    // different integrator and drift away from the predicted paths.
    const F3 next = add(pos, mulk(vel, dt));
    p.pos = {next[0], next[1], next[2], life};
    p.vel = {vel[0], vel[1], vel[2], p.vel[3]};
    p.color = {c[0], c[1], c[2], 1};
  }
}

// Draws the particles' strokes over `into`, as blended quads running from each head back along its
// velocity. Particles go in index order because blending depends on it. Returns false when the
// moves need something the model does not support; `into` may then be partly drawn and must not be
// used.
bool Twin::strokes(const Brush& brush, uint64_t tick, const blocks::MovesParams& moves_block, bool moves_live,
                   Trail& into) {
  const blocks::BrushView view = view_block(brush, tick, size_);
  std::array<float, 16> m;
  for (size_t i = 0; i < 16; ++i) m[i] = f32(view.viewProj[i]);
  const float W = f32(view.viewport.x), H = f32(view.viewport.y), width = f32(view.viewport.z);
  const float tail_s = f32(view.viewport.w);
  const float opacity = f32(view.look.x), tail_fade = f32(view.look.y), min_len = f32(view.look.z);
  const float edge = std::max(f32(view.look.w), 0.001f), gain = f32(view.ink.x);
  const float hx = W * 0.5f, hy = H * 0.5f;
  const mm::Moves moves(moves_block);
  mm::Flags flags;
  const int w = static_cast<int>(size_.width), h = static_cast<int>(size_.height);

  for (const Particle& p : particles_) {
    const F3 pos{p.pos[0], p.pos[1], p.pos[2]};
    const auto ch = project(m, pos);
    if (p.color[3] < 0.5f || ch[3] <= 0.001f) continue;
    // The tail is where the particle would have been tail_s seconds ago at its present velocity.
    const auto ct = project(m, sub(pos, mulk({p.vel[0], p.vel[1], p.vel[2]}, tail_s)));
    const V2 head{divide(ch[0], ch[3]) * hx, divide(ch[1], ch[3]) * hy};
    // The tail can lie behind the camera although the head does not; the clamp keeps its w
    // positive.
    const float tw = std::max(ct[3], 0.001f);
    const V2 tail{divide(ct[0], tw) * hx, divide(ct[1], tw) * hy};
    const V2 d{head[0] - tail[0], head[1] - tail[1]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // A particle at rest has no direction, so it is drawn along x with the minimum length.
    V2 dir{1, 0};
    if (len > 0.0001f) dir = {d[0] / len, d[1] / len};
    const float L = std::max(len, min_len);
    float hw = width * 0.5f, ink = 1;
    V2 shift{0, 0};
    if (moves_live && moves.active()) {
      const float sx = std::max(W, 1.0f), sy = std::max(H, 1.0f);
      const float nx = clampf(head[0] / sx + 0.5f, 0, 1), ny = clampf(0.5f - head[1] / sy, 0, 1);
      const mm::Features features = mm::moves_features({p.color[0], p.color[1], p.color[2]}, 0);
      const float factor = moves.size_factor(flags, features, 0.625f, nx, ny) * 1.6f;
      // A factor of 0.5 halves both width and ink; a factor of 2 doubles the width and leaves the
      // ink at 1.
      hw = hw * std::min(factor, 4.0f);
      ink = std::min(factor, 1.0f);
      const auto off = moves.offset(flags, features, nx, ny, std::max(4.0f, width * 4.0f), sx, sy);
      // The moves work with y downwards and the stroke with y upwards, hence the sign.
      shift = {off[0], -off[1]};
      if (!flags.supported) return false;
    }
    const V2 nrm{-dir[1], dir[0]};
    const V2 base{head[0] - dir[0] * L, head[1] - dir[1] * L};
    std::array<V2, 4> corner_px;  // by corner index (x bit 0, y bit 1)
    for (uint32_t idx = 0; idx < 4; ++idx) {
      const float cx = static_cast<float>(idx & 1u), cy = static_cast<float>(idx >> 1u);
      const float across = cy * 2.0f - 1.0f;
      // Extends the quad by half a width past each end: with L = 10 and hw = 2 it runs from -2 to
      // 12.
      const float advance = cx * L + (cx * 2.0f - 1.0f) * hw;
      const float px = base[0] + dir[0] * advance + nrm[0] * across * hw + shift[0];
      const float py = base[1] + dir[1] * advance + nrm[1] * across * hw + shift[1];
      // Corners are snapped to 1/256 pixel before coverage is tested, so the edges tested are
      // those of the snapped quad.
      const float sx = std::nearbyint((px + hx) * 256.0f) / 256.0f;
      const float sy = std::nearbyint((hy - py) * 256.0f) / 256.0f;
      // The clip position the GPU turns back into these window coordinates.
      corner_px[idx] = {sx, sy};
    }
    const float life = p.pos[3];
    // With an edge of 0.12 the stroke is at full strength for lives from 0.12 to 0.88 and fades
    // out at both ends.
    const float fade = smoothstepf(0, edge, life) * smoothstepf(0, edge, 1.0f - life);
    const float alpha = fade * ink;

    // The triangles (0, 1, 2) and (2, 1, 3) of the corners.
    const std::array<std::array<uint32_t, 3>, 2> tris{{{0, 1, 2}, {2, 1, 3}}};
    for (const auto& tri : tris) {
      const V2 a = corner_px[tri[0]], b = corner_px[tri[1]], c = corner_px[tri[2]];
      // Twice the signed area. Dividing the edge functions by it makes the weights positive inside
      // for either winding.
      const double area = (static_cast<double>(b[0]) - a[0]) * (static_cast<double>(c[1]) - a[1]) -
                          (static_cast<double>(b[1]) - a[1]) * (static_cast<double>(c[0]) - a[0]);
      if (area == 0) continue;
      // One pixel of margin keeps centres just outside an edge in the loop, where they may still
      // count as unsure.
      const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a[0], b[0], c[0]}) - 1)));
      const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({a[0], b[0], c[0]}) + 1)));
      const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a[1], b[1], c[1]}) - 1)));
      const int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({a[1], b[1], c[1]}) + 1)));
      const std::array<V2, 3> v{a, b, c};
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const double qx = x + 0.5, qy = y + 0.5;
          std::array<double, 3> e;
          double nearest = 1e30;  // signed distance to the closest edge line, inside positive
          for (size_t k = 0; k < 3; ++k) {
            const V2 s = v[(k + 1) % 3], t = v[(k + 2) % 3];
            const double ex = static_cast<double>(t[0]) - s[0], ey = static_cast<double>(t[1]) - s[1];
            e[k] = (ex * (qy - s[1]) - ey * (qx - s[0])) / area;  // barycentric weight of vertex k
            const double length = std::sqrt(ex * ex + ey * ey);
            // The weight times twice the area, divided by the edge's length, is the distance to
            // that edge in pixels.
            if (length > 0) nearest = std::min(nearest, e[k] * std::fabs(area) / length);
          }
          // A centre on the shared diagonal is inside both triangles, but its distance of 0 makes
          // it unsure in each.
          const bool inside = e[0] >= 0 && e[1] >= 0 && e[2] >= 0;
          const size_t i = static_cast<size_t>(y) * size_.width + static_cast<size_t>(x);
          const bool unsure = std::fabs(nearest) < edge_hair || (inside && p.fragile);
          if (!inside && !unsure) continue;
          float u = 0, across = 0;
          for (size_t k = 0; k < 3; ++k) {
            const uint32_t idx = tri[k];
            // Bit 0 of the corner index is 0 at the tail and 1 at the head; bit 1 becomes -1 or 1
            // across the stroke.
            u += static_cast<float>(e[k]) * static_cast<float>(idx & 1u);
            across += static_cast<float>(e[k]) * (static_cast<float>(idx >> 1u) * 2.0f - 1.0f);
          }
          const float acr = std::max(1.0f - across * across, 0.0f);
          // With a tail_fade of 0.2 the strength is 0.2 at the tail, 0.6 halfway and 1 at the
          // head.
          const float along = tail_fade + (1.0f - tail_fade) * u;
          const float sa = acr * acr * along * alpha * opacity;
          // Colour is premultiplied by the coverage; the gain brightens it without making the
          // stroke more opaque.
          const Rgba src{p.color[0] * sa * gain, p.color[1] * sa * gain, p.color[2] * sa * gain, sa};
          for (size_t k = 0; k < 4; ++k) {
            // Each blend is rounded to binary16 on its own, so rounding once at the end would give
            // other values where strokes overlap.
            const float lo = half(src[k] + into.lo[i][k] * (1.0f - sa));
            const float hi = half(src[k] + into.hi[i][k] * (1.0f - sa));
            // An unsure pixel keeps both outcomes, drawn and not drawn, within its bounds; a sure
            // one takes the blended value.
            into.lo[i][k] = unsure ? std::min(into.lo[i][k], lo) : lo;
            into.hi[i][k] = unsure ? std::max(into.hi[i][k], hi) : hi;
          }
        }
    }
  }
  return true;
}

// Writes a blurred, dimmed copy of `from` to `into`. The two must be different trails, because
// each pixel reads its four neighbours and would otherwise meet values already faded.
void Twin::fade(const Brush& brush, const Trail& from, Trail& into) const {
  const blocks::BrushFade b = fade_block(brush, size_);
  const float decay = f32(b.decay), diffuse = f32(b.diffuse), floor_v = f32(b.floorV);
  const int w = static_cast<int>(size_.width), h = static_cast<int>(size_.height);
  // Monotone in every texel it reads, so each bound fades on its own.
  auto one = [&](const std::vector<Rgba>& px, std::vector<Rgba>& out) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * size_.width + static_cast<size_t>(x);
        const Rgba c = texel_at(px, size_, x, y);
        const Rgba l = texel_at(px, size_, x - 1, y), r = texel_at(px, size_, x + 1, y);
        const Rgba u = texel_at(px, size_, x, y - 1), d = texel_at(px, size_, x, y + 1);
        for (size_t k = 0; k < 4; ++k) {
          const float n = (l[k] + r[k] + u[k] + d[k]) * 0.25f;
          // The bounds stay in order only while diffuse is within 0 to 1 and decay is not
          // negative, as resolve_brush ensures. A flat 0.5 at decay 0.91 becomes 0.455, then
          // 0.4535 after the floor.
          const float v = (c[k] + (n - c[k]) * diffuse) * decay;
          out[i][k] = half(std::max(v - floor_v, 0.0f));
        }
      }
  };
  one(from.lo, into.lo);
  one(from.hi, into.hi);
}

// Plays one frame and returns its predicted pixels, or nothing when strokes meets unsupported
// moves. In that case the clock is not finished and the particles have already moved, so the
// sequence cannot simply be continued.
std::optional<std::vector<Pixel>> Twin::frame(const Brush& brush, double time_s, const blocks::MovesParams& moves,
                                              bool moves_live) {
  const auto count = static_cast<uint64_t>(brush.count);
  const FramePlan plan = clock_.start(time_s, count, size_);
  const size_t n = static_cast<size_t>(size_.width) * size_.height;
  if (plan.new_particles || particles_.empty()) particles_.assign(count, Particle{});
  if (plan.new_trails || plan.clear_trails || trails_[0].lo.empty())
    for (Trail& t : trails_) t = {std::vector<Rgba>(n, Rgba{}), std::vector<Rgba>(n, Rgba{})};
  for (const Step& s : plan.steps) {
    step(brush, s);
    // The two trails take turns: the current one is read, the other written, and the roles swap
    // only once the strokes are in.
    Trail& to = trails_[1 - current_];
    fade(brush, trails_[current_], to);
    if (!strokes(brush, s.tick, moves, moves_live, to)) return std::nullopt;
    current_ = 1 - current_;
  }
  clock_.finish(time_s);

  // With no steps due, this is the trail of the frame before, so the same picture comes out again.
  const Trail& t = trails_[current_];
  const float underlay = f32(resolve_block(brush).underlay);
  std::vector<Pixel> out(n);
  for (size_t i = 0; i < n; ++i) {
    const Rgba& tr = t.lo[i];
    const Rgba& s = source_[i];
    const float a = s[3] * underlay;
    Rgba r;
    // The trail is already premultiplied, the source is not, so only the source is multiplied by
    // its alpha. With trail coverage 0.5, source alpha 1 and underlay 0.5, the result covers 0.5 +
    // 0.5 * 0.5 = 0.75.
    for (size_t k = 0; k < 3; ++k) r[k] = tr[k] + s[k] * a * (1.0f - tr[3]);
    r[3] = tr[3] + a * (1.0f - tr[3]);
    for (size_t k = 0; k < 4; ++k)
      if (t.hi[i][k] - t.lo[i][k] > 1e-3f) out[i].fragile = true;
    // Below this coverage the straight colour is mostly binary16 rounding
    // divided by the coverage, and the cut to clear at 1e-4 is within reach.
    if (r[3] > 0 && r[3] < faint) out[i].fragile = true;
    // Leaves the pixel at its initial value and avoids dividing by a coverage near 0.
    if (r[3] <= 0.0001f) continue;
    // Returns to straight alpha by dividing the colour by the coverage.
    out[i].rgba = {half(r[0] / r[3]), half(r[1] / r[3]), half(r[2] / r[3]), half(r[3])};
  }
  return out;
}

}  // namespace qv::fx::particle_brush::model
