// Dither Hilbert walk (Riemersma): error diffusion along a Hilbert curve
// over the decision grid, with a memory of the last 16 errors weighted
// toward the newest. Each fragment walks one run, an aligned square of
// span x span cells that is one stretch of the curve, after `warm` steps of
// the run before it that it decides without writing. All sums are whole
// numbers in 4096ths, so any implementation taking the same values takes
// the same decisions.
//! import "fx/dither/ditherShared.wgsl"

@group(0) @binding(1) var<uniform> ext: DitherExt;
@group(0) @binding(2) var valueTex: texture_2d<f32>;
@group(0) @binding(4) var<storage, read_write> walk: array<f32>;

// Cell d of the Hilbert curve over side x side cells, side a power of two.
fn hilbertCell(side: u32, d: u32) -> vec2u {
  var x = 0u;
  var y = 0u;
  var t = d;
  for (var s = 1u; s < side; s = s * 2u) {
    let rx = 1u & (t / 2u);
    let ry = 1u & (t ^ rx);
    if (ry == 0u) {
      if (rx == 1u) {
        x = s - 1u - x;
        y = s - 1u - y;
      }
      let swap = x;
      x = y;
      y = swap;
    }
    x = x + s * rx;
    y = y + s * ry;
    t = t / 4u;
  }
  return vec2u(x, y);
}

// Half a step either way, in the memory's units, from a PCG hash of the run.
fn runStart(run: u32) -> i32 {
  var h = run * 747796405u + 2891336453u;
  h = ((h >> ((h >> 28u) + 4u)) ^ h) * 277803737u;
  h = (h >> 22u) ^ h;
  return ((i32(h >> 20u) - 2048) * 1438) >> 8u;
}

@fragment
fn fs_walk(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let pixel = vec2u(floor(frag.xy));
  let run = pixel.y * 256u + pixel.x;
  let span = u32(ext.walk.y);
  let side = u32(ext.walk.z);
  let warm = u32(ext.walk.w);
  let cols = u32(ext.read.z);
  let rows = u32(ext.read.w);
  if (span == 0u) {
    return vec4f(0.0);
  }
  let across = side / span;
  if (run >= across * across) {
    return vec4f(0.0);
  }
  let per = span * span;
  let first = run * per;
  let square = hilbertCell(side, first) / span * span;
  if (square.x >= cols || square.y >= rows) {
    return vec4f(0.0);
  }
  var e0 = 0;
  var e1 = 0;
  var e2 = 0;
  var e3 = 0;
  var e4 = 0;
  var e5 = 0;
  var e6 = 0;
  var e7 = 0;
  var e8 = 0;
  var e9 = 0;
  var e10 = 0;
  var e11 = 0;
  var e12 = 0;
  var e13 = 0;
  var e14 = 0;
  var e15 = runStart(run);
  var d = 0u;
  if (first >= warm) {
    d = first - warm;
  }
  for (; d < first + per; d = d + 1u) {
    let at = hilbertCell(side, d);
    if (at.x >= cols || at.y >= rows) {
      continue;
    }
    let texel = textureLoad(valueTex, vec2i(at), 0);
    let own = d >= first;
    if (texel.z < 0.5) {
      if (own) {
        walk[at.y * cols + at.x] = 0.0;
      }
      continue;
    }
    let v = i32(texel.x);
    let t = i32(texel.y);
    let sum = e0 * 16 + e1 * 19 + e2 * 23 + e3 * 28 + e4 * 34 + e5 * 40 + e6 * 49 + e7 * 58 + e8 * 70 + e9 * 84 + e10 * 102 + e11 * 122 + e12 * 147 + e13 * 177 + e14 * 213 + e15 * 256;
    let carried = (sum + 1438 * 16384 + 719) / 1438 - 16384;
    let up = v + carried >= t;
    e0 = e1;
    e1 = e2;
    e2 = e3;
    e3 = e4;
    e4 = e5;
    e5 = e6;
    e6 = e7;
    e7 = e8;
    e8 = e9;
    e9 = e10;
    e10 = e11;
    e11 = e12;
    e12 = e13;
    e13 = e14;
    e14 = e15;
    e15 = v + carried - select(0, 4096, up);
    if (own) {
      walk[at.y * cols + at.x] = select(0.0, 1.0, up);
    }
  }
  return vec4f(0.0);
}
