// Embroidery thread rows: per cell, the mask words of its window's rows
// packed two to a word, so that the fabric loads 7 words instead of 13.
// With the thread table a bit whose cell hangs no thread is left out, and at
// rest so is every thread that cannot come as near any pixel of the cell as
// the cell's own stitch: the fabric would merge it without effect.
// Writes the storage buffer only; drawn only when the rows hold every cell's.
//! import "fx/embroidery/embroideryShared.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/lowestBit.wgsl"

// Off (tests only): every bit of the masks is kept, the refused threads'
// as well as those the rest bound would leave out.
const EMBROIDERY_REST_SKIP: bool = true;

@group(0) @binding(0) var<uniform> grid: ThreadGrid;
@group(0) @binding(1) var<storage, read> masks: array<u32>;
@group(0) @binding(2) var<storage, read_write> threadRows: array<u32>;
@group(0) @binding(3) var<uniform> params: EmbroideryParams;
@group(0) @binding(4) var<uniform> moves: MovesParams;
@group(0) @binding(5) var cell_tex: texture_2d<f32>;
@group(0) @binding(6) var<storage, read> threadCurls: array<u32>;

const FAR = 1e30;

// segment() in embroidery.wgsl without the pinning; keep them together.
fn segmentDistance(p: vec2f, a: vec2f, b: vec2f) -> f32 {
  let pa = p - a;
  let ba = b - a;
  let h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-30), 0.0, 1.0);
  return length(pa - ba * h);
}

// Distance from v (from the stitch's centre) to the strokes of a stitch of
// pitch g at scale 1, as stitch() in embroidery.wgsl flattens them (the
// knit's cubic in 8 pieces, cubicAt()'s weights there).
fn stitchDistance(v: vec2f, g: f32, cross: bool, satin: bool) -> f32 {
  var d = FAR;
  if (cross) {
    let a0 = crossArm(0u, g);
    let a1 = crossArm(1u, g);
    d = min(segmentDistance(v, a0, -a0), segmentDistance(v, a1, -a1));
  } else if (satin) {
    for (var k = 0u; k < 5u; k = k + 1u) {
      let e = satinRow(vec2f(0.0), k, g);
      d = min(d, segmentDistance(v, e[0], e[1]));
    }
  } else {
    for (var side = 0u; side < 2u; side = side + 1u) {
      let c = knitSide(vec2f(0.0), side, g);
      var prev = c[0];
      for (var i = 1u; i <= 8u; i = i + 1u) {
        let t = f32(i) / 8.0;
        let u = 1.0 - t;
        let next = c[0] * (u * u * u) + c[1] * (3.0 * u * u * t) + c[2] * (3.0 * u * t * t) + c[3] * (t * t * t);
        d = min(d, segmentDistance(v, prev, next));
        prev = next;
      }
    }
  }
  return d;
}

// The farthest the edge of the cell's own stitch lies from any pixel that
// falls in the cell (its square grown by a pixel each way), at rest: the
// greatest distance from the middles of 4 x 4 parts of the square, plus the
// parts' half diagonals and the wiggle, less the half width. FAR when the
// cell draws no stitch.
fn ownReach(cell: vec2i, g: f32) -> f32 {
  let texel = textureLoad(cell_tex, cell, 0);
  if (texel.a < 10.0 / 255.0) {
    return FAR;
  }
  let cross = params.grid.w > 0.5;
  let satin = !cross && round(texel.r) == 2.0;
  let centre = (vec2f(cell) + 0.5) * g;
  let part = (g + 2.0) / 4.0;
  var far = 0.0;
  for (var k = 0u; k < 16u; k = k + 1u) {
    let q = vec2f(cell) * g - 1.0 + (vec2f(f32(k % 4u), f32(k / 4u)) + 0.5) * part;
    far = max(far, stitchDistance(q - centre, g, cross, satin));
  }
  let wiggle = length(max(abs(texel.gb), abs(texel.gb * params.sway.y)));
  // stitch()'s hw at scale 1.
  let half = max(0.5, select(0.13, 0.11, cross || satin) * g);
  return far + part * 0.7072 + wiggle - half;
}

