// Riso glow: the two plates of one block, shared by the rest program and the
// cells program. Declares the bindings both read: "params", "src",
// "displace", "moves" and "field".
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/zelk/constants.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/documentSample.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"

struct RisoGlowParams {
  inkA: vec4f,        // warm plate ink, linear; a = 1
  inkB: vec4f,        // light plate ink, linear; a = 1
  bg: vec4f,          // paper, linear; a = paper opacity
  resolution: vec2f,  // output size
  counts: vec2f,      // block columns and rows
  riso0: vec4f,       // block (output pixels), gap, ink strength, warm split
  riso1: vec4f,       // drift x, drift y, animate, additive
  riso2: vec4f,       // speed, amount, invert, edge glow
  tone: vec4f,        // brightness, contrast, gamma, tone active
  hdr: vec4f,         // emissive gain, needs edge, loop phase, pixel scale
  wander: vec4f,      // sway turns x, y, 2 (a loop bound), 0
  printP: vec4f,      // wave turns x, y, accident ticks, source texels per drawn pixel
}

@group(0) @binding(0) var<uniform> params: RisoGlowParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> displace: DisplaceParams;
@group(0) @binding(3) var<uniform> moves: MovesParams;
@group(0) @binding(4) var<uniform> field: FieldParams;

const BAYER8 = array<f32, 64>(
  0.0, 32.0, 8.0, 40.0, 2.0, 34.0, 10.0, 42.0,
  48.0, 16.0, 56.0, 24.0, 50.0, 18.0, 58.0, 26.0,
  12.0, 44.0, 4.0, 36.0, 14.0, 46.0, 6.0, 38.0,
  60.0, 28.0, 52.0, 20.0, 62.0, 30.0, 54.0, 22.0,
  3.0, 35.0, 11.0, 43.0, 1.0, 33.0, 9.0, 41.0,
  51.0, 19.0, 59.0, 27.0, 49.0, 17.0, 57.0, 25.0,
  15.0, 47.0, 7.0, 39.0, 13.0, 45.0, 5.0, 37.0,
  63.0, 31.0, 55.0, 23.0, 61.0, 29.0, 53.0, 21.0);

// One block's field reading; one evaluation serves both plates.
struct GlowField {
  on: bool,
  value: f32,
  alpha: f32,
  scale: f32,
  shade: f32,
}

fn glowBayer(x: i32, y: i32) -> f32 {
  let cx = ((x % 8) + 8) % 8;
  let cy = ((y % 8) + 8) % 8;
  return (BAYER8[cy * 8 + cx] + 0.5) / 64.0;
}

// fract(sin(a 12.9898 + (b 78.233 + seed 37.719)) 43758.5453), fused as nested.
fn glowHash(a: f32, b: f32, seed: f32) -> f32 {
  let s = exact_fma(a, 12.9898, exact_fma(b, 78.233, exact_fma(seed, 37.719, 0.0)));
  return fract(exact_fma(repro_sin_looped(s), 43758.5453, 0.0));
}

fn glowTexelCount() -> vec2i {
  return vec2i(textureDimensions(src));
}

fn glowTexel(at: vec2i) -> vec4f {
  let last = glowTexelCount() - 1;
  return textureLoad(src, clamp(at, vec2i(0), last), 0);
}

fn glowTone(c: vec4f) -> vec4f {
  if (params.tone.w < 0.5) { return c; }
  let g = 1.0 / max(params.tone.z, 0.0001);
  let v = pow(clamp(c.rgb, vec3f(0.0), vec3f(1.0)), vec3f(g));
  let t = clamp((v - 0.5) * (1.0 + params.tone.y / 100.0) + 0.5 + params.tone.x / 100.0, vec3f(0.0), vec3f(1.0));
  return vec4f(t, c.a);
}

// A block measured in source texels.
fn glowSourceBlock() -> f32 {
  let u = params.printP.w;
  if (u != 1.0) { return round(params.riso0.x * u); }
  return params.riso0.x;
}

fn glowCellLum(at: vec2f) -> f32 {
  let t = glowTexel(vec2i(at));
  return relativeLuminance(t.rgb) * t.a;
}

fn glowField(corner: vec2f) -> GlowField {
  var g = GlowField(false, 0.0, 1.0, 1.0, -1.0);
  if (!fieldActive(field)) { return g; }
  let size = vec2f(glowTexelCount());
  let n = clamp(corner / max(vec2f(1.0), size - 1.0), vec2f(0.0), vec2f(1.0));
  let fv = fieldPump(field, glowCellLum(corner), params.hdr.z);
  let f = fieldAt(field, n.x, n.y, field.f1.x, fv);
  let gap = fieldGapFactors(field, f);
  g.on = true;
  g.value = f;
  g.alpha = gap.x * fieldRevealFactors(field, n.x, n.y, fv, params.hdr.z).x;
  g.scale = gap.y;
  g.shade = select(fv, f, field.f0.y > 0.5 && field.f0.y < 1.5);
  return g;
}

