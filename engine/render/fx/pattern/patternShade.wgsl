// Pattern: one lattice cell, as the full-frame programs and the cells pass
// shade it: its tone, edge, field motion, displacement and sound moves, and
// the tile it draws. Reads the "params", "src", "displace", "field" and
// "moves" bindings of the program that imports it.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/marksCore.wgsl"
//! import "fx/pattern/patternTiles.wgsl"
//! import "fx/pattern/patternSource.wgsl"

struct PatternShade {
  drawn: bool,
  placed: vec2f,  // the placed corner, output pixels
  scale: f32,     // cell scale
  ink: vec3f,
  alpha: f32,     // source alpha times field alpha
  tile: u32,
}

// (first tile id, tile count) of the band that holds lum; 1 is light.
fn patternBand(lum: f32) -> vec2u {
  if (lum >= 0.92) { return vec2u(0u, 1u); }
  if (lum >= 0.80) { return vec2u(2u, 2u); }
  if (lum >= 0.68) { return vec2u(4u, 4u); }
  if (lum >= 0.56) { return vec2u(8u, 5u); }
  if (lum >= 0.44) { return vec2u(13u, 5u); }
  if (lum >= 0.32) { return vec2u(18u, 6u); }
  if (lum >= 0.20) { return vec2u(24u, 5u); }
  if (lum >= 0.08) { return vec2u(29u, 2u); }
  return vec2u(1u, 1u);
}

// n as a loop bound the compiler cannot fold (the cell size is never below
// one pixel), so that a loop around a reproducible sine stays one copy.
fn patternKeepLoop(n: f32) -> u32 {
  return u32(select(0.0, n, params.cellSize > 0.0));
}

// The print effects' hash fract(sin(a c + (b 78.233 + s 37.719)) 43758.5453),
// fused as nested.
fn patternHash(a: f32, c: f32, b: f32, s: f32) -> f32 {
  return fract(reproducibleSin(exact_fma(a, c, exact_fma(b, 78.233, exact_fma(s, 37.719, 0.0)))) * 43758.5453);
}

// The tile of the cell at (column, row) whose tone is lum; `boilHashes` is
// the loop bound of the two boil hashes (2). One loop draws the cell's three
// hashes (sibling pick, roll, boil phase) and then the boil hashes.
fn patternTileId(lum: f32, cell: vec2f, boilHashes: u32) -> u32 {
  let band = patternBand(lum);
  let count = band.y;
  if (count <= 1u) { return band.x; }
  let boil = params.boilAmount > 0.001;
  let seeds = array<f32, 5>(99.0 + params.seed, params.seed, 131.0, 7.0, 13.0);
  let steps = array<f32, 2>(0.03785784606933594, 0.010505056762695314);
  var h = array<f32, 5>(0.0, 0.0, 0.0, 0.0, 0.0);
  var q = 0.0;
  var tick = 0.0;
  let hashes = 3u + select(0u, boilHashes, boil);
  for (var k = 0u; k < hashes; k = k + 1u) {
    var a = cell.x;
    var c: f32 = 12.9898;
    var b = cell.y;
    if (k >= 3u) {
      if (k == 3u) {
        let phase = fract(h[2] * 0.85 + (1.0 - lum) * 0.6);
        tick = floor(params.time * params.boilTicks + 7.0 * phase) % params.boilTicks;
        q = f32(u32(floor(phase * 65536.0)));
      }
      a = q;
      c = steps[min(k - 3u, 1u)];
      b = tick;
    }
    h[min(k, 4u)] = patternHash(a, c, b, seeds[min(k, 4u)]);
  }
  var index = 0u;
  if (h[0] < params.variety) {
    if (count == 2u) {
      index = select(0u, 1u, h[1] >= 0.5);
    } else {
      index = u32(floor(h[1] * f32(count)));
      if (index >= count) { index = 0u; }
    }
  }
  if (boil && h[3] < 0.4 * params.boilAmount) {
    index = (index + 1u + u32(floor(h[4] * f32(count - 1u)))) % count;
  }
  return band.x + index;
}

// markDisplacement with its seven noises drawn through one call site.
fn patternDisplacement(origin: vec2f, cs: f32) -> vec2f {
  if (!displaceActiveOf(displace)) { return vec2f(0.0); }
  let o = markNoiseOrigin(displace, origin);
  let seeds = array<f32, 7>(98.76, 74.56, 12.34, 15.43, 88.21, 33.11, 57.65);
  var n = array<f32, 7>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  let count = min(patternKeepLoop(7.0), 7u);
  for (var k = 0u; k < count; k = k + 1u) {
    n[k] = patternHash(o.x, 12.9898, o.y, seeds[k]);
  }
  return markDisplacementOf(displace, vec4f(n[0], n[1], n[2], n[3]), vec4f(n[4], n[5], n[6], 0.0), vec2f(cs));
}

// The tone of a linear colour, 1 light.
fn patternTone(rgb: vec3f) -> f32 {
  let l = clamp(relativeLuminance(rgb), 0.0, 1.0);
  var t = repro_pow(l, exact_div(1.0, max(params.gamma, 0.0001)));
  t = (t - 0.5) * (1.0 + exact_div(params.contrast, 100.0)) + 0.5 + exact_div(params.brightness, 100.0);
  return clamp(t, 0.0, 1.0);
}

