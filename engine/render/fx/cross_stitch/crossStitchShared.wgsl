// Cross stitch pieces every program shares: whole-texel reads of the
// picture, the tone curve, the placement mask, the five-tap average, the
// moves features, the sound shift and the cloth under the stitches. The
// importing program binds `params`, `src` and `moves`; "pc" arguments are
// the cell size in picture pixels.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/seededNoise.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"

// 2, read from the uniform so that loop bounds are not unrolled.
fn csTwo() -> u32 {
  return select(2u, 0u, params.resolution.x < 0.0);
}

fn csPictureSize() -> vec2f {
  return vec2f(textureDimensions(src));
}

// Whether the picture is the document canvas at its own size.
fn csIsCanvas() -> bool {
  return any(textureDimensions(src) != vec2u(params.resolution));
}

// The colour the mask scores: display-encoded for the square stitch's
// display analysis.
fn csMaskColor(c: vec3f, display: bool) -> vec3f {
  return select(c, encodeDisplay(c), display);
}

// Whole-texel read at picture position q, clamped into the picture.
fn csRaw(q: vec2f) -> vec4f {
  let last = csPictureSize() - 1.0;
  return textureLoad(src, vec2i(clamp(round(q), vec2f(0.0), last)), 0);
}

fn csLuma(rgb: vec3f) -> f32 {
  return dot(rgb, vec3f(0.2126, 0.7152, 0.0722));
}

fn toneValue(l: f32) -> f32 {
  var v = clamp(l, 0.0, 1.0);
  if (params.tone.z != 1.0) {
    v = pow(v, 1.0 / max(params.tone.z, 0.0001));
  }
  return clamp(((v - 0.5) * (1.0 + params.tone.y / 100.0) + 0.5) + params.tone.x / 100.0, 0.0, 1.0);
}

// Tap k of a cell at picture origin o, c picture pixels a side: the centre,
// then the four quarter points row by row.
fn csTap(o: vec2f, c: f32, k: u32) -> vec2f {
  if (k == 0u) {
    return o + vec2f(c / 2.0);
  }
  let q = c / 4.0;
  let x = select(q, c - q, ((k - 1u) & 1u) == 1u);
  let y = select(q, c - q, ((k - 1u) >> 1u) == 1u);
  return o + vec2f(x, y);
}

fn csMaskLuma(q: vec2f, display: bool) -> f32 {
  return csLuma(csMaskColor(csRaw(q).rgb, display));
}

// The four one-pixel neighbours of q: right, left, below, above.
fn csNeighbour(q: vec2f, i: u32) -> vec2f {
  let offsets = array<vec2f, 4>(vec2f(1.0, 0.0), vec2f(-1.0, 0.0), vec2f(0.0, 1.0), vec2f(0.0, -1.0));
  return q + offsets[min(i, 3u)];
}

fn csScore(q: vec2f, mode: i32, paper: vec3f, display: bool) -> f32 {
  let raw = csRaw(q);
  if (mode == 5) {
    var g = vec4f(0.0);
    for (var i = 0u; i < csTwo() * csTwo(); i = i + 1u) {
      g[min(i, 3u)] = csMaskLuma(csNeighbour(q, i), display);
    }
    return clamp(length(vec2f(g.x - g.y, g.z - g.w)) * 4.0, 0.0, 1.0);
  }
  if (mode == 4) {
    let hi = max(raw.r, max(raw.g, raw.b));
    let lo = min(raw.r, min(raw.g, raw.b));
    return select(0.0, (hi - lo) / hi, hi > 0.001);
  }
  if (mode < 1 || mode > 3) {
    return clamp(distance(raw.rgb, paper) / 1.732, 0.0, 1.0);
  }
  let lum = csLuma(csMaskColor(raw.rgb, display));
  if (mode == 3) {
    return 1.0 - abs(lum - 0.5) * 2.0;
  }
  return select(lum, 1.0 - lum, mode == 2);
}

// Whether the mask lets the cell at picture origin o be stitched: two of
// the five taps must pass.
fn csCellAllowed(o: vec2f, c: f32, display: bool) -> bool {
  if (params.stitch0.w <= 0.5) {
    return true;
  }
  let last = csPictureSize() - 1.0;
  let paper = (csRaw(vec2f(0.0)).rgb + csRaw(vec2f(last.x, 0.0)).rgb + csRaw(vec2f(0.0, last.y)).rgb +
               csRaw(last).rgb) / 4.0;
  let mode = i32(round(params.mask0.x));
  let invert = params.mask0.z > 0.5;
  let n = csTwo();
  var sum = 0.0;
  for (var k = 0u; k < n * n + 1u; k = k + 1u) {
    if (mode < 0) {
      sum = sum + 1.0;
    } else if ((csScore(csTap(o, c, k), mode, paper, display) > params.mask0.y) != invert) {
      sum = sum + 1.0;
    }
  }
  return sum > 1.5;
}

// The five-tap average: rgb and coverage.
fn csCellAverage(o: vec2f, c: f32) -> vec4f {
  let n = csTwo();
  var rgb = vec3f(0.0);
  var alpha = 0.0;
  for (var k = 0u; k < n * n + 1u; k = k + 1u) {
    let t = csRaw(csTap(o, c, k));
    rgb = rgb + t.rgb * t.a;
    alpha = alpha + t.a;
  }
  return vec4f(rgb / max(0.001, alpha), alpha * 0.2);
}

