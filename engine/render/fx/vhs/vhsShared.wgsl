// What every VHS pass shares: the parameter block, the corrected division,
// the integer hashes and value noise (their seed slots are the sites the
// CPU's event schedule shares), the explicit bilinear read, the YIQ pair and
// the lines table's readers.
// A rounded product or sum passes a barrier and a fused step goes through
// exact_fma (exact_fma_moderate, the same bits, in the value noise, the
// bilinear reads and the encode curve, whose operands are nearly always
// moderate; the encode curve's steps are rounded plainly where that is
// shown to give the same bits), so no compiler fuses or regroups it: the
// byte stages would amplify a one-ulp difference.
//
// The lines table (drawn by the lines pass): row 0 holds each column's lab
// uv x and the tube black's tape grade (the same in every column), row 1
// each output row's (quotient of its lab uv y, prep row, whether its player
// display read can meet ink, the frame's flicker gain), row 2 each prep row's
// (prep shift, line position, disturbance, whether its tape display read
// can meet the ink of the HUD rows that read reaches). A prep row is the output row
// itself in a picture no taller than the tape's lines, else the line the
// output row plays: paused, half that even line; playing, the even lines'
// rows first, then the odd lines' (vhsLines.wgsl).

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct VhsParams {
  bars: vec4f,
  xband: vec4f,
  wrinkle: vec4f,
  blur: vec4f,
  resolution: vec2f,
  quarter: vec2f,
  refPixel: f32,
  time: f32,
  frameIndex: f32,
  lines: f32,
  jitter: f32,
  wow: f32,
  track: f32,
  head: f32,
  flag: f32,
  pause: f32,
  comb: f32,
  roll: f32,
  soft: f32,
  bleed: f32,
  smear: f32,
  sharp: f32,
  rainbow: f32,
  ghost: f32,
  noise: f32,
  cnoise: f32,
  drop: f32,
  snow: f32,
  blank: f32,
  flatMode: f32,
  scan: f32,
  curve: f32,
  vig: f32,
  bloom: f32,
  conv: f32,
  hum: f32,
  flick: f32,
  fade: f32,
  sat: f32,
  hue: f32,
  warm: f32,
  bw: f32,
  streak: f32,
  playerOsd: f32,
  tapeOsd: f32,
  brightness: f32,
  contrast: f32,
  gamma: f32,
  emissiveGain: f32,
  loopWow: f32,
  loopWobble: f32,
  loopTrack: f32,
  loopCrawl: f32,
  loopBand: f32,
  loopSnow: f32,
  loopHum: f32,
}

// The frame index as an integer, u32() of it: params.frameIndex is whole
// and >= 0, or NaN or +infinity for a huge loop. Every pass that hashes the
// frame converts it through this or vhsFrameIndexSigned.
fn vhsFrameIndex(frameIndex: f32) -> u32 {
  return wholeToU32Saturating(frameIndex);
}

// The same as a signed integer, i32() of it: from 2^31 on it stays at
// 2^31 - 128 where vhsFrameIndex goes on, and NaN gives -2^31.
fn vhsFrameIndexSigned(frameIndex: f32) -> i32 {
  return wholeToI32Saturating(frameIndex);
}

// A product or sum rounded on its own: the barrier keeps the compiler from
// fusing it with a neighbour or regrouping it.
fn rmul(a: f32, b: f32) -> f32 {
  return opq(opq(a) * opq(b));
}

fn radd(a: f32, b: f32) -> f32 {
  return opq(opq(a) + opq(b));
}

fn vhsDivide(value: f32, divisor: f32) -> f32 {
  let r = 1.0 / divisor;
  let q = rmul(value, r);
  return exact_fma(exact_fma(-q, divisor, value), r, q);
}

fn labUv(frag: vec2f, size: vec2f) -> vec2f {
  return vec2f(vhsDivide(frag.x, size.x), 1.0 - vhsDivide(frag.y, size.y));
}

