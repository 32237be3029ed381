// What every brand generator program shares: the parameter record, the
// buffer sections, colour and hash helpers and the analytic coverages.
//! import "shared/wgsl/cellQuad.wgsl"

struct B2Params {
  frame: vec4f, analysis: vec4f, find: vec4f, field: vec4f,
  sites: vec4f, mark: vec4f, inner: vec4f, block: vec4f,
  label: vec4f, label2: vec4f, link: vec4f, link2: vec4f,
  motion: vec4f, motion2: vec4f, glyphs: vec4f, glyphs2: vec4f,
  atlas: vec4f, atlas2: vec4f, plate: vec4f, plate2: vec4f,
  sheet: vec4f, sheet2: vec4f, build: vec4f, paper: vec4f,
  pictureInk: vec4f, marks: vec4f, lines: vec4f, typeInk: vec4f,
  accent: vec4f, track: vec4f, track2: vec4f, stick: vec4f,
}

const LINK_SLOTS: u32 = 12u;
const LABEL_CHARS: u32 = 16u;
const MAX_POINTS: u32 = 256u;
const NO_SITE: u32 = 4294967295u;

// Sections of "stat" and "frame" (vec4) and "lists" (u32).
const STAT_ORDER: u32 = 8192u;
const STAT_WORDS: u32 = 9216u;
const STAT_ADVANCES: u32 = 9376u;
const STAT_RUNS: u32 = 9408u;
const STAT_BUILD: u32 = 10432u;
const FRAME_LINKS: u32 = 8192u;
const FRAME_LABELS: u32 = 57344u;
const FRAME_SCRATCH: u32 = 58624u;
const FRAME_PREP: u32 = 62720u;
const LIST_SORTED: u32 = 4096u;
const LIST_ARGS: u32 = 8192u;

// Counters.
const C_LIT: u32 = 0u;
const C_CUT: u32 = 1u;
const C_VISIBLE: u32 = 4u;
const C_SORTED: u32 = 5u;
const C_LABELS: u32 = 6u;
const C_HUB: u32 = 7u;
const C_LEAD: u32 = 8u;
const C_ELIGIBLE: u32 = 9u;

const B2_PI: f32 = 3.14159265358979;

fn b2Display(c: vec3f) -> vec3f {
  let x = clamp(c, vec3f(0.0), vec3f(1.0));
  return select(1.055 * pow(x, vec3f(1.0 / 2.4)) - 0.055, 12.92 * x, x <= vec3f(0.0031308));
}

fn b2Linear(c: vec3f) -> vec3f {
  let x = max(c, vec3f(0.0));
  return select(pow((x + 0.055) / 1.055, vec3f(2.4)), x / 12.92, x <= vec3f(0.04045));
}

fn b2Luma(c: vec3f) -> f32 { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

fn b2Hash01(a: f32, b: f32) -> f32 {
  var h = (u32(a) ^ 0x9e3779b9u) * 0x85ebca6bu;
  h = h ^ ((u32(b) + 0x632be5abu) * 0xc2b2ae35u);
  h ^= h >> 15u;
  h *= 0x2c1b3c6du;
  h ^= h >> 12u;
  h *= 0x297a2d39u;
  h ^= h >> 15u;
  return f32(h) / 4294967296.0;
}

fn b2Knee(v: f32) -> f32 {
  if (v <= 0.6) { return v; }
  return 1.0 - 0.16 / (v - 0.2);
}

fn b2Smooth(e0: f32, e1: f32, x: f32) -> f32 {
  var span = e1 - e0;
  if (abs(span) < 1e-6) { span = 1e-6; }
  let t = clamp((x - e0) / span, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// The mean of the 3 x 3 texels of the small picture around point p, in
// texels of `cell` points.
fn b2PictureAround(small: texture_2d<f32>, p: vec2f, cell: vec2f) -> vec3f {
  let size = vec2i(textureDimensions(small));
  let c = vec2i(floor(p / cell));
  var sum = vec3f(0.0);
  for (var dy = -1; dy <= 1; dy++) {
    for (var dx = -1; dx <= 1; dx++) {
      sum += textureLoad(small, clamp(c + vec2i(dx, dy), vec2i(0), size - 1), 0).rgb;
    }
  }
  return sum / 9.0;
}

// Four taps (x0 y0, x1 y0, x0 y1, x1 y1) blended at weights f.
fn b2Bilinear(t00: f32, t10: f32, t01: f32, t11: f32, f: vec2f) -> f32 {
  let top = mix(t00, t10, f.x);
  let bottom = mix(t01, t11, f.x);
  return mix(top, bottom, f.y);
}

fn b2Clip(params: B2Params, p: vec2f) -> vec4f {
  return pixelClip(p, max(params.frame.xy, vec2f(1.0)));
}

fn b2Culled() -> vec4f { return vec4f(2.0, 2.0, 0.0, 1.0); }

// The corner of a quad instance's vertex (0 .. 5), in 0..1.
fn b2Corner(v: u32) -> vec2f {
  let k = array<vec2f, 6>(vec2f(0.0, 0.0), vec2f(1.0, 0.0), vec2f(0.0, 1.0), vec2f(0.0, 1.0), vec2f(1.0, 0.0),
                          vec2f(1.0, 1.0));
  return k[v % 6u];
}

fn b2SegmentCover(p: vec2f, a: vec2f, b: vec2f, hw: f32) -> f32 {
  let d = b - a;
  let len = length(d);
  if (len < 1e-4) { return 0.0; }
  let dir = d / len;
  let q = p - a;
  let along = dot(q, dir);
  let across = abs(dir.x * q.y - dir.y * q.x);
  let out = max(max(-along, along - len), across - hw);
  return clamp(0.5 - out, 0.0, 1.0);
}

fn b2RingCover(p: vec2f, r: f32, hw: f32) -> f32 { return clamp(0.5 + hw - abs(length(p) - r), 0.0, 1.0); }

fn b2ArcCover(p: vec2f, r: f32, hw: f32, start: f32, sweep: f32) -> f32 {
  if (sweep <= 0.0) { return 0.0; }
  let ring = b2RingCover(p, r, hw);
  if (sweep >= 2.0 * B2_PI) { return ring; }
  let ang = atan2(p.y, p.x);
  let t = ang - start;
  let rel = t - floor(t / (2.0 * B2_PI)) * 2.0 * B2_PI;
  // Past either end the ring fades over a pixel along the circle.
  let past = max(rel - sweep, 0.0);
  let before = 2.0 * B2_PI - rel;
  let gap = min(past, before) * max(r, 1e-3);
  let inside = select(clamp(0.5 - gap, 0.0, 1.0), 1.0, rel <= sweep);
  return ring * inside;
}

fn b2DiscCover(p: vec2f, r: f32) -> f32 { return clamp(0.5 + r - length(p), 0.0, 1.0); }

fn b2Ink(params: B2Params, code: f32) -> vec3f {
  let k = i32(round(code));
  if (k == 1) { return params.accent.rgb; }
  if (k == 2) { return params.marks.rgb; }
  if (k == 3) { return params.paper.rgb; }
  if (k == 4) { return params.typeInk.rgb; }
  return params.lines.rgb;
}

// Glyph coverage from an atlas of cols x rows tiles.
fn b2AtlasUv(g: f32, cols: f32, rows: f32, l: vec2f) -> vec2f {
  let c = max(cols, 1.0);
  let r = max(rows, 1.0);
  let gi = max(g, 0.0);
  let tile = vec2f(gi - floor(gi / c) * c, floor(gi / c));
  return (tile + clamp(l, vec2f(0.0), vec2f(1.0))) / vec2f(c, r);
}
