// Halftone: the "params" block every halftone program binds and the lattice
// geometry they share (rotation about the image centre, the full-scale sample
// place, the tone curve).
//! import "shared/wgsl/color.wgsl"

struct HalftoneParams {
  fg: vec4f,          // ink, linear; a = 1
  bg: vec4f,          // paper, linear; a = paper opacity
  resolution: vec2f,  // output size
  offset: vec2f,      // lattice phase in output pixels
  scatter: vec2f,     // scatter x, y in pixels
  wind: vec2f,        // wind angle (radians), force (pixels)
  wobble: vec2f,      // wobble amplitude (pixels), speed
  spacing: f32,       // cell size in output pixels
  angle: f32,         // screen angle in radians
  dotScale: f32,
  sizeVariation: f32,
  sizeMode: f32,      // 0 classic, 1 highlights, 2 shadows, 3 midtones
  invert: f32,
  brightness: f32,    // percent
  contrast: f32,      // percent
  gamma: f32,
  colorMode: f32,     // 0 mono, 1 multi, 2 original
  dotLight: f32,
  edgeGlow: f32,
  emissiveGain: f32,
  inkGlow: f32,
  time: f32,
  needsEdge: f32,     // 1: a sound move reads edge features
  gain: vec4f,        // dot gain amount, loop progress, whole cycles per loop; pixel scale
}

@group(0) @binding(0) var<uniform> params: HalftoneParams;

// A source of the output's size is read at the output pixel; the canvas
// programs read it at the document position.
const HALFTONE_CANVAS: bool = true;
// A dot breathes by up to 8 percent of its radius.
const DOT_GAIN_DEPTH: f32 = 0.08;

fn htCentre() -> vec2f {
  return params.resolution * 0.5;
}

// The screen angle's cosine and sine.
fn htTurn() -> vec2f {
  return vec2f(cos(params.angle), sin(params.angle));
}

// Into un-rotated lattice space about the image centre.
fn htUnrotate(x: vec2f) -> vec2f {
  return htUnrotateBy(x, htTurn());
}

// The same with the screen angle's cosine and sine given.
fn htUnrotateBy(x: vec2f, turn: vec2f) -> vec2f {
  let d = x - htCentre();
  let c = turn.x;
  let s = turn.y;
  return vec2f(d.x * c + d.y * s, -d.x * s + d.y * c) + htCentre();
}

fn htRotate(x: vec2f) -> vec2f {
  let d = x - htCentre();
  let turn = htTurn();
  let c = turn.x;
  let s = turn.y;
  return vec2f(d.x * c - d.y * s, d.x * s + d.y * c) + htCentre();
}

// The centre of the document pixel that holds p, at pixel scale s.
fn snapFullScale(p: vec2f, s: f32) -> vec2f {
  var m = floor(p / s);
  m = m - select(vec2f(0.0), vec2f(1.0), p < m * s);
  m = m + select(vec2f(0.0), vec2f(1.0), p >= (m + 1.0) * s);
  return (m + 0.5) * s;
}

fn applyTone(l: f32) -> f32 {
  var v = pow(clamp(l, 0.0, 1.0), 1.0 / max(params.gamma, 0.0001));
  v = (v - 0.5) * (1.0 + params.contrast / 100.0) + 0.5 + params.brightness / 100.0;
  return clamp(v, 0.0, 1.0);
}

fn htLuma(rgb: vec3f) -> f32 {
  return relativeLuminance(rgb);
}
