// Kilim carpet, the stitch cells: the picture's reads, tone, zones and
// motifs, and everything a stitch cell draws with, worked out from its place.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/seededNoise.wgsl"
//! import "shared/wgsl/zelk/constants.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"


struct KilimParams {
  size: vec4f,      // output width, height; seconds into the loop span; ground opacity
  tone: vec4f,      // brightness %, contrast %, gamma, invert
  style: vec4f,     // original colour mode, palette jitter, stitch aspect, needs edge
  weave: vec4f,     // stitch size (output px), tile scale, pattern style, emissive gain
  zones: vec4f,     // shadow threshold, highlight threshold, field darken, motif brightness
  palette0: vec4f,  // zone colours, linear; palette0.w = 0 for clear cloth
  palette1: vec4f,
  palette2: vec4f,
  palette3: vec4f,
  palette4: vec4f,
  palette5: vec4f,
  flow: vec4f,      // shimmer amount, loop phase, sheen passes, dye ticks
  pinning: vec4f,   // all zero
  canvas: vec4f,    // stitch size in source px, pixel scale, 2, 0
}

@group(0) @binding(0) var<uniform> params: KilimParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;

// Leaves x unchanged; keeps the compiler from regrouping what feeds a cell edge.
fn kilimPin(x: f32) -> f32 {
  return bitcast<f32>(bitcast<u32>(x) ^ bitcast<u32>(params.pinning.x));
}

fn toneValue(l: f32) -> f32 {
  var v = clamp(l, 0.0, 1.0);
  if (params.tone.z != 1.0) {
    v = pow(v, 1.0 / max(params.tone.z, 0.0001));
  }
  v = clamp(((v - 0.5) * (1.0 + params.tone.y / 100.0) + 0.5) + params.tone.x / 100.0, 0.0, 1.0);
  if (params.tone.w > 0.5) {
    v = 1.0 - v;
  }
  return v;
}

fn kilimIsCanvas() -> bool {
  return any(textureDimensions(src) != vec2u(params.size.xy));
}

// A whole-texel read at source position q.
fn kilimTexel(q: vec2f) -> vec4f {
  let last = vec2f(textureDimensions(src)) - 1.0;
  return textureLoad(src, vec2i(clamp(round(q), vec2f(0.0), last)), 0);
}

// A read at output point p.
fn kilimRead(p: vec2f) -> vec4f {
  if (kilimIsCanvas()) {
    return kilimTexel(p / params.canvas.y);
  }
  return kilimTexel(p);
}

fn kilimFeatures(p: vec2f) -> vec4f {
  var edge = 0.0;
  if (params.style.w > 0.5) {
    let n = u32(params.canvas.z);
    var taps = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
    for (var k = 0u; k < 2u * n; k = k + 1u) {
      let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), k < n);
      let dir = select(1.0, -1.0, (k % n) == 0u);
      taps[min(k, 3u)] = movesLuma(kilimRead(p + axis * dir * params.canvas.y).rgb);
    }
    // taps: left, right, up, down
    edge = clamp(length(vec2f(taps[0] - taps[1], taps[2] - taps[3])) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(kilimRead(p).rgb, edge);
}

fn kilimZone(lum: f32) -> i32 {
  if (lum < params.zones.x) { return 0; }
  if (lum < 0.30) { return 1; }
  if (lum < 0.50) { return 2; }
  if (lum < 0.70) { return 3; }
  if (lum < params.zones.y) { return 4; }
  return 5;
}

fn kilimZoneColor(z: i32) -> vec3f {
  switch z {
    case 0: { return params.palette0.rgb; }
    case 1: { return params.palette1.rgb; }
    case 2: { return params.palette2.rgb; }
    case 3: { return params.palette3.rgb; }
    case 4: { return params.palette4.rgb; }
    default: { return params.palette5.rgb; }
  }
}

fn kilimMotifColor(z: i32) -> vec3f {
  switch z {
    case 0: { return params.palette3.rgb; }
    case 1, 2, 3: { return params.palette5.rgb; }
    case 4: { return params.palette1.rgb; }
    default: { return params.palette2.rgb; }
  }
}