// The nearest the loose thread of cell `i` (its thread-table record, whose
// yarn is not negative) comes to the box lo..hi, less its half width: its
// curl lies in the box of its control points, its hoop within 0.35 g of the
// hoop's centre.
fn threadNearest(i: u32, lo: vec2f, hi: vec2f, g: f32) -> f32 {
  let at = i * CURL_WORDS;
  let word = vec4f(bitcast<f32>(threadCurls[at + 2u]), bitcast<f32>(threadCurls[at + 3u]),
                   bitcast<f32>(threadCurls[at + 4u]), bitcast<f32>(threadCurls[at + 5u]));
  var d = length(max(max(word.xy - hi, lo - word.zw), vec2f(0.0)));
  if (bitcast<f32>(threadCurls[at + 1u]) > 0.5) {
    let hc = vec2f(bitcast<f32>(threadCurls[at + 12u]), bitcast<f32>(threadCurls[at + 13u]));
    d = min(d, length(max(max(lo - hc, hc - hi), vec2f(0.0))) - 0.35 * g);
  }
  return d - max(0.5, 0.08 * g);
}

@fragment
fn fs_rows(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let cell = vec2i(floor(fragPos.xy));
  let radius = i32(grid.radius);
  let g = params.grid.z;
  let table = EMBROIDERY_REST_SKIP && arrayLength(&threadCurls) >= grid.cols * grid.rows * CURL_WORDS;
  // stitch()'s rest condition in embroidery.wgsl. A pitch near FAR (or NaN)
  // would blur the no-stitch reach: then every thread is kept.
  let rest = table && !movesActive(moves) && !(params.flow.x > 0.0) && g > 0.0 && g < 1e30;
  let lo = vec2f(cell) * g - 1.0;
  let hi = (vec2f(cell) + 1.0) * g + 1.0;
  // At rest, worked out on the first thread that passes the yarn test.
  var reach = FAR;
  var reachKnown = false;
  var words = array<u32, ROW_WORDS>(0u, 0u, 0u, 0u, 0u, 0u, 0u);
  for (var k = 0; k <= min(2 * radius, 2 * i32(ROW_WORDS) - 1); k = k + 1) {
    let r = cell.y - radius + k;
    if (r < 0 || r >= i32(grid.rows)) { continue; }
    var m = masks[u32(r) * grid.cols + u32(cell.x)];
    if (table) {
      var left = m;
      while (left != 0u) {
        let b = lowestBit(left);
        left = left & (left - 1u);
        let c = cell.x - radius + i32(b);
        if (c < 0 || c >= i32(grid.cols)) { continue; }
        let i = u32(r) * grid.cols + u32(c);
        // A negative yarn: the exact gate refused the thread.
        if (bitcast<f32>(threadCurls[i * CURL_WORDS]) < 0.0) {
          m = m & ~(1u << b);
          continue;
        }
        if (!rest) {
          continue;
        }
        if (!reachKnown) {
          // The fabric's nearest edge is never farther than the own stitch's,
          // so a thread that stays beyond the farthest that edge lies from a
          // pixel of the cell never wins or changes the yarn; 0.25 + 1e-4
          // (|hi.x| + |hi.y| + g) covers the rounding of both bounds.
          reach = ownReach(cell, g) + 0.25 + 1e-4 * (abs(hi.x) + abs(hi.y) + g);
          reachKnown = true;
        }
        if (threadNearest(i, lo, hi, g) > reach) {
          m = m & ~(1u << b);
        }
      }
    }
    words[k / 2] = words[k / 2] | (m << (u32(k % 2) * 16u));
  }
  let at = (u32(cell.y) * grid.cols + u32(cell.x)) * ROW_WORDS;
  for (var w = 0u; w < ROW_WORDS; w = w + 1u) {
    threadRows[at + w] = words[w];
  }
  return vec4f(0.0);
}
