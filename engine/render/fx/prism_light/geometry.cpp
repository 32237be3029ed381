/*
 * Turns loosely typed parameters into clamped settings, places the glass outline in world units,
 * and traces the beam through it as flat float segments. The result of normalize feeds
 * glass_polygon, and build_light_segments needs both, with a polygon made from the same settings.
 * A streak that meets the glass is split into 25 samples, which share one entry point but have
 * their own refractive index and colour weights. The only state kept between calls is the constant
 * sample table.
 */
#include "render/fx/prism_light/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::prism_light {

namespace {

using nlohmann::json;

constexpr double pi = std::numbers::pi;

// A missing or non-numeric default reads as 0, which bounded then holds to the key's range: with
// no usable `ior` anywhere the index becomes 1.
double default_number(const json& defaults, std::string_view name) {
  if (!defaults.is_object()) return 0;
  const auto it = defaults.find(std::string(name));
  return it != defaults.end() && it->is_number() ? it->get<double>() : 0;
}

// The sRGB decoding curve for one channel in 0..1, straight near black and a power above: 136 /
// 255 gives about 0.246.
double linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_shape(const json* v) {
  if (!v || !v->is_string()) return false;
  const std::string& s = v->get_ref<const std::string&>();
  return s == "slab" || s == "diamond" || s == "hexagon" || s == "prism";
}

// `normal` has unit length and points out of the glass, which relies on the vertex order
// glass_polygon uses; a reversed polygon would turn it inward and no ray would enter.
struct Crossing {
  Point at, normal;
};

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double k) { return {a.x * k, a.y * k}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
// The floor on the length leaves a zero vector at zero instead of dividing by zero.
Point unit(Point a) { return mul(a, 1 / std::max(std::hypot(a.x, a.y), 1e-6)); }

// The nearest edge crossed from `o` along `d`; an equal distance keeps the
// earlier edge.
std::optional<Crossing> nearest(const std::vector<Point>& poly, Point o, Point d) {
  std::optional<Crossing> best;
  double best_t = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Point a = poly[i], b = poly[(i + 1) % poly.size()];
    const Point e = sub(b, a);
    const double den = d.x * e.y - d.y * e.x;
    // An edge almost parallel to the ray has no usable crossing, and `den` is the divisor below.
    if (std::fabs(den) < 1e-6) continue;
    const Point w = sub(a, o);
    // `u` is the place along the edge, 0 at `a` and 1 at `b`; `t` is the distance along the ray, a
    // true length only while `d` is a unit vector.
    const double u = (w.x * d.y - w.y * d.x) / den;
    const double t = (w.x * e.y - w.y * e.x) / den;
    // The slack on `u` keeps a ray through a corner from slipping between two edges. The lower
    // bound on `t` drops the edge the ray starts on, so a reflected ray does not hit it again at
    // once. The negated form also rejects NaN.
    if (!(u <= 1.000001 && t > 1e-6 && u >= -1e-6)) continue;
    if (best && !(t < best_t)) continue;
    best_t = t;
    best = Crossing{add(o, mul(d, t)), mul(Point{e.y, -e.x}, 1 / std::max(std::hypot(e.x, e.y), 1e-6))};
  }
  return best;
}

class Writer {
 public:
  explicit Writer(std::array<SegmentFloats, max_segments>& out) : out_(out) {}
  // Segments past the end of the buffer and segments of almost no length are dropped silently, so
  // the count can be lower than the number of calls.
  void push(Point a, Point b, const std::array<double, 3>& colour, double w0, double w1, double fade) {
    if (count_ >= max_segments || std::hypot(b.x - a.x, b.y - a.y) < 1e-6) return;
    const double v[12] = {a.x, a.y, b.x, b.y, colour[0], colour[1], colour[2], w0, w1, fade, 0, 0};
    for (size_t i = 0; i < 12; ++i) out_[count_][i] = static_cast<float>(v[i]);
    ++count_;
  }
  size_t count() const { return count_; }