// Motif kind and tile size (cells) of zone z in pattern style `style`.
fn kilimLayout(style: i32, z: i32) -> vec2i {
  var kinds = array<vec2i, 36>(
    vec2i(8, 5), vec2i(0, 5), vec2i(7, 7), vec2i(2, 9), vec2i(1, 11), vec2i(4, 11),
    vec2i(8, 5), vec2i(7, 5), vec2i(7, 7), vec2i(2, 9), vec2i(6, 11), vec2i(2, 9),
    vec2i(8, 5), vec2i(8, 5), vec2i(1, 9), vec2i(1, 11), vec2i(1, 13), vec2i(4, 11),
    vec2i(8, 5), vec2i(3, 5), vec2i(3, 7), vec2i(3, 9), vec2i(5, 11), vec2i(3, 9),
    vec2i(8, 5), vec2i(7, 5), vec2i(2, 9), vec2i(1, 11), vec2i(4, 11), vec2i(1, 13),
    vec2i(8, 5), vec2i(11, 5), vec2i(12, 7), vec2i(10, 9), vec2i(9, 13), vec2i(9, 13));
  return kinds[clamp(style, 0, 5) * 6 + clamp(z, 0, 5)];
}

fn kilimMotifHit(kind: i32, x: i32, y: i32, n: i32) -> bool {
  let m = n / 2;
  let dx = x - m;
  let dy = y - m;
  let ax = abs(dx);
  let ay = abs(dy);
  let man = ax + ay;
  let cheb = max(ax, ay);
  let big = max(3, m - 1);
  switch kind {
    case 0: {
      let a = max(0, n / 6);
      return (ax <= a && ay <= m - 1) || (ay <= a && ax <= m - 1);
    }
    case 1: {
      let w = max(1, n / 9);
      let r = max(1, n / 6);
      return man == big || man == big - 1 || (ax <= w && ay <= big) || (ay <= w && ax <= big) ||
             (abs(dx - dy) <= w && cheb <= big) || (abs(dx + dy) <= w && cheb <= big) || man == r;
    }
    case 2: {
      let r = max(2, n / 3);
      return man == big || man == big - 1 || man == r || (cheb == m - 1 && man > big) || (dx == 0 && dy == 0);
    }
    case 3: {
      return cheb == 0 || cheb == max(1, n / 6) || cheb == max(3, n / 3) || cheb == max(5, m - 1);
    }
    case 4: {
      if (man <= 1) { return true; }
      let c = max(2, n / 3);
      let r = max(2, n / 4);
      return abs(ax - c) + ay <= r / 2 || ax + abs(ay - c) <= r / 2;
    }
    case 5: {
      if (cheb == big) { return true; }
      let q = max(1, big - 2);
      if (cheb == q && (dx == 0 || dy == 0)) { return true; }
      let h = q / 2;
      return (ax == h && ay <= h) || (ay == h && ax <= h) || (dx == 0 && dy == 0);
    }
    case 6: {
      return (dx == 0 && dy == 0) || (max(1, big / 3) <= man && man <= big);
    }
    case 7: {
      return man == big || man == big - 1;
    }
    case 9: {
      if (dx == 0) { return true; }
      if (ax + abs(y - max(1, n / 6)) <= max(2, n / 5)) { return true; }
      let b1 = m;
      let b2 = (3 * n) / 4;
      let h = max(2, n / 4);
      return (y == b1 && ax <= h) || (y == b2 && ax <= h - 1) || (abs(y - b1) == 1 && ax == h - 1) ||
             (abs(y - b2) == 1 && ax == h - 2);
    }
    case 10: {
      let h = max(2, n / 4);
      let ux = -max(1, n / 5);
      let uy = -max(1, n / 4);
      let du = abs(dx - ux) + abs(dy - uy);
      let dl = abs(dx + ux) + abs(dy + uy);
      return ((du == h || du == h - 1) && (dx > ux || dy < uy)) ||
             ((dl == h || dl == h - 1) && (dx < -ux || dy > -uy)) || (dx == 0 && dy == 0);
    }
    case 11: {
      return 0 <= y && y < n - 1 && ax <= y;
    }
    case 12: {
      return (ax == y && y < n - 1) || (y == n - 2 && ax <= n - 2);
    }
    default: {
      return false;
    }
  }
}

fn kilimDye(zone: i32, tick: f32, r3: f32, amount: f32) -> i32 {
  if (seededNoiseXY(repro_mul(r3, 173.0), tick, 29.0) >= 0.12 * amount) {
    return zone;
  }
  if (seededNoiseXY(repro_mul(r3, 311.0), tick, 7.0) < 0.5) {
    return max(zone - 1, 0);
  }
  return min(zone + 1, 5);
}

