// Pixel dither prepare pass: every block's zone, boil, field, edge, sound
// moves and displacement once, written as one record per block for the ink
// pass.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/marksCore.wgsl"
//! import "fx/pixel_dither/pixelDitherParams.wgsl"

@group(0) @binding(0) var<uniform> params: PixelDitherParams;
// The reduce pass's rgba16float blocks, read as a storage texture: every
// read is clamped inside it.
@group(0) @binding(1) var sourceCells: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var<uniform> displace: DisplaceParams;
@group(0) @binding(3) var<uniform> field: FieldParams;
@group(0) @binding(4) var<uniform> moves: MovesParams;
@group(0) @binding(5) var<storage, read_write> cells: array<PixelCell>;
@group(0) @binding(6) var<uniform> range: vec2<u32>;

// n as a loop bound the compiler cannot fold (the block edge is never below
// one pixel), so that a loop around a reproducible sine stays one copy.
fn pdKeepLoop(n: f32) -> u32 {
  return u32(select(0.0, n, params.look.x > 0.0));
}

// fract(sin(p.x 12.9898 + (p.y 78.233 + seed 37.719)) 43758.5453), fused as nested.
fn pdHash(p: vec2f, seed: f32) -> f32 {
  return fract(reproducibleSin(exact_fma(p.x, 12.9898, exact_fma(p.y, 78.233, exact_fma(seed, 37.719, 0.0)))) *
               43758.5453);
}

fn pdLuma(c: vec3f) -> f32 {
  let t = c.r * 0.2126;
  return exact_fma(0.0722, c.b, exact_fma(0.7152, c.g, t));
}

fn pdCell(at: vec2i) -> vec4f {
  let last = vec2i(textureDimensions(sourceCells)) - 1;
  return textureLoad(sourceCells, clamp(at, vec2i(0), last));
}

// The zone of a luminance: 0 core, 1 checker, 2 stipple, 3 micro, 4 empty.
fn pdZone(v: f32) -> i32 {
  let t = params.thresholds;
  if (v >= t.x) { return 0; }
  if (v >= t.y) { return 1; }
  if (v >= t.z) { return 2; }
  if (v >= t.w) { return 3; }
  return 4;
}

fn pdZoneMiddle(z: i32) -> f32 {
  let t = params.thresholds;
  switch z {
    case 0: { return (t.x + 1.0) / 2.0; }
    case 1: { return (t.y + t.x) / 2.0; }
    case 2: { return (t.z + t.y) / 2.0; }
    case 3: { return (t.w + t.z) / 2.0; }
    default: { return t.w / 2.0; }
  }
}

// (luminance, blink dip) of the block at origin o under the threshold boil.
fn pdBoil(o: vec2f, v: f32) -> vec2f {
  let amount = clamp(params.boil.x, 0.0, 1.0);
  if (amount <= 0.001) { return vec2f(v, 1.0); }
  let b = max(1.0, params.boil.y);
  let k = max(1.0, params.boil.z);
  let ph = params.boil.w;
  let seeds = array<f32, 4>(91.0, 7.0, 13.0, 5.0);
  var h = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
  var f = 0.0;
  var t = 0.0;
  var q = 0.0;
  let count = min(pdKeepLoop(4.0), 4u);
  for (var i = 0u; i < count; i = i + 1u) {
    var p = o;
    if (i == 1u) {
      f = fract(h[0] * 0.85 + (1.0 - v) * 0.6);
      t = floor(ph * b + f * 7.0) % b;
      q = ph * k + f * 17.0;
    }
    if (i == 1u) { p = vec2f(f * 191.0, t); }
    if (i == 2u) { p = vec2f(f * 53.0, t); }
    if (i == 3u) { p = vec2f(f * 29.0, floor(q) % k); }
    h[i] = pdHash(p, seeds[i]);
  }
  var out = v;
  if (h[1] < 0.35 * amount) {
    let zone = pdZone(v);
    let next = clamp(zone + select(-1, 1, h[2] > 0.5), 0, 4);
    if (next != zone) { out = pdZoneMiddle(next); }
  }
  var dip = 1.0;
  if (h[3] < 0.2 * amount) { dip = 1.0 - sin(fract(q) * 3.1415926) * 0.5; }
  return vec2f(out, dip);
}

fn pdFieldOn() -> bool {
  if (!fieldActive(field)) { return false; }
  return field.f0.x > 0.5 || field.f1.y > 0.001 || field.f3.x > 0.001 || field.f2.z > 0.001 || field.f3.z > 0.001 ||
         field.f3.w > 0.5;
}

// The four neighbours' lumas through one copy of the luma: a loop the
// compiler cannot unroll.
fn pdEdge(cell: vec2i) -> f32 {
  let offsets = array<vec2i, 4>(vec2i(1, 0), vec2i(-1, 0), vec2i(0, 1), vec2i(0, -1));
  var l = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
  for (var i = 0u; i < opaque_count(4u); i = i + 1u) {
    let c = pdCell(cell + offsets[i]);
    l[i] = select(pdLuma(c.rgb), 0.0, c.a <= 0.16);
  }
  return clamp(1.6 * length(vec2f(l[0] - l[1], l[2] - l[3])), 0.0, 1.0);
}