 private:
  std::array<SegmentFloats, max_segments>& out_;
  size_t count_ = 0;
};

struct Spectrum {
  std::array<std::array<double, 3>, 25> weight;  // per sample, normalised per channel
  std::array<double, 25> wavelength;
};

// The table is built once, on the first call, and the language makes that initialisation
// thread-safe. Each channel is divided by its own sum over the samples, so 25 samples at full
// energy add up to exactly white, apart from rounding.
const Spectrum& spectrum() {
  static const Spectrum s = [] {
    Spectrum out;
    auto g = [](double x, double m, double w) { return std::exp(-((x - m) / w) * ((x - m) / w)); };
    std::array<double, 3> sum{};
    for (int k = 0; k < 25; ++k) {
      const double x = k / 24.0;
      // Each channel is a bell curve along the range; the first has a second, small bump near the
      // start, so the shortest wavelengths get some red beside the blue.
      out.weight[k] = {g(x, 0.82, 0.22) + 0.23 * g(x, 0.02, 0.09), g(x, 0.46, 0.18), g(x, 0.15, 0.17)};
      for (int c = 0; c < 3; ++c) sum[c] += out.weight[k][c];
      out.wavelength[k] = 0.4 + 0.3 * k / 24.0;
    }
    for (auto& w : out.weight)
      for (int c = 0; c < 3; ++c) w[c] /= sum[c];
    return out;
  }();
  return s;
}

}  // namespace

// The fallback is clamped as well, so a default outside the range cannot get through.
double bounded(const json* value, double fallback, double lo, double hi) {
  double v = !value || value->is_null() ? fallback : js::number(value);
  if (!std::isfinite(v)) v = fallback;
  return std::clamp(v, lo, hi);
}

std::optional<std::string> is_hex6(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string& s = value->get_ref<const std::string&>();
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  for (size_t i = 1; i < 7; ++i)
    if (hex_digit(s[i]) < 0) return std::nullopt;
  return s;
}

PrismSettings normalize(const params::Get& params, const json& defaults, double width, double height,
                        const StepClock& clock, double time_s) {
  auto num = [&](params::Key k, double lo, double hi) {
    return bounded(params.at(k), default_number(defaults, k.name), lo, hi);
  };
  PrismSettings s;
  s.size = num(key("glassSize"), 0.08, 1.6);
  s.rotation = num(key("glassRotation"), -720, 720) * pi / 180;
  // The clamp applies to the fraction of the width, before scaling to picture heights: 0.57 on a
  // 160 x 90 picture gives about 1.013.
  s.center_x = num(key("centerX"), -0.5, 1.5) * (width / height);
  s.center_y = num(key("centerY"), -0.5, 1.5);
  s.thickness = num(key("thickness"), 0.002, 0.16);
  s.ior = num(key("ior"), 1, 2.4);
  s.dispersion = num(key("dispersion"), 0, 2);
  s.glass_opacity = num(key("glassOpacity"), 0, 1);
  s.frost = num(key("frost"), 0, 1);
  s.beam_offset = num(key("beamOffset"), -0.8, 0.8);
  s.beam_width = num(key("beamWidth"), 0.002, 0.1);
  s.beam_length = num(key("beamLength"), 0.1, 4);
  // Rounds halves up after the clamp, so the value is a whole number from 1 to 5 and the later
  // cast to int loses nothing.
  s.streaks = std::floor(num(key("streaks"), 1, 5) + 0.5);
  s.streak_spacing = num(key("streakSpacing"), 0, 0.3);
  s.light_strength = num(key("lightStrength"), 0, 8);
  s.glow = num(key("glow"), 0, 1);
  s.spread = num(key("spread"), 0, 1);
  s.backdrop_dim = num(key("backdropDim"), 0, 1);

  const motion::LoopClock loop = motion::loop_clock(params, clock.doc_loop_on, time_s, clock.doc_loop_s);
  double f = num(key("animSpeed"), 0, 4) / 8;
  // The negated test also turns NaN into 0.
  if (!(f >= 0)) f = 0;
  const double cycles = signal::whole_cycles(f, loop.loop, 0);
  const bool on = reading::is_true(params.at(key("animate")));
  // With a whole number of cycles the sine is back at zero when progress reaches 1, so the loop
  // closes without a jump. The amplitude is in radians, at most 1.
  const double wobble = on ? std::sin(2 * pi * cycles * loop.progress) * num(key("animAmount"), 0, 1) : 0;
  s.light_angle = num(key("lightAngle"), -720, 720) * pi / 180 + wobble;

  std::string colour = "#ffffff";
  if (auto given = is_hex6(params.at(key("lightColor")))) {
    colour = *given;
  } else if (defaults.is_object() && defaults.contains("lightColor") && defaults["lightColor"].is_string()) {
    colour = defaults["lightColor"].get<std::string>();
  }
  for (size_t c = 0; c < 3; ++c) {
    // The default colour is taken without a format check, so the length is tested before each pair
    // is read; a missing or bad pair counts as 0.
    const int hi = colour.size() > 2 * c + 2 ? hex_digit(colour[1 + 2 * c]) : -1;
    const int lo = colour.size() > 2 * c + 2 ? hex_digit(colour[2 + 2 * c]) : -1;
    s.light[c] = linear((hi < 0 || lo < 0 ? 0 : hi * 16 + lo) / 255.0);
  }

  const json* shape = params.at(key("glassShape"));
  if (is_shape(shape)) {
    s.shape = shape->get<std::string>();
  } else if (defaults.is_object() && defaults.contains("glassShape") && defaults["glassShape"].is_string()) {
    // A default shape is not checked against the known names; glass_polygon draws the triangle for
    // a name it does not know.
    s.shape = defaults["glassShape"].get<std::string>();
  } else {
    s.shape = "prism";
  }
  return s;
}