// Moves features at picture position q, with the edge when a move needs it.
fn csFeatures(q: vec2f) -> vec4f {
  var edge = 0.0;
  if (params.mask0.w > 0.5) {
    var g = vec4f(0.0);
    for (var i = 0u; i < csTwo() * csTwo(); i = i + 1u) {
      g[min(i, 3u)] = movesLuma(csRaw(csNeighbour(q, i)).rgb);
    }
    // left - right, above - below
    edge = clamp(length(vec2f(g.y - g.x, g.w - g.z)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(csRaw(q).rgb, edge);
}

// The point whose cell a sound shift moves under the fragment.
fn csShifted(frag: vec2f, pc: f32) -> vec2f {
  var p = frag;
  if (movesShift(moves)) {
    let pitch = max(params.cell.x, 1.0);
    for (var k = 0u; k < csTwo(); k = k + 1u) {
      let origin = floor(p / pitch) * pitch;
      p = frag - movesOffset(moves, csFeatures(csPictureOrigin(origin, pc)), origin / max(params.resolution, vec2f(1.0)),
                             params.cell.x, params.resolution);
    }
  }
  return p;
}

// Source coverage under output pixel p, cut below 10/255.
fn csCover(p: vec2f) -> f32 {
  var matte: f32;
  if (csIsCanvas()) {
    let q = p * csPictureSize() / params.resolution;
    if (params.hdr.y <= 1.0) {
      matte = csRaw(q).a;
    } else {
      let last = vec2i(csPictureSize()) - 1;
      matte = alphaBilinear(src, q - 0.5, last);
    }
  } else {
    matte = csRaw(p).a;
  }
  matte = clamp(matte, 0.0, 1.0);
  return select(matte, 0.0, matte < 10.0 / 255.0);
}

// Whether output point p at `local` into its cell lies on the chart grid.
fn csOnGrid(local: vec2f) -> bool {
  let w = 0.7 * params.hdr.y;
  return params.tone.w <= 0.5 && params.stitch0.x > 0.0 && (local.x <= w || local.y <= w);
}

fn csThread(i: u32) -> vec4f {
  let slots = array<vec4f, 6>(params.pal0, params.pal1, params.pal2, params.pal3, params.pal4, params.pal5);
  return slots[min(i, 5u)];
}

// The re-sew of cell k: (turn, reach). Its three noises come from one call
// site, so the shader holds one copy of the noise.
fn csResew(k: vec2f) -> vec2f {
  if (params.sew.x <= 0.0) {
    return vec2f(0.0, 1.0);
  }
  let amount = params.sew.x;
  let phase = params.sew.y;
  let o = params.hdr.z;
  let ticks = i32(max(1.0, params.sew.w));
  // region, seed phase, then the re-lay draw of the current tick
  var noise = array<f32, 3>(0.0, 0.0, 0.0);
  var march = 0.0;
  for (var i = 0u; i < csTwo() + 1u; i = i + 1u) {
    var at = vec3f(floor(k.x / 6.0), floor(k.y / 6.0), 23.0 + o);
    if (i == 1u) {
      at = vec3f(k, 41.0 + o);
    } else if (i == 2u) {
      march = exact_fma(phase, params.sew.w, repro_mul(noise[1], 5.0));
      at = vec3f(repro_mul(noise[1], 149.0), f32(i32(floor(march)) % ticks), 13.0 + o);
    }
    noise[min(i, 2u)] = seededNoiseXY(at.x, at.y, at.z);
  }
  let tense = sin(6.28318530718 * (phase * params.sew.z + noise[0]));
  var turn = 0.18 * amount * tense;
  var reach = 1.0 - 0.12 * amount * tense;
  if (noise[2] < 0.08 * amount) {
    let settle = sin(fract(march) * 3.14159265359) * amount;
    turn = turn + select(0.5 * settle, -0.5 * settle, noise[1] < 0.5);
    reach = reach * (1.0 + 0.22 * settle);
  }
  return vec2f(turn, reach);
}

// (scale, light) of the sound moves for the cell at output origin `origin`.
fn csSound(origin: vec2f, fieldScale: f32, pc: f32) -> vec2f {
  if (!movesActive(moves)) {
    return vec2f(fieldScale, 1.0);
  }
  let features = csFeatures(csPictureOrigin(origin, pc));
  let n = origin / max(params.resolution, vec2f(1.0));
  var got = vec2f(0.0);
  for (var k = 0u; k < csTwo(); k = k + 1u) {
    let base = select(0.625, fieldScale * 0.625, k == 0u);
    got[min(k, 1u)] = movesSizeFactor(moves, features, base, n) * 1.6;
  }
  return vec2f(got.x, max(1.0, got.y));
}

// Picture origin of the cell at output origin `origin`.
fn csPictureOrigin(origin: vec2f, pc: f32) -> vec2f {
  if (csIsCanvas()) {
    return floor(origin / params.cell.x + 0.5) * pc;
  }
  return origin;
}

// Sub-samples per axis of the footprint entries: min(4, ceil(1 / pixel scale)).
fn csFootprint() -> u32 {
  return min(4u, u32(ceil(1.0 / params.hdr.y)));
}

// Offset of sub-sample i of n x n from the pixel centre.
fn csFootprintOffset(i: u32, n: u32) -> vec2f {
  return (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5;
}