// markDisplacement at the block's place in document pixels (exact division)
// with its seven noises drawn through one call site.
fn pdDisplacement(origin: vec2f, b: f32) -> vec2f {
  let ps = select(1.0, displace.time.y, displace.time.y > 0.0);
  let o = vec2f(exact_div(origin.x, ps), exact_div(origin.y, ps));
  let seeds = array<f32, 7>(98.76, 74.56, 12.34, 15.43, 88.21, 33.11, 57.65);
  var n = array<f32, 7>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  let count = min(pdKeepLoop(7.0), 7u);
  for (var i = 0u; i < count; i = i + 1u) {
    n[i] = pdHash(o, seeds[i]);
  }
  var dp = displace;
  dp.time.y = 1.0;
  return markDisplacementOf(dp, vec4f(n[0], n[1], n[2], n[3]), vec4f(n[4], n[5], n[6], 0.0), vec2f(b));
}

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let index = u32(frag.y) * 256u + u32(frag.x);
  if (index >= range.y) { return vec4f(0.0); }
  cells[index] = PixelCell(vec4f(0.0), vec4f(0.0), vec4f(0.0), vec4f(0.0));
  let g = index + range.x;
  let columns = pdColumns(params);
  let cell = vec2u(g % columns, g / columns);
  let fcell = vec2f(cell);
  let B = params.look.x;
  let res = params.resolution;

  let seeThrough = params.bg.a <= 0.001;
  let fieldOn = pdFieldOn();
  let drift = fieldActive(field) && field.f2.y > 0.001;
  let movesLive = movesActive(moves);
  let shift = movesLive && movesShift(moves);
  let displacing = displaceActiveOf(displace);

  var limit = vec2f(0.0);
  if (displacing) {
    let reach = displace.scatter + abs(vec2f(cos(displace.wind.x), sin(displace.wind.x)) * displace.wind.y) +
                vec2f(displace.wobble.x);
    limit = clamp(ceil(reach / B + 1.0), vec2f(1.0), vec2f(30.0));
  }
  if (shift) { limit = limit + ceil(max(B, 4.0) * 7.0 / B); }
  if (drift) { limit = limit + vec2f(ceil(2.0 * field.f2.y) + 1.0, ceil(1.5 * field.f2.y) + 1.0); }
  limit = clamp(limit, vec2f(0.0), vec2f(30.0));

  let home = pdHomeGeometry(params, fcell);
  var origin = home.xy;
  if (origin.x >= res.x || origin.y >= res.y) { return vec4f(0.0); }
  let avg = pdCell(vec2i(cell));
  if (avg.a <= 0.001 || (seeThrough && avg.a <= 0.16)) { return vec4f(0.0); }

  var v = pdLuma(avg.rgb);
  if (params.look.z > 0.5) { v = 1.0 - v; }
  let boiled = pdBoil(origin, v);
  v = boiled.x;
  var fade = 1.0;
  var shrink = 1.0;
  var shade = -1.0;
  let n = clamp(origin / max(vec2f(1.0), res - 1.0), vec2f(0.0), vec2f(1.0));
  if (fieldOn) {
    let pumped = fieldPump(field, v, params.boil.w);
    let fv = fieldAt(field, n.x, n.y, field.f1.x, pumped);
    v = fieldBlendUnit(field, pumped, fv);
    let gap = fieldGapFactors(field, fv);
    let reveal = fieldRevealFactors(field, n.x, n.y, pumped, params.boil.w);
    fade = gap.x * reveal.x;
    shrink = gap.y;
    if (field.f3.w > 0.5) { shade = select(pumped, fv, field.f0.y > 0.5 && field.f0.y < 1.5); }
  }
  if (v < params.thresholds.w) { return vec4f(0.0); }

  // The block's edge measure, worked out once for the glow and the moves.
  var cellEdge = 0.0;
  if (params.look.w > 0.001 || (movesLive && params.hdr.y > 0.5)) { cellEdge = pdEdge(vec2i(cell)); }
  let edge = select(0.0, cellEdge, params.look.w > 0.001);
  let size = home.zw;

  var zone = v;
  if (movesLive) {
    let movesEdge = select(edge, cellEdge, params.hdr.y > 0.5);
    let features = movesFeatures(avg.rgb, movesEdge);
    let at = origin * (1.0 / max(res, vec2f(1.0)));
    // The size and the shift in one walk, with one field site.
    let walk = movesOffsetAndSizes(moves, features, at, B, res, vec2f(v));
    zone = walk.tone.x;
    if (shift) { origin = origin + walk.offset; }
  }
  if (displacing) { origin = origin + pdDisplacement(origin, B); }
  if (drift) { origin = origin + fieldScatterOffset(field, n.x, n.y, field.f1.x, vec2f(B)); }
  if (origin.x + size.x <= 0.0 || origin.y + size.y <= 0.0 || origin.x >= res.x || origin.y >= res.y) {
    return vec4f(0.0);
  }

  var ink = params.fg.rgb;
  if (params.look.y > 0.5) { ink = floor(avg.rgb * 255.0) / 255.0; }
  if (shade >= 0.0) { ink = fieldPaletteColor(field, shade, params.boil.w); }
  ink = ink * max(params.hdr.x, 0.0) + params.fg.rgb * edge * params.look.w;
  let alpha = select(1.0, avg.a, seeThrough) * fade * boiled.y;
  cells[index] = PixelCell(vec4f(origin, size), vec4f(ink, alpha), vec4f(zone, edge * params.look.w * 0.6, shrink, 1.0),
                           pdCellClip(fcell, limit, B));
  return vec4f(1.0);
}