// Source alpha at the output pixel; bilinear over the source on a canvas.
fn kilimCoverageAt(frag: vec2f) -> f32 {
  if (!kilimIsCanvas()) {
    return kilimTexel(floor(frag)).a;
  }
  let dims = vec2f(textureDimensions(src));
  let q = (floor(frag) + 0.5) * dims / params.size.xy - 0.5;
  let q0 = floor(q);
  let t = q - q0;
  let last = vec2i(dims) - 1;
  let a = vec2i(q0);
  let c00 = textureLoad(src, clamp(a, vec2i(0), last), 0).a;
  let c10 = textureLoad(src, clamp(a + vec2i(1, 0), vec2i(0), last), 0).a;
  let c01 = textureLoad(src, clamp(a + vec2i(0, 1), vec2i(0), last), 0).a;
  let c11 = textureLoad(src, clamp(a + vec2i(1, 1), vec2i(0), last), 0).a;
  return mix(mix(c00, c10, t.x), mix(c01, c11, t.x), t.y);
}

// A stitch cell, worked out from its place alone: whether it draws nothing,
// its X's centre and width, its thread's fade, its wool and its ground alpha
// on clear cloth.
struct KilimCell {
  empty: bool,
  centre: vec2f,
  w: f32,
  fade: f32,
  stitch: vec3f,
  alpha: f32,
}