// The lines table is read as a read-only storage texture (lavapipe loads
// its texels without a sampled texture's mip-level steps): it is as wide as
// every pass's target is wide and high, so no read leaves it.

// Row 0 of the lines table at the column of fragment x `x`.
fn vhsColumnAt(tex: texture_storage_2d<rgba32float, read>, x: f32) -> vec4f {
  return textureLoad(tex, vec2u(wholeToU32(floor(x)), 0u));
}

// The lab uv x of the column of fragment x `x`.
fn vhsColumnUvX(tex: texture_storage_2d<rgba32float, read>, x: f32) -> f32 {
  return vhsColumnAt(tex, x).x;
}

// Row 1 of the lines table at the output row of fragment y `y`.
fn vhsRowAt(tex: texture_storage_2d<rgba32float, read>, y: f32) -> vec4f {
  return textureLoad(tex, vec2u(wholeToU32(floor(y)), 1u));
}

// The lab uv from a column's lab uv x `uvX` and its output row's row-1
// texel `rowTexel`.
fn vhsLabUv(uvX: f32, rowTexel: vec4f) -> vec2f {
  return vec2f(uvX, 1.0 - rowTexel.x);
}

// The player display's bend at `rho`, the squared distance from the centre
// in q (lab uv * 2 - 1); it moves one way as rho grows.
fn vhsPlayerBend(rho: f32, curve: f32) -> f32 {
  return radd(radd(1.0, rmul(rmul(curve, 0.11), rho)), rmul(rmul(curve, 0.03), rmul(rho, rho)));
}

// The texel row of a HUD `h` rows high the player display reads at q.y `qy`
// with bend `bend`; it moves one way as the bend grows.
fn vhsPlayerHudRow(qy: f32, bend: f32, h: f32) -> i32 {
  let uy = radd(rmul(rmul(qy, bend), 0.5), 0.5);
  return i32(wholeTexel(rmul(radd(rmul(1.0 - uy, 0.5), 0.5), h), h - 1.0));
}

// 1 where the player display's reads in the output row with lab uv y
// `labY` can meet ink, else 0. Its columns' rho run from the centre
// column's to the widest one's, the column with lab uv x `lastX` (the last
// output column; the output may be wider than the source) or the edge's,
// so the HUD rows read lie between those two ends' rows, two spare either
// side. halves: the first and last ink rows of the HUD's top half, then of
// its bottom half (first above last: none).
fn vhsPlayerRowInk(labY: f32, lastX: f32, curve: f32, h: f32, halves: vec4f) -> f32 {
  let qy = radd(rmul(labY, 2.0), -1.0);
  let qy2 = rmul(qy, qy);
  let e = radd(rmul(lastX, 2.0), -1.0);
  let a = f32(vhsPlayerHudRow(qy, vhsPlayerBend(qy2, curve), h));
  let b = f32(vhsPlayerHudRow(qy, vhsPlayerBend(radd(max(1.0, rmul(e, e)), qy2), curve), h));
  let lo = min(a, b) - 2.0;
  let hi = max(a, b) + 2.0;
  return select(0.0, 1.0, (lo <= halves.y && hi >= halves.x) || (lo <= halves.w && hi >= halves.z));
}

// 1 where the tape's HUD read of a prep row at line position lineY (the HUD
// row (1 - lineY) / 2, vhsPrep.wgsl) can meet ink rows ink.x to ink.y of a
// HUD ink.z rows high, else 0.
fn vhsTapeRowInk(lineY: f32, ink: vec4f) -> f32 {
  let p = floor((1.0 - lineY) * 0.5 * ink.z - 0.5);
  return select(0.0, 1.0, p + 2.0 >= ink.x && p - 1.0 <= ink.y);
}

// Whether the display's player read in the output row of the row-1 texel
// `rowTexel` can meet ink.
fn vhsPlayerInk(rowTexel: vec4f) -> bool {
  return rowTexel.z > 0.5;
}