std::vector<Point> glass_polygon(const PrismSettings& s) {
  std::vector<Point> base;
  if (s.shape == "slab") {
    base = {{-0.21, -0.5}, {0.21, -0.5}, {0.21, 0.5}, {-0.21, 0.5}};
  } else if (s.shape == "diamond") {
    base = {{0, -0.56}, {0.38, 0}, {0, 0.56}, {-0.38, 0}};
  } else if (s.shape == "hexagon") {
    for (int k = 0; k < 6; ++k) base.push_back({0.5 * std::cos(k * pi / 3), 0.5 * std::sin(k * pi / 3)});
  } else {
    base = {{0, -0.58}, {0.5, 0.29}, {-0.5, 0.29}};
  }
  const double c = std::cos(s.rotation), sn = std::sin(s.rotation);
  std::vector<Point> out;
  // Rotates, scales, then moves each vertex. With y pointing down, a positive angle turns
  // clockwise on screen.
  for (const Point& p : base)
    out.push_back({s.center_x + s.size * (c * p.x - sn * p.y), s.center_y + s.size * (sn * p.x + c * p.y)});
  return out;
}

size_t build_light_segments(const PrismSettings& s, const std::vector<Point>& polygon,
                            std::array<SegmentFloats, max_segments>& out) {
  Writer w(out);
  const Spectrum& sp = spectrum();
  const double a = s.light_angle;
  const Point d{std::cos(a), std::sin(a)};
  const Point centre{s.center_x, s.center_y};
  const double exit_width = s.beam_width + 0.045 * s.spread * s.beam_length;
  std::array<double, 25> n{};
  for (int k = 0; k < 25; ++k) {
    const double l = sp.wavelength[k];
    // The bracket is zero at wavelength 0.55, so the middle sample (k = 12) keeps `ior` itself.
    // With dispersion 2 the first sample gains about 0.106. The floor of 1 stops long wavelengths
    // from falling below the index of air.
    n[k] = std::max(1.0, s.ior + 0.018 * s.dispersion * (1 / (l * l) - 3.305785123966942));
  }
  const std::array<double, 3> white{1, 1, 1};
  const int streaks = static_cast<int>(s.streaks);
  for (int j = 0; j < streaks; ++j) {
    // Streaks are spread evenly about the beam offset: five at spacing 0.02 lie at -0.04, -0.02,
    // 0, 0.02 and 0.04 from it.
    const double o = (j - (streaks - 1) / 2.0) * s.streak_spacing + s.beam_offset;
    const Point p = add(centre, mul(Point{-std::sin(a), std::cos(a)}, o));
    // Starting 4 units back puts the origin outside the glass, whose vertices lie at most 0.58 *
    // 1.6 = 0.928 from the centre.
    const std::optional<Crossing> entry = nearest(polygon, sub(p, mul(d, 4)), d);
    if (!entry) {
      w.push(sub(p, mul(d, s.beam_length)), add(p, mul(d, s.beam_length)), white, s.beam_width, s.beam_width, -1);
      continue;
    }
    w.push(sub(entry->at, mul(d, s.beam_length)), entry->at, white, s.beam_width, s.beam_width, -1);
    for (int k = 0; k < 25; ++k) {
      const Point normal = entry->normal;
      const double cos_i = dot(d, normal);
      if (cos_i >= 0) continue;
      const double eta = 1 / n[k];
      const double c1 = std::min(-cos_i, 1.0);
      // Snell's law in vector form: `q` is the squared cosine of the refracted angle.
      const double q = 1 - eta * eta * (1 - c1 * c1);
      if (q < 0) continue;
      const double c2 = std::sqrt(q);
      Point dir = unit(add(mul(d, eta), mul(normal, eta * c1 - c2)));
      double energy = 0;
      if (q > 0) {
        // Fresnel reflection for the two polarisations, averaged; the rest enters. Head-on at
        // index 1.46 about 0.965 of the light gets in.
        const double rs = (c1 - n[k] * c2) / std::max(c1 + n[k] * c2, 1e-6);
        const double rp = (n[k] * c1 - c2) / std::max(n[k] * c1 + c2, 1e-6);
        energy = 1 - (rs * rs + rp * rp) / 2;
      }
      std::vector<Point> path{entry->at};
      std::optional<Point> exit_dir;
      for (int bounce = 0; bounce < 5; ++bounce) {
        const std::optional<Crossing> hit = nearest(polygon, path.back(), dir);
        if (!hit) break;
        path.push_back(hit->at);
        const double c = std::clamp(dot(hit->normal, dir), 0.0, 1.0);
        // Negative means total internal reflection: at index 1.46 that happens beyond about 43
        // degrees from the normal. The ray then mirrors and loses 6 percent; otherwise it leaves
        // and the loop ends.
        const double q2 = 1 - n[k] * n[k] * (1 - c * c);
        if (q2 >= 0) {
          const double c3 = std::sqrt(q2);
          exit_dir = unit(sub(mul(dir, n[k]), mul(hit->normal, n[k] * c - c3)));
          if (q2 > 0) {
            const double rs = (n[k] * c - c3) / std::max(n[k] * c + c3, 1e-6);
            const double rp = (c - n[k] * c3) / std::max(c + n[k] * c3, 1e-6);
            energy *= 1 - (rs * rs + rp * rp) / 2;
          } else {
            energy *= 0;
          }
          break;
        }
        dir = sub(dir, mul(hit->normal, 2 * dot(dir, hit->normal)));
        energy *= 0.94;
      }
      // Taken after the loop, so every segment of a sample carries its final energy, including
      // those before a loss. A sample still trapped after five hits keeps its inner path but gets
      // no exit ray.
      const std::array<double, 3> colour{energy * sp.weight[k][0], energy * sp.weight[k][1],
                                         energy * sp.weight[k][2]};
      for (size_t i = 0; i + 1 < path.size(); ++i) w.push(path[i], path[i + 1], colour, s.beam_width, s.beam_width, 0);
      if (exit_dir) w.push(path.back(), add(path.back(), mul(*exit_dir, s.beam_length)), colour, s.beam_width,
                           exit_width, 1);
    }
  }
  return w.count();
}

}  // namespace qv::fx::prism_light