// The edge light of a block whose corner is `corner` (source texels).
fn glowEdge(corner: vec2f) -> f32 {
  if (params.riso2.w <= 0.001) { return 0.0; }
  let b = glowSourceBlock();
  var taps = vec4f(0.0);
  let bound = u32(params.wander.z) * 2u;
  for (var k = 0u; k < bound; k = k + 1u) {
    let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), k < 2u);
    let side = select(1.0, -1.0, (k & 1u) == 1u);
    taps[k] = glowCellLum(corner + axis * side * b);
  }
  return clamp(1.6 * length(vec2f(taps.x - taps.y, taps.z - taps.w)), 0.0, 1.0);
}

// The loose registration stretch of plate i at the block whose corner is
// `origin` (output pixels).
fn glowStretch(origin: vec2f, i: f32) -> vec2f {
  let amount = clamp(params.riso2.y, 0.0, 1.5);
  if (params.riso1.z < 0.5 || amount <= 0.001) { return vec2f(0.0); }
  let a = TAU * params.hdr.z;
  let uu = origin.x / max(1.0, params.resolution.x);
  let vv = origin.y / max(1.0, params.resolution.y);
  let wx = TAU * (1.3 * uu + 0.6 * vv) + a * params.printP.x + 2.1 * i + 0.7;
  let wy = TAU * (0.5 * uu - 1.1 * vv) + a * params.printP.y + 1.7 * i + 2.3;
  // The four sines through one call site, compiled once.
  let at = array<f32, 4>(a * params.wander.x + 2.1 * i, a * params.wander.y + 1.7 * i + HALF_PI, wx, wy);
  var sines = vec4f(0.0);
  for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
    sines[k] = repro_sin_looped(at[k]);
  }
  let rigid = vec2f(0.4 * sines.x, 0.4 * sines.y);
  let s = 3.0 * params.hdr.w * amount;
  return vec2f(0.6 * sines.z + rigid.x, 0.6 * sines.w + rigid.y) * s;
}

// One plate of block `cell`: its ink (rgb, alpha), alpha 0 when it misses.
fn glowPlate(cell: vec2f, i: u32, drift: vec2f, phase: i32, inkIn: vec4f, fieldIn: GlowField, edgeBoost: f32)
    -> vec4f {
  var ink = inkIn;
  if (fieldIn.on && field.f3.w > 0.5) {
    ink = vec4f(fieldPaletteColor(field, fieldIn.shade, 0.0), ink.a);
  }
  ink.a = ink.a * fieldIn.alpha;
  let u = params.printP.w;
  let b = glowSourceBlock();
  let at = vec2f(round(cell.x * b + drift.x * u), round(cell.y * b + drift.y * u));
  let size = glowTexelCount();
  if (at.x < 0.0 || at.y < 0.0 || at.x >= f32(size.x) || at.y >= f32(size.y)) { return vec4f(0.0); }
  let texel = glowTone(glowTexel(vec2i(at)));
  if (texel.a < 0.063) { return vec4f(0.0); }
  var lum = relativeLuminance(texel.rgb);
  if (params.riso2.z > 0.5) { lum = 1.0 - lum; }
  var coverage = lum * params.riso0.z;
  if (i == 0u) {
    let warm = clamp((texel.r - (texel.g + texel.b) / 2.0) / (96.0 / 255.0), 0.0, 1.0);
    let split = params.riso0.w;
    coverage = coverage * (1.0 - split + split * warm);
  }
  coverage = coverage + edgeBoost;
  if (fieldIn.on) {
    coverage = fieldBlendUnit(field, coverage, fieldIn.value);
  }
  let accident = min(1.0, params.riso2.y);
  if (params.riso1.z > 0.5 && accident > 0.001) {
    let o = cell * b;
    let fi = f32(i);
    let ticks = max(1.0, params.printP.z);
    let h1 = glowHash(repro_mul(o.x, 0.37), repro_mul(o.y, 0.53), 149.0 + 8.0 * fi);
    let tick = floor(5.0 * h1 + params.hdr.z * ticks) % ticks;
    let roll = glowHash(o.x + 13.0 * tick, o.y - 7.0 * tick, 61.0 + 6.0 * fi);
    if (roll < 0.08 * accident) { return vec4f(0.0); }
    if (roll > 1.0 - 0.05 * accident) { coverage = coverage * 1.65; }
  }
  if (coverage > glowBayer(i32(cell.x), i32(cell.y) + phase)) { return ink; }
  return vec4f(0.0);
}

fn glowOver(base: vec4f, plate: vec4f) -> vec4f {
  if (plate.a <= 0.001) { return base; }
  if (params.riso1.w > 0.5) {
    return vec4f(clamp(base.rgb + plate.rgb * plate.a, vec3f(0.0), vec3f(1.0)), max(base.a, plate.a));
  }
  let a = plate.a + base.a * (1.0 - plate.a);
  return vec4f((plate.rgb * plate.a + base.rgb * base.a * (1.0 - plate.a)) / max(a, 0.0001), a);
}