// The lattice cell that holds output point p.
fn patternHome(p: vec2f, offset: vec2f) -> vec2f {
  return exact_div_floor(p - offset, vec2f(params.cellSize));
}

fn patternEdge(point: vec2f, taps: u32) -> f32 {
  let cs = params.cellSize;
  let dirs = array<vec2f, 4>(vec2f(cs, 0.0), vec2f(-cs, 0.0), vec2f(0.0, cs), vec2f(0.0, -cs));
  var v = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
  for (var k = 0u; k < min(taps, 4u); k = k + 1u) {
    let c = patternTexelAt(point + dirs[k]);
    v[k] = patternTone(c.rgb) * c.a;
  }
  return clamp(1.6 * length(vec2f(v[0] - v[1], v[2] - v[3])), 0.0, 1.0);
}

fn patternMovesEdge(at: vec2i) -> f32 {
  let gx = movesLuma(patternTexel(at - vec2i(1, 0)).rgb) - movesLuma(patternTexel(at + vec2i(1, 0)).rgb);
  let gy = movesLuma(patternTexel(at - vec2i(0, 1)).rgb) - movesLuma(patternTexel(at + vec2i(0, 1)).rgb);
  return clamp(2.6 * length(vec2f(gx, gy)), 0.0, 1.0);
}

// The cell at lattice position `home`; `loops` holds the edge taps (x) and
// boil hashes (y) loop bounds.
fn patternShadeCell(home: vec2f, loops: vec4f) -> PatternShade {
  var s = PatternShade(false, vec2f(0.0), 1.0, vec3f(0.0), 0.0, 0u);
  let cs = params.cellSize;
  let res = params.resolution;
  let corner = home * cs + params.offset;
  if (corner.x < -cs || corner.y < -cs || corner.x >= res.x || corner.y >= res.y) { return s; }
  let point = clamp(corner + cs / 2.0, vec2f(0.0), max(res - 1.0, vec2f(0.0)));
  let color = patternTexelAt(point);
  let forward = params.forward > 0.5;
  if (forward && color.a <= 0.16 && params.bg.a <= 0.001) { return s; }

  let t = patternTone(color.rgb);
  var lum = select(t, 1.0 - t, params.invert > 0.5);
  var edge = 0.0;
  if (params.edgeGlow > 0.001 || params.needsEdge > 0.5) { edge = patternEdge(point, u32(loops.x)); }

  var cellAlpha = 1.0;
  var moved = vec2f(0.0);
  var shade = -1.0;
  if (fieldActive(field)) {
    let n = clamp(point / max(vec2f(1.0), res - 1.0), vec2f(0.0), vec2f(1.0));
    let fv = fieldPump(field, 1.0 - lum, params.time);
    let f = fieldAt(field, n.x, n.y, field.f1.x, fv);
    lum = 1.0 - fieldBlendUnit(field, fv, f);
    let gap = fieldGapFactors(field, f);
    let reveal = fieldRevealFactors(field, n.x, n.y, fv, params.time);
    cellAlpha = gap.x * reveal.x;
    s.scale = gap.y;
    moved = moved + fieldScatterOffset(field, n.x, n.y, field.f1.x, vec2f(cs)) + vec2f(0.0, reveal.y * cs);
    shade = select(fv, f, field.f0.y > 0.5 && field.f0.y < 1.5);
  }
  if (forward) { moved = moved + patternDisplacement(corner, cs); }
  if (movesActive(moves)) {
    let at = patternTexelIndex(corner);
    var movesEdge = 0.0;
    if (params.needsEdge > 0.5) { movesEdge = patternMovesEdge(at); }
    let features = movesFeatures(patternTexel(at).rgb, movesEdge);
    let n = corner / max(res, vec2f(1.0));
    if (movesShift(moves)) { moved = moved + movesOffset(moves, features, n, cs, res); }
    s.scale = s.scale * movesSizeFactor(moves, features, 0.625, n) * 1.6;
  }
  if (s.scale <= 0.03) { return s; }

  var ink = params.fg.rgb;
  if (params.colorMode > 1.5) {
    ink = mix(color.rgb, params.fg.rgb, 0.45);
  } else if (params.colorMode > 0.5) {
    ink = color.rgb;
  }
  if (fieldActive(field) && field.f3.w > 0.5) { ink = fieldPaletteColor(field, shade, params.time); }
  s.ink = ink * (max(params.emissiveGain, 0.0) * (1.0 + edge * params.edgeGlow));
  s.drawn = true;
  s.placed = corner + moved;
  s.alpha = color.a * cellAlpha;
  s.tile = patternTileId(lum, home, u32(loops.y));
  return s;
}

// Tile coordinates of output point p in a placed cell; outside 0..1 the
// cell does not reach p.
fn patternTileUv(p: vec2f, placed: vec2f, scale: f32) -> vec2f {
  return patternTileUvOf(p, placed, params.cellSize, scale);
}

fn patternInside(uv: vec2f) -> bool {
  return all(uv >= vec2f(0.0)) && all(uv <= vec2f(1.0));
}
