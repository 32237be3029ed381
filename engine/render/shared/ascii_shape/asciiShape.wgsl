// Shape engine, picks pass (one texel per cell; both inks run it): the
// glyph whose measured regions best match what the cell's taps ask for, or
// a glyph of a fixed set (dots, blocks, direction strokes, a word). Sums of
// products are fused in the order written and quotients refined: a pick
// between two glyphs turns on the last bit where their distances tie. The
// picks are stored rounded to binary16.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"
//! import "shared/ascii_shape/asciiShapeCommon.wgsl"
//! import "shared/wgsl/half.wgsl"

@group(0) @binding(0) var<uniform> shape: ShapeParams;
@group(0) @binding(1) var sub_tex: texture_2d<f32>;
@group(0) @binding(2) var table_tex: texture_2d<f32>;
@group(0) @binding(3) var history_tex: texture_2d<f32>;

// Inner regions: tap columns x0..x1, rows y0..y1.
const INNER = array<vec4i, 6>(vec4i(0, 2, 0, 2), vec4i(2, 4, 0, 2), vec4i(0, 2, 2, 4), vec4i(2, 4, 2, 4),
                              vec4i(0, 2, 4, 6), vec4i(2, 4, 4, 6));
// Outer regions reach into the neighbouring cells.
const OUTER = array<vec4i, 10>(vec4i(0, 2, -2, -1), vec4i(2, 4, -2, -1), vec4i(-2, -1, 0, 2), vec4i(5, 6, 0, 2),
                               vec4i(-2, -1, 2, 4), vec4i(5, 6, 2, 4), vec4i(-2, -1, 4, 6), vec4i(5, 6, 4, 6),
                               vec4i(0, 2, 7, 8), vec4i(2, 4, 7, 8));
// The outer regions beside each inner region, as bit masks.
const AFFECT = array<u32, 6>(0x17u, 0x2bu, 0x54u, 0xa8u, 0x350u, 0x3a0u);
const DOT_ORDER = array<f32, 8>(0.0, 6.0, 1.0, 7.0, 4.0, 2.0, 5.0, 3.0);
const DOT_BIT = array<u32, 8>(0u, 1u, 2u, 6u, 3u, 4u, 5u, 7u);

fn shapeTone(t: vec2i) -> f32 {
  let last = vec2i(i32(shape.grid.x) * SUB_X, i32(shape.grid.y) * SUB_Y) - 1;
  let v = textureLoad(sub_tex, clamp(t, vec2i(0), last), 0);
  return select(v.r, v.g, shape.follow.y > 0.5);
}

fn tableAt(g: i32, row: i32) -> vec4f {
  return textureLoad(table_tex, vec2i(g, row), 0);
}

// (region k of the ramp glyph a tone asks for, the mean ink of that glyph),
// between the two nearest ramp glyphs; k < 0 asks for the mean only.
fn shapeInk(toneV: f32, k: i32) -> vec2f {
  let last = max(shape.pick.w - 1.0, 0.0);
  let pos = clamp(toneV, 0.0, 1.0) * last;
  let i0 = i32(floor(pos));
  let i1 = i32(min(floor(pos) + 1.0, last));
  let f = pos - floor(pos);
  let a1 = tableAt(i0, 1);
  let b1 = tableAt(i1, 1);
  let m = exact_fma(b1.w - a1.w, f, a1.w);
  if (k < 0) { return vec2f(0.0, m); }
  var a: f32;
  var b: f32;
  if (k < 4) {
    a = tableAt(i0, 0)[k];
    b = tableAt(i1, 0)[k];
  } else {
    a = a1[k - 4];
    b = b1[k - 4];
  }
  return vec2f(exact_fma(b - a, f, a), m);
}

fn regionOf(g: i32, k: i32) -> f32 {
  if (k < 4) { return tableAt(g, 0)[k]; }
  return tableAt(g, 1)[k - 4];
}

fn shapeDistance(want: array<f32, 6>, g: i32) -> f32 {
  let t0 = tableAt(g, 0);
  let t1 = tableAt(g, 1);
  let d0 = want[0] - t0.x;
  let d1 = want[1] - t0.y;
  let d2 = want[2] - t0.z;
  let d3 = want[3] - t0.w;
  let d4 = want[4] - t1.x;
  let d5 = want[5] - t1.y;
  return exact_fma(d0, d0, exact_fma(d1, d1, exact_fma(d2, d2, exact_fma(d3, d3, exact_fma(d4, d4, d5 * d5)))));
}