fn kilimCellAt(cell: vec2f) -> KilimCell {
  let s = params.weave.x;
  let n = u32(params.canvas.z);
  let outSize = max(params.size.xy, vec2f(1.0));
  var c = KilimCell(true, vec2f(0.0), 0.0, 0.0, vec3f(0.0), 0.0);
  let origin = cell * s;
  let shimmer = params.flow.x > 0.0;
  var r = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
  let draws = select(n, 2u * n, shimmer);
  for (var k = 0u; k < draws; k = k + 1u) {
    let seeds = array<f32, 4>(17.0, 53.0, 91.0, 61.0);
    let kk = min(k, 3u);
    let x = select(cell.x, 0.0, kk == 2u);
    r[kk] = seededNoiseXY(x, cell.y, seeds[kk]);
  }
  let centre = origin + s / 2.0 + vec2f(r[0] - 0.5, r[1] - 0.5) * 0.08 * s;

  // The cell's colour: its centre and a five-tap matte.
  let canvas = kilimIsCanvas();
  let pitch = select(s, params.canvas.x, canvas);
  let mid = cell * pitch + pitch / 2.0;
  let centreRead = kilimTexel(mid);
  var alphaSum = 0.0;
  var rgbSum = vec3f(0.0);
  for (var k = 0u; k < 5u; k = k + 1u) {
    let offs = array<vec2f, 5>(vec2f(0.0), vec2f(-1.0, -1.0), vec2f(1.0, -1.0), vec2f(-1.0, 1.0), vec2f(1.0, 1.0));
    let t = kilimTexel(mid + offs[k] * pitch * 0.25);
    alphaSum = alphaSum + t.a;
    rgbSum = rgbSum + t.rgb * t.a;
  }
  let coverage = alphaSum * 0.2;
  let matteRgb = rgbSum / max(0.0001, alphaSum);

  let clear = params.palette0.w < 0.5;
  var cellColor = centreRead;
  if (clear) {
    cellColor = vec4f(centreRead.rgb, coverage);
    if (centreRead.a < 10.0 / 255.0) {
      cellColor = vec4f(matteRgb, coverage);
    }
    if (coverage < 1.0 / 255.0) {
      return c;
    }
  } else if (centreRead.a < 10.0 / 255.0) {
    return c;
  }

  var lum = toneValue(relativeLuminance(cellColor.rgb));

  var fade = 1.0;
  var threadScale = 1.0;
  var shade = -1.0;
  if (fieldActive(field)) {
    let nx = clamp(origin.x / max(1.0, params.size.x - 1.0), 0.0, 1.0);
    let ny = clamp(origin.y / max(1.0, params.size.y - 1.0), 0.0, 1.0);
    let fv = fieldPump(field, lum, params.size.z);
    let f = fieldAt(field, nx, ny, field.f1.x, fv);
    lum = fieldBlendUnit(field, fv, f);
    let gap = fieldGapFactors(field, f);
    fade = gap.x * fieldRevealFactors(field, nx, ny, fv, params.size.z).x;
    threadScale = gap.y;
    if (field.f3.w > 0.5) {
      shade = select(fv, f, field.f0.y > 0.5 && field.f0.y < 1.5);
    }
  }

  let zone = kilimZone(lum);

  // Weft shimmer: a sheen band along the row and knots re-dyed for a tick.
  var dye = zone;
  var previous = zone;
  var blend = 0.0;
  var sheen = 1.0;
  if (shimmer) {
    let amount = params.flow.x;
    let phase = params.flow.y;
    let travel = fract(phase * params.flow.z + r[2] * 0.35);
    let band = abs(fract(cell.x / max(1.0, params.size.x / s) - travel + 0.5) - 0.5);
    sheen = 1.0 + 0.30 * amount * (1.0 - smoothstep(0.0, 0.14, band));
    let march = phase * params.flow.w + r[3] * 5.0;
    // Whole-number ticks in integers: a float remainder is not exact on every GPU.
    let ticks = i32(max(1.0, params.flow.w));
    let tick = i32(floor(march)) % ticks;
    var dyes = array<i32, 2>(zone, zone);
    for (var k = 0u; k < n; k = k + 1u) {
      let t = select((tick + ticks - 1) % ticks, tick, k == 0u);
      dyes[min(k, 1u)] = kilimDye(zone, f32(t), r[3], amount);
    }
    dye = dyes[0];
    previous = dyes[1];
    blend = smoothstep(0.0, 1.0, fract(march));
  }

  var ground = mix(kilimZoneColor(previous), kilimZoneColor(dye), blend);
  if (shade >= 0.0) {
    ground = fieldPaletteColor(field, shade, params.size.z);
  }

  let motifLayout = kilimLayout(i32(params.weave.z), zone);
  let tileN = max(3, i32(round(f32(motifLayout.y) * max(0.4, params.weave.y))));
  let ci = vec2i(cell);
  let mx = ((ci.x % tileN) + tileN) % tileN;
  let my = ((ci.y % tileN) + tileN) % tileN;
  let motif = kilimMotifHit(motifLayout.x, mx, my, tileN);

  var stitch: vec3f;
  if (motif) {
    stitch = mix(kilimMotifColor(previous), kilimMotifColor(dye), blend) * clamp(params.zones.w, 0.0, 2.0);
  } else if (params.style.x > 0.5) {
    stitch = cellColor.rgb;
  } else {
    stitch = ground * (1.0 - clamp(params.zones.z, 0.0, 1.0) * 0.30);
  }
  stitch = stitch * sheen;
  let jitter = params.style.y;
  if (jitter > 0.001) {
    let k = (r[0] - 0.5) * jitter * 0.25;
    stitch = clamp(stitch + vec3f(k, 0.7 * k, 0.5 * k), vec3f(0.0), vec3f(1.0));
  }

  // Stroke width, with the sound size at the untwisted cell centre.
  var sound = 1.0;
  if (movesActive(moves)) {
    let c0 = origin + s / 2.0;
    sound = movesSizeFactor(moves, kilimFeatures(c0), 0.625, c0 / outSize) * 1.6;
  }
  let w = clamp(0.55 + (s - 4.0) * 0.04, 0.35, 1.0) * clamp(sound, 0.05, 2.2) * threadScale;

  c.empty = false;
  c.centre = centre;
  c.w = w;
  c.fade = fade;
  c.stitch = stitch;
  c.alpha = cellColor.a;
  return c;
}

// The table of stitch cells, one record per cell row by row over "restGrid"
// (first column, first row, columns, rows).
struct KilimRestCell {
  place: vec4f,   // centre x, y; width; 1 when the cell draws nothing
  stitch: vec4f,  // wool rgb; thread fade
  ground: vec4f,  // x: ground alpha on clear cloth
}

@group(0) @binding(4) var<uniform> restGrid: vec4f;

fn kilimRestRecord(c: KilimCell) -> KilimRestCell {
  return KilimRestCell(vec4f(c.centre, c.w, select(0.0, 1.0, c.empty)), vec4f(c.stitch, c.fade),
                       vec4f(c.alpha, 0.0, 0.0, 0.0));
}

fn kilimRestCell(r: KilimRestCell) -> KilimCell {
  return KilimCell(r.place.w > 0.5, r.place.xy, r.place.z, r.stitch.w, r.stitch.rgb, r.ground.x);
}