struct GlowBlock {
  color: vec4f,     // both plates over the base
  coverage: f32,    // 1 - (1 - warm alpha)(1 - light alpha)
  edge: f32,        // edge light of the block
  field: GlowField,
}

// What a block prints before it meets a base: its two plates (warm
// first), its edge light and its field reading.
struct GlowPlates {
  warm: vec4f,
  light: vec4f,
  edge: f32,
  field: GlowField,
}

// Both plates of block `cell`, through one call site.
fn glowPlates(cell: vec2f) -> GlowPlates {
  let corner = cell * glowSourceBlock();
  let f = glowField(corner);
  let edge = glowEdge(corner);
  let boost = edge * params.riso2.w * 0.6;
  let origin = cell * params.riso0.x;
  var plates = array<vec4f, 2>(vec4f(0.0), vec4f(0.0));
  let bound = min(u32(params.wander.z), 2u);
  for (var i = 0u; i < bound; i = i + 1u) {
    let warm = i == 0u;
    let sign = select(vec2f(1.0, -1.0), vec2f(-1.0, 1.0), warm);
    let drift = sign * params.riso1.xy + glowStretch(origin, f32(i));
    let ink = select(vec4f(params.inkB.rgb, 0.72), vec4f(params.inkA.rgb, 0.85), warm);
    plates[i] = glowPlate(cell, i, drift, select(4, 0, warm), ink, f, boost);
  }
  return GlowPlates(plates[0], plates[1], edge, f);
}

// The plates over `base`, the warm plate first.
fn glowPlatesOver(p: GlowPlates, base: vec4f) -> GlowBlock {
  var color = base;
  var clear = 1.0;
  let bound = min(u32(params.wander.z), 2u);
  for (var i = 0u; i < bound; i = i + 1u) {
    let plate = select(p.light, p.warm, i == 0u);
    color = glowOver(color, plate);
    clear = clear * (1.0 - plate.a);
  }
  return GlowBlock(color, 1.0 - clear, p.edge, p.field);
}

// Both plates of block `cell` over `base`.
fn glowBlock(cell: vec2f, base: vec4f) -> GlowBlock {
  return glowPlatesOver(glowPlates(cell), base);
}

fn glowFinish(color: vec3f, coverage: f32, edge: f32) -> vec3f {
  return color * mix(1.0, max(params.hdr.x, 0.0), coverage) + color * edge * params.riso2.w;
}

// The layer's matte at output position p, cut below 10 / 255.
fn glowCover(p: vec2f) -> f32 {
  let a = documentSample(src, p - 0.5, params.printP.w).a;
  return select(a, 0.0, a < 10.0 / 255.0);
}

// Where point p of a resting frame falls: the paper under it and, when it is
// on a block's drawn square, that block and p's place inside it.
struct GlowSpot {
  paper: vec4f,
  cell: vec2f,
  local: vec2f,
  draw: f32,
  onBlock: bool,
}

fn glowSpotAt(p: vec2f) -> GlowSpot {
  let s = params.hdr.w;
  let block = params.riso0.x;
  let gap = clamp(params.riso0.y, 0.0, block - s);
  let draw = block - gap;
  var paper = vec4f(0.0);
  if (params.bg.a > 0.001) {
    paper = vec4f(params.bg.rgb, params.bg.a * glowCover(p));
  }
  var cell = floor(p / block);
  cell = cell - select(vec2f(0.0), vec2f(1.0), cell * block > p);
  cell = cell + select(vec2f(0.0), vec2f(1.0), (cell + 1.0) * block <= p);
  let local = p - cell * block;
  return GlowSpot(paper, cell, local, draw, !(local.x >= draw || local.y >= draw));
}

// Block b at spot: paper outside a field-shrunk square, else its inks.
fn glowShade(spot: GlowSpot, b: GlowBlock) -> vec4f {
  if (b.field.on && b.field.scale < 1.0) {
    let d = abs(spot.local - spot.draw / 2.0);
    if (max(d.x, d.y) > spot.draw / 2.0 * b.field.scale) { return spot.paper; }
  }
  return vec4f(glowFinish(b.color.rgb, b.coverage, b.edge), b.color.a);
}

// Sub-samples per side: more than one below pixel scale 1.
fn glowSamples() -> u32 {
  let s = params.hdr.w;
  var n = 1u;
  if (s < 1.0) {
    n = u32(clamp(ceil(1.0 / s), 1.0, 4.0));
  }
  return n;
}

// Sub-sample i's offset from the pixel centre on an n x n grid.
fn glowSampleOffset(i: u32, n: u32) -> vec2f {
  return (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5;
}