@fragment
fn fs_shape(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return roundHalf4(shapePick(vec2i(floor(frag.xy))));
}

fn shapePick(c: vec2i) -> vec4f {
  let o = c * vec2i(SUB_X, SUB_Y);
  let R = shape.pick.w;
  // 0 in every frame: keeps the compiler from unrolling the loops below.
  let zero = i32(shape.follow.w);

  if (shape.mode.x > 0.5) {
    var bits = 0u;
    for (var i = zero; i < 8; i = i + 1) {
      let col = i / 4;
      let row = i % 4;
      let x = o.x + 3 * col;
      var tone: f32;
      if (row == 0 || row == 3) {
        let y = o.y + select(0, 5, row == 3);
        tone = (shapeTone(vec2i(x, y)) + shapeTone(vec2i(x + 1, y)) + shapeTone(vec2i(x, y + 1)) +
                shapeTone(vec2i(x + 1, y + 1))) * 0.25;
      } else {
        let y = o.y + select(2, 4, row == 2);
        tone = (shapeTone(vec2i(x, y)) + shapeTone(vec2i(x + 1, y))) * 0.5;
      }
      if (tone > (DOT_ORDER[i] + 0.5) * 0.125) { bits = bits | (1u << DOT_BIT[i]); }
    }
    return vec4f(R + 4.0 + f32(bits), 0.0, 0.0, 1.0);
  }

  if (shape.mode.y > 0.5) {
    var bits = 0u;
    for (var k = zero; k < 6; k = k + 1) {
      let x = o.x + 3 * (k % 2);
      let band = k / 2;
      let y0 = select(select(5, 2, band == 1), 0, band == 0);
      let y1 = select(select(6, 4, band == 1), 1, band == 0);
      var sum = 0.0;
      for (var y = y0; y <= y1; y = y + 1) {
        sum = sum + shapeTone(vec2i(x, o.y + y)) + shapeTone(vec2i(x + 1, o.y + y));
      }
      let mean = select(sum * 0.25, sum * 0.166666672, y1 - y0 == 2);
      if (mean > 0.5) { bits = bits | (1u << u32(k)); }
    }
    return vec4f(R + 4.0 + f32(bits), 0.0, 0.0, 1.0);
  }

  if (shape.mode.z > 0.5) {
    let toX = 5.0 * 0.5;
    let toY = residualDivide(7.0, shape.mode.w) * 0.5;
    var jxx = 0.0;
    var jyy = 0.0;
    var jxy = 0.0;
    var sum = 0.0;
    for (var y = zero; y < SUB_Y; y = y + 1) {
      for (var x = zero; x < SUB_X; x = x + 1) {
        let p = o + vec2i(x, y);
        let gx = (shapeTone(p + vec2i(1, 0)) - shapeTone(p - vec2i(1, 0))) * toX;
        let gy = (shapeTone(p + vec2i(0, 1)) - shapeTone(p - vec2i(0, 1))) * toY;
        jxx = exact_fma(gx, gx, jxx);
        jyy = exact_fma(gy, gy, jyy);
        jxy = exact_fma(gx, gy, jxy);
        sum = sum + shapeTone(p);
      }
    }
    let tone = sum * 0.0285714287;
    let cc = jxx - jyy;
    let ss = 2.0 * jxy;
    let tt = jxx + jyy;
    var bin = 3.0;
    if (tt > 0.0001 && exact_fma(cc, cc, ss * ss) > 0.0625 * tt * tt) {
      if (abs(cc) >= abs(ss)) {
        bin = select(2.0, 0.0, cc < 0.0);
      } else {
        bin = select(3.0, 1.0, ss < 0.0);
      }
    }
    var glyph = R + 7.0;
    if (tone < 0.07) {
      glyph = R + 4.0;
    } else if (tone < 0.5) {
      glyph = R + bin;
    } else if (tone < 0.74) {
      glyph = R + 5.0 + (bin % 2.0);
    }
    return vec4f(glyph, 0.0, 0.0, 1.0);
  }

  if (shape.follow.z > 0.5) {
    let L = u32(max(R, 1.0));
    let place = u32(c.y) * u32(shape.grid.x) + u32(c.x);
    var sum = 0.0;
    for (var y = zero; y < SUB_Y; y = y + 1) {
      for (var x = zero; x < SUB_X; x = x + 1) {
        sum = sum + shapeTone(o + vec2i(x, y));
      }
    }
    return vec4f(f32(place % L), 0.0, sum * 0.0285714287, 1.0);
  }

  var want: array<f32, 6>;
  var inner: array<f32, 6>;
  var raw: array<f32, 6>;
  for (var k = zero; k < 6; k = k + 1) {
    let r = INNER[k];
    var sum = vec2f(0.0);
    for (var y = r.z + zero; y <= r.w; y = y + 1) {
      for (var x = r.x + zero; x <= r.y; x = x + 1) {
        sum = sum + shapeInk(shapeTone(o + vec2i(x, y)), k);
      }
    }
    want[k] = sum.x * 0.111111112;
    inner[k] = sum.y * 0.111111112;
    raw[k] = inner[k];
  }
  var outer: array<f32, 10>;
  for (var j = zero; j < 10; j = j + 1) {
    let r = OUTER[j];
    var sum = 0.0;
    for (var y = r.z + zero; y <= r.w; y = y + 1) {
      for (var x = r.x + zero; x <= r.y; x = x + 1) {
        sum = sum + shapeInk(shapeTone(o + vec2i(x, y)), -1).y;
      }
    }
    outer[j] = sum * 0.166666672;
  }
  if (shape.contrast.x != 1.0) {
    var sharp: array<f32, 6>;
    for (var k = zero; k < 6; k = k + 1) {
      var m = inner[k];
      for (var j = zero; j < 10; j = j + 1) {
        if ((AFFECT[k] & (1u << u32(j))) != 0u) { m = max(m, outer[j]); }
      }
      sharp[k] = inner[k];
      if (m > 0.000001) {
        sharp[k] = reproduciblePower(residualDivide(inner[k], max(m, 0.000001)), shape.contrast.x) * m;
      }
    }
    inner = sharp;
  }
  if (shape.contrast.y != 1.0) {
    var m = 0.0;
    for (var k = zero; k < 6; k = k + 1) { m = max(m, inner[k]); }
    if (m > 0.000001) {
      for (var k = zero; k < 6; k = k + 1) {
        inner[k] = reproduciblePower(residualDivide(inner[k], m), shape.contrast.y) * m;
      }
    }
  }
  var hi = inner[0];
  var lo = inner[0];
  for (var k = zero + 1; k < 6; k = k + 1) {
    hi = max(hi, inner[k]);
    lo = min(lo, inner[k]);
  }
  let spread = hi - lo;
  for (var k = zero; k < 6; k = k + 1) {
    if (raw[k] > 0.000001) { want[k] = want[k] * residualDivide(inner[k], raw[k]); }
  }

  let count = i32(shape.grid.z);
  let hold = shape.pick.y;
  let history = shape.grid.w > 0.5 && hold > 0.0;
  var prev = -1;
  var prevKind = 2.0;
  if (history) {
    let p = round(textureLoad(history_tex, c, 0).r);
    if (p >= 0.0 && p < f32(count)) {
      prev = i32(p);
      prevKind = tableAt(prev, 1).z;
    }
  }
  let held = select(0.0, 0.08 * hold, history && prevKind > 0.5 && prevKind < 1.5);
  let price = shape.pick.x * clamp(residualDivide(shape.contrast.w - held - spread,
                                                   max(shape.contrast.w - shape.contrast.z, 0.000001)), 0.0, 1.0);
  var best = 0;
  var bestD = 3.0e38;
  for (var g = zero; g < count; g = g + 1) {
    let kind = tableAt(g, 1).z;
    if (kind > 1.5) { continue; }
    var d = shapeDistance(want, g);
    if (kind > 0.5) { d = d + price; }
    if (d < bestD) {
      best = g;
      bestD = d;
    }
  }
  if (prev >= 0 && prevKind < 1.5) {
    var d = shapeDistance(want, prev);
    if (prevKind > 0.5) { d = d + price; }
    if (d <= exact_fma(bestD, 1.0 + hold, 0.004 * hold)) { best = prev; }
  }
  return vec4f(f32(best), spread, 0.0, 1.0);
}