// The prep row of the output row of the row-1 texel `rowTexel`: row 1's y
// is a whole prep row, from 0 to below 483 or the picture's height.
fn vhsPrepRow(rowTexel: vec4f) -> i32 {
  return i32(wholeToU32(rowTexel.y));
}

// A prep fragment, one per column and prep row: the column's lab uv x,
// the row's prep values and whether its display read can meet ink.
struct VhsPrepEntry {
  uvX: f32,
  line: vec3f,
  ink: bool,
}

fn vhsPrepEntry(tex: texture_storage_2d<rgba32float, read>, frag: vec2f) -> VhsPrepEntry {
  let uvX = vhsColumnUvX(tex, frag.x);
  let line = textureLoad(tex, vec2u(wholeToU32(floor(frag.y)), 2u));
  return VhsPrepEntry(uvX, line.xyz, line.w > 0.5);
}

// From row 3 on the lines table holds the chroma band noise along x, one
// row per lattice row from vhsBandBase on: (site 7's value at the row, site
// 8's at the row 13 above, the row's low and high 16 bits). For the 483
// lines and uv.y in [0, 1] the band's cells lie in lattice rows base + 2 to
// base + 21, so 24 rows hold every cell and the row after it; a miss is
// worked out in place. Must match lines_band_first and lines_band_rows in
// vhs.h.
const VHS_BAND_FIRST = 3;
const VHS_BAND_ROWS = 24;

fn vhsBandBase(frameI: u32) -> i32 {
  return wholeToI32Saturating(floor(f32(frameI) * 3.1)) - 2;
}

fn flipUv(uv: vec2f) -> vec2f {
  return vec2f(uv.x, 1.0 - uv.y);
}

fn hash01u(x: u32, y: u32, seed: u32) -> f32 {
  var h = (x * 374761393u) ^ (y * 668265263u) ^ ((seed + 40503u) * 974711u);
  h = (h ^ (h >> 13u)) * 1274126177u;
  h = h ^ (h >> 16u);
  return f32(h) / 4294967296.0;
}

fn hashi(x: i32, y: i32, site: u32, frameIndex: u32) -> f32 {
  return hash01u(bitcast<u32>(x), bitcast<u32>(y), site + frameIndex * 64u);
}

// The weight of value noise across a cell at f, its place in the cell.
fn vnoiseFade(f: f32) -> f32 {
  return rmul(rmul(f, f), 3.0 - 2.0 * f);
}

// The lerp of lattice row iy's pair of hashes around x, whose cell i is
// floor(x), ix as an integer.
fn vnoiseCell(x: f32, i: f32, ix: i32, iy: i32, site: u32, frameIndex: u32) -> f32 {
  let a = hashi(ix, iy, site, frameIndex);
  let b = hashi(ix + 1, iy, site, frameIndex);
  return exact_fma_moderate(b - a, vnoiseFade(x - i), a);
}

// Value noise along x at lattice row iy: the lerp of the row's pair of
// hashes around x, x >= 0 of any size.
fn vnoiseTop(x: f32, iy: i32, site: u32, frameIndex: u32) -> f32 {
  let i = floor(x);
  return vnoiseCell(x, i, wholeToI32Saturating(i), iy, site, frameIndex);
}

// vnoiseTop of x from 0 to below 2^23, its cell made an integer through its
// bits.
fn vnoiseTopNear(x: f32, iy: i32, site: u32, frameIndex: u32) -> f32 {
  let i = floor(x);
  return vnoiseCell(x, i, i32(wholeToU32(i)), iy, site, frameIndex);
}

// Value noise at height y from the values along x at the rows below and
// above it.
fn vnoiseAlongY(top: f32, bottom: f32, y: f32) -> f32 {
  return exact_fma_moderate(bottom - top, vnoiseFade(y - floor(y)), top);
}

