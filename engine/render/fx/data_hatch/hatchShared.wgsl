// Data hatching: the "hatch" block and what every pass shares: the source
// read as 8-bit sRGB values, the cell classes, the seeded generator jumped
// straight to a draw, and the telemetry hash.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/lcg.wgsl"

struct HatchParams {
  geom: vec4f,
  mode: vec4f,
  colors0: vec4f,
  colors1: vec4f,
  colors2: vec4f,
  bg: vec4f,
  glyph: vec4f,
  atlas: vec4f,
  anim: vec4f,
  cells: vec4f,
  loops: vec4f,
}

// A linear texel as the studio's 8-bit sRGB values: colour encoded, each
// channel rounded to a byte; alpha rounded without encoding.
fn hatchBytes(c: vec4f) -> vec4f {
  let rgb = linearToSrgb3(clamp(c.rgb, vec3f(0.0), vec3f(1.0)));
  return vec4f(round(rgb * 255.0), round(clamp(c.a, 0.0, 1.0) * 255.0)) / 255.0;
}

fn hatchLuma(b: vec4f) -> f32 {
  return 0.299 * b.r + 0.587 * b.g + 0.114 * b.b;
}

fn hatchMono(h: HatchParams) -> bool {
  return h.mode.x < 0.5;
}

// Whether a cell of this luma takes a draw of the generator.
fn hatchConsumes(h: HatchParams, luma: f32) -> bool {
  return (luma >= 0.12 && luma < 0.18) || (hatchMono(h) && luma >= 0.18 && luma < 0.40);
}

fn hatchSkipped(h: HatchParams, alpha: f32) -> bool {
  return h.mode.y > 0.5 && alpha <= 0.01;
}

// The generator's state after n steps from 445566.
fn hatchLcgSeed(n: u32) -> u32 {
  return lcgAt(445566u, n);
}

// floor(3 s / 2^32), exactly.
fn hatchDrawThree(s: u32) -> u32 {
  if (s <= 1431655765u) { return 0u; }
  if (s <= 2863311530u) { return 1u; }
  return 2u;
}

fn hatchDrawHalf(s: u32) -> bool {
  return s > 2147483648u;
}

fn hatchNoise(x: f32, y: f32, n: f32) -> f32 {
  let m = floor(n * 65536.0) / 65536.0;
  return fract(reproducibleSin(x * 12.9898 + y * 78.233 + m * 37.719) * 43758.5453);
}

// The texel a cell reads: its centre, floored and clamped into the picture.
// On the canvas (cell size `atlas.w` in canvas pixels) the centre is taken
// there and clamped into the source.
fn hatchCellTexel(h: HatchParams, src: texture_2d<f32>, cell: vec2f, canvas: bool) -> vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  var centre = cell * h.geom.x + h.geom.x * 0.5;
  if (canvas && h.atlas.w > 0.0) { centre = cell * h.atlas.w + h.atlas.w * 0.5; }
  let bound = select(vec2i(h.geom.zw) - 1, last, canvas && h.atlas.w > 0.0);
  let p = clamp(vec2i(floor(centre)), vec2i(0), min(bound, last));
  return textureLoad(src, p, 0);
}
