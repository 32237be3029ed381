/*
 * Turns a step's raw parameters into one frame's clamped `Brush`, then packs that struct into the
 * blocks of the simulation, view, fade and resolve programs. The range checks sit in
 * resolve_brush, and the later functions rely on them: camera divides by a zoom that is at least
 * 0.5. Both sim_block and view_block derive time as tick * step_s, so the particles and the camera
 * share one clock.
 */
#include "render/fx/particle_brush/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/fdlibm.h"
#include "render/js/js.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::particle_brush {

namespace {

// The number of `name` in the defaults entry, or nothing.
double default_of(const nlohmann::json& defaults, std::string_view name, double fallback) {
  // ParticleBrush hands over null when the effect has no defaults entry, and each lookup then gets
  // `fallback`.
  if (!defaults.is_object()) return fallback;
  auto it = defaults.find(name);
  if (it == defaults.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

// NaN becomes lo.
double clamp_nan(double v, double lo, double hi) { return std::isnan(v) ? lo : std::min(std::max(v, lo), hi); }

// The default passes through the same clamp as the step's value: with no entry, lifeMin falls to 0
// and is raised to 0.2. A finite value outside the range goes to the nearest bound, not to the
// default.
double read(const params::Get& params, const nlohmann::json& defaults, params::Key k, double lo, double hi) {
  double v = js::number(params.at(k));
  if (!std::isfinite(v)) v = default_of(defaults, k.name, 0);
  return clamp_nan(v, lo, hi);
}

using reading::finite_or;

Mat4 rotate_y(float a) {
  const float c = static_cast<float>(fdlibm::cos(a)), s = static_cast<float>(fdlibm::sin(a));
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

Mat4 rotate_x(float a) {
  const float c = static_cast<float>(fdlibm::cos(a)), s = static_cast<float>(fdlibm::sin(a));
  return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

}  // namespace

Brush resolve_brush(const params::Params& params, const nlohmann::json& defaults, double storage_limit) {
  Brush b;
  const double ps = js::pixel_scale(params);
  b.pixel_scale = ps;
  const double count = read(params, defaults, key("count"), 1000, 2000000);
  // The storage limit wins over the minimum of 1,000: 64,000,000 bytes / 64 gives 1,000,000
  // records, and a limit below 64,000 bytes gives fewer than 1,000.
  const double fits = std::floor(storage_limit / static_cast<double>(particle_bytes));
  b.count = std::floor(std::min({fits, static_cast<double>(max_particles), std::max(count, 1000.0)}) + 0.5);
  // A NaN or negative limit ends here as 0, so that callers can cast the count to an unsigned
  // integer.
  if (!std::isfinite(b.count) || b.count < 0) b.count = 0;

  // Read apart from the other keys because its fallback and both bounds follow the pixel scale: at
  // scale 2 a missing size gives 2.8, within 0.2 to 128.
  double size = js::number(params.at(key("size")));
  if (!std::isfinite(size)) size = default_of(defaults, "size", 1.4) * ps;
  b.size = clamp_nan(size, 0.1 * ps, 64 * ps);

  b.stretch = read(params, defaults, key("stretch"), 0, 4);
  b.opacity = read(params, defaults, key("opacity"), 0, 1);
  b.flow = read(params, defaults, key("flow"), 0, 4);
  b.scale = read(params, defaults, key("scale"), 0.05, 8);
  b.drift = read(params, defaults, key("drift"), 0, 2);
  b.spring = read(params, defaults, key("spring"), 0, 12);
  b.drag = read(params, defaults, key("drag"), 0, 8);
  b.lifeMin = read(params, defaults, key("lifeMin"), 0.2, 12);
  b.lifeMax = read(params, defaults, key("lifeMax"), 0.2, 12);
  b.depth = read(params, defaults, key("depth"), -1.5, 1.5);
  b.scatter = read(params, defaults, key("scatter"), 0, 1);
  b.orbit = read(params, defaults, key("orbit"), 0, 1);
  b.orbitSpeed = read(params, defaults, key("orbitSpeed"), 0, 2);
  b.zoom = read(params, defaults, key("zoom"), 0.5, 2.5);
  b.decay = read(params, defaults, key("decay"), 0, 0.995);
  b.diffuse = read(params, defaults, key("diffuse"), 0, 1);
  b.tailFade = read(params, defaults, key("tailFade"), 0, 1);
  b.cut = read(params, defaults, key("cut"), 0, 0.6);
  b.underlay = read(params, defaults, key("underlay"), 0, 1);
  b.emissiveGain = read(params, defaults, key("emissiveGain"), 0, 8);
  return b;
}

Mat4 mul(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      // f64 holds the product of two f32 values exactly, since 24 + 24 bits fit in 53, so before
      // the final narrowing only the additions can round.
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a[k * 4 + row]) * static_cast<double>(b[col * 4 + k]);
      out[col * 4 + row] = static_cast<float>(sum);
    }
  return out;
}

Mat4 camera(const Brush& brush, double t_s, double aspect) {
  const double yaw = brush.orbit * fdlibm::sin(brush.orbitSpeed * t_s);
  const double pitch = 0.4 * brush.orbit * fdlibm::cos(0.7 * brush.orbitSpeed * t_s);
  // The distance is 1.02 times `focal`, so at zoom 1 a point with y = 1 on the plane z = 0
  // projects to 1 / 1.02. Zoom 2 halves the distance.
  Mat4 move{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, static_cast<float>(-3.8066918237202554 / brush.zoom), 1};
  const float focal = 3.7320508f;
  const float a = static_cast<float>(aspect);
  Mat4 projection{focal / a, 0, 0, 0, 0, focal, 0, 0, 0, 0, -1.0066889524f, -1, 0, 0, -0.2006689012f, 0};
  // Points are pitched, then yawed, moved and projected. Each mul rounds to f32, so another
  // grouping could change the low bits.
  return mul(projection, mul(move, mul(rotate_y(static_cast<float>(yaw)), rotate_x(static_cast<float>(pitch)))));
}

blocks::BrushSim sim_block(const Brush& b, uint64_t tick, bool reset, Size source) {
  blocks::BrushSim s;
  const auto f = [](double v) { return finite_or(v, 0); };
  s.time = f(static_cast<double>(tick) * step_s);
  s.dt = step_s;
  s.count = f(b.count);
  s.tick = static_cast<double>(tick);
  s.flowScale = f(b.scale);
  s.flowStrength = f(b.flow);
  s.drift = f(b.drift);
  s.spring = f(b.spring);
  s.drag = f(b.drag);
  s.lifeMin = f(b.lifeMin);
  s.lifeMax = f(b.lifeMax);
  s.depth = f(b.depth);
  s.cut = f(b.cut);
  s.aspect = f(static_cast<double>(source.width) / source.height);
  s.reset = reset ? 1 : 0;
  s.scatter = f(b.scatter);
  s.useDepth = 0;
  s.planeDepth = 1;
  s.ortho = 0;
  s.pad = 0;
  return s;
}

blocks::BrushView view_block(const Brush& b, uint64_t tick, Size source) {
  blocks::BrushView v;
  const auto f = [](double v) { return finite_or(v, 0); };
  const Mat4 m = camera(b, static_cast<double>(tick) * step_s, static_cast<double>(source.width) / source.height);
  for (size_t i = 0; i < 16; ++i) v.viewProj[i] = f(m[i]);
  // A stretch of 2 becomes a tail of 2 / 60 s of velocity.
  v.viewport = {static_cast<double>(source.width), static_cast<double>(source.height), f(std::max(b.size, 0.5)),
                f(b.stretch / 60)};
  v.look = {f(b.opacity), f(b.tailFade), f(b.pixel_scale), 0.12};
  v.ink = {f(b.emissiveGain), 0, 0, 0};
  return v;
}

blocks::BrushFade fade_block(const Brush& b, Size source) {
  blocks::BrushFade fd;
  fd.decay = finite_or(b.decay, 0);
  fd.diffuse = finite_or(b.diffuse, 0);
  // Subtracted after the decay, which on its own would only approach zero.
  fd.floorV = 0.0015;
  fd.pad = 0;
  fd.texel = {1.0 / source.width, 1.0 / source.height};
  return fd;
}

blocks::BrushResolve resolve_block(const Brush& b) {
  blocks::BrushResolve r;
  r.underlay = finite_or(b.underlay, 0);
  r.pad0 = r.pad1 = r.pad2 = 0;
  return r;
}

}  // namespace qv::fx::particle_brush