// Value noise at p, p.x from 0 to below 2^23, p.y >= 0 of any size.
fn vnoise(p: vec2f, site: u32, frameIndex: u32) -> f32 {
  let iy = wholeToI32Saturating(floor(p.y));
  return vnoiseAlongY(vnoiseTopNear(p.x, iy, site, frameIndex), vnoiseTopNear(p.x, iy + 1, site, frameIndex), p.y);
}

// The first n channels of the bilinear read of q: along x in both rows,
// then along y, fused lerps. One channel at a time, in a loop the compiler
// cannot unroll, so the three steps are compiled once per read.
fn vhsBilinear(q: TexelQuad, n: u32) -> vec4f {
  var out = vec4f(0.0);
  for (var i = 0u; i < opaque_count(n); i++) {
    let top = exact_fma_moderate(q.t10[i] - q.t00[i], q.w.x, q.t00[i]);
    let bottom = exact_fma_moderate(q.t11[i] - q.t01[i], q.w.x, q.t01[i]);
    out[i] = exact_fma_moderate(bottom - top, q.w.y, top);
  }
  return out;
}

// vhsBilinear of the colour of unorm texels (finite and never -0), its
// steps written out: the x steps are skipped where the x weight is 0, as
// they would give the left texels unchanged.
fn vhsBilinearUnorm3(q: TexelQuad) -> vec3f {
  var top = q.t00.rgb;
  var bottom = q.t01.rgb;
  if (q.w.x != 0.0) {
    top = lerp3(q.t00.rgb, q.t10.rgb, q.w.x);
    bottom = lerp3(q.t01.rgb, q.t11.rgb, q.w.x);
  }
  return lerp3(top, bottom, q.w.y);
}

// cornerQuad for vhsBilinearUnorm3 of an rgba8unorm picture read as a
// read-only storage texture, each texel clamped into it as cornerTexel's:
// the right texels loaded only where the x weight is not 0, which alone
// reads them.
fn cornerQuadUnorm(tex: texture_storage_2d<rgba8unorm, read>, c: TexelCorner) -> TexelQuad {
  var q: TexelQuad;
  q.t00 = textureLoad(tex, clamp(c.b, vec2i(0), c.hi));
  q.t01 = textureLoad(tex, clamp(c.b + vec2i(0, 1), vec2i(0), c.hi));
  q.w = c.w;
  if (c.w.x != 0.0) {
    q.t10 = textureLoad(tex, clamp(c.b + vec2i(1, 0), vec2i(0), c.hi));
    q.t11 = textureLoad(tex, clamp(c.b + vec2i(1, 1), vec2i(0), c.hi));
  }
  return q;
}

fn lerp3(a: vec3f, b: vec3f, w: f32) -> vec3f {
  return vec3f(exact_fma_moderate(b.x - a.x, w, a.x), exact_fma_moderate(b.y - a.y, w, a.y),
               exact_fma_moderate(b.z - a.z, w, a.z));
}

// Bilinear with clamp to edge from four texel loads of a picture read as a
// read-only storage texture, fused lerps, the colour alone, its steps
// written out.
fn vhsSample3(tex: texture_storage_2d<rgba16float, read>, uv: vec2f) -> vec3f {
  let q = texelQuadClampedTexels(tex, uv);
  return lerp3(lerp3(q.t00.rgb, q.t10.rgb, q.w.x), lerp3(q.t01.rgb, q.t11.rgb, q.w.x), q.w.y);
}

fn toYiq(c: vec3f) -> vec3f {
  return vec3f(dot(c, vec3f(0.299, 0.587, 0.114)), dot(c, vec3f(0.596, -0.274, -0.322)),
               dot(c, vec3f(0.211, -0.523, 0.312)));
}

fn fromYiq(y: vec3f) -> vec3f {
  return vec3f(y.x + 0.956 * y.y + 0.621 * y.z, y.x - 0.272 * y.y - 0.647 * y.z, y.x - 1.106 * y.y + 1.703 * y.z);
}
