// The thermal look: the palette painted over the softened field (closeness:
// far and bright low, near and dark high), shifted by the fine detail,
// lifted on hot edges, warmed by the heat glow and brushed with streaks in
// the cold end, revealed over the footage or paper in closeness order. Sound
// moves ride the field the palette reads; the reveal keeps its own order.
// Written in linear light; alpha is the source's coverage.

//! import "fx/thermal/thermalShared.wgsl"
//! import "fx/thermal/thermalLookBlock.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"

@group(0) @binding(0) var<uniform> params: ThermalParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var field_tex: texture_2d<f32>;
@group(0) @binding(3) var fine_tex: texture_2d<f32>;
@group(0) @binding(4) var sharp_tex: texture_2d<f32>;
@group(0) @binding(5) var glow_tex: texture_2d<f32>;
@group(0) @binding(6) var thermal_sampler: sampler;
@group(0) @binding(7) var<uniform> moves: MovesParams;
// Read without a sampled load's mip-level steps, at a pixel's column and row
// (the table is as wide as the output's longest side).
@group(0) @binding(8) var table: texture_storage_2d<rgba32float, read>;
@group(0) @binding(9) var pair: texture_2d<f32>;  // field and fine field value and coverage, in one texel

fn fieldValue(tex: texture_2d<f32>, uv: vec2f) -> f32 {
  let s = thermalSample(tex, uv);
  return fieldRatio(s.xx, s.yy).x;
}

// fieldValue of the field (x) and of the fine field (y) at the fragment's
// own uv, from its corner in the table: one bilinear read of the pair.
fn pairValuesAt(c: TexelCorner) -> vec2f {
  let s = thermalCornerSample(pair, c);
  return fieldRatio(s.xz, s.yw);
}

fn heatValue(uv: vec2f, base: f32) -> f32 {
  var v = base;
  if (params.heat.x > 0.0) { v = mix(v, max(v, fieldValue(sharp_tex, uv)), params.heat.x); }
  if (params.heat.y > 0.0) { v = v + fieldValue(glow_tex, uv) * params.heat.y; }
  return v;
}

fn closenessFromValue(uv: vec2f, base: f32) -> f32 {
  var b = 1.0 - heatValue(uv, base) + (0.5 - uv.y) * params.field.y;
  if (params.field.z > 0.5) { b = 1.0 - b; }
  return b;
}

fn closeness(uv: vec2f) -> f32 {
  return closenessFromValue(uv, fieldValue(field_tex, uv));
}

fn paletteAt(t: f32) -> vec3f {
  let stops = clamp(trunc(params.size.w), 2.0, 16.0);
  let n = i32(wholeToU32(stops));
  if (params.flags.x > 0.5) {
    let u = fract(t) * stops;
    let i = i32(wholeTexel(u, stops - 1.0));
    var f = u - f32(i);
    f = f * f * (3.0 - 2.0 * f);
    return mix(params.palette[i].rgb, params.palette[(i + 1) % n].rgb, f);
  }
  let x = clamp(t, 0.0, 1.0);
  var i = 0;
  for (var k = 0; k <= n - 3; k++) {
    if (x > params.palette[k + 1].w) { i = k + 1; }
  }
  let a = params.palette[i];
  let b = params.palette[i + 1];
  let f = clamp((x - a.w) / max(b.w - a.w, 0.0001), 0.0, 1.0);
  return mix(a.rgb, b.rgb, f);
}

fn hash21(p: vec2f) -> f32 {
  var q = fract(p * vec2f(123.34, 456.21));
  q = q + dot(q, q + 45.32);
  return fract(q.x * q.y);
}

fn vnoise(p: vec2f) -> f32 {
  let i = floor(p);
  let f = fract(p);
  let u = f * f * (3.0 - 2.0 * f);
  let a = hash21(i);
  let b = hash21(i + vec2f(1.0, 0.0));
  let c = hash21(i + vec2f(0.0, 1.0));
  let d = hash21(i + vec2f(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

fn streakGain(px: vec2f, size: vec2f, cold: f32) -> f32 {
  let unit = 720.0 / max(size.y, 1.0);
  let q = px * unit;
  let dir = normalize(vec2f(0.55, 1.0));
  let across = dot(q, vec2f(dir.y, -dir.x));
  let along = dot(q, dir);
  let ga = vnoise(vec2f(across * 0.09, along * 0.003 + params.heat.w));
  let gb = vnoise(vec2f(across * 0.03, along * 0.0015));
  let blotch = vnoise(q * 0.003 + vec2f(3.1, 7.7));
  let streak = ((ga - 0.5) * 1.2 + (gb - 0.5) * 0.9) * smoothstep(0.3, 0.85, blotch);
  return 1.0 + streak * params.heat.z * 0.55 * cold;
}

fn srcAt(p: vec2i, size: vec2f) -> vec4f {
  return textureLoad(src, clamp(p, vec2i(0), vec2i(size) - 1), 0);
}

@fragment
fn fs_thermal(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let size = max(params.size.xy, vec2f(1.0));
  let pixel = vec2i(wholeTexels(frag.xy, size - 1.0));
  // uv and the field corner are the same down a column and along a row.
  let column = textureLoad(table, vec2i(pixel.x, 0));
  let row = textureLoad(table, vec2i(pixel.y, 1));
  let uv = vec2f(column.x, row.x);
  let source = textureLoad(src, pixel, 0);
  if (source.a < 10.0 / 255.0) { return vec4f(0.0); }

  let blockSize = params.size.z;
  var fuv = uv;
  var features = vec4f(0.0);
  let movesOn = movesActive(moves);
  if (movesOn) {
    var edge = 0.0;
    if (moves.head.z > 0.5) {
      let gx = movesLuma(srcAt(pixel + vec2i(1, 0), size).rgb) - movesLuma(srcAt(pixel - vec2i(1, 0), size).rgb);
      let gy = movesLuma(srcAt(pixel + vec2i(0, 1), size).rgb) - movesLuma(srcAt(pixel - vec2i(0, 1), size).rgb);
      edge = clamp(length(vec2f(gx, gy)) * 2.6, 0.0, 1.0);
    }
    features = movesFeatures(source.rgb, edge);
    fuv = uv - movesOffsetUnrolled(moves, features, uv, max(4.0, blockSize), size) / size;
  }

  var softened = 0.0;
  var fine = 0.0;
  let detail = params.field.x > 0.0;
  if (movesOn) {
    softened = fieldValue(field_tex, fuv);
    if (detail) { fine = fieldValue(fine_tex, fuv); }
  } else {
    let corner = clampedCorner(vec2f(column.y, row.y), texelLast(pair), vec2f(column.z, row.z));
    let both = pairValuesAt(corner);
    softened = both.x;
    fine = both.y;
  }
  let fld = closenessFromValue(fuv, softened);
  var detailTerm = 0.0;
  if (detail) { detailTerm = (softened - fine) * params.field.x; }

  let amount = params.wipe.x;
  let style = params.wipe.y;
  let flip = params.wipe.w > 0.5;
  var order = clamp(select(fld, 1.0 - fld, flip), 0.0, 1.0);
  var s = max(params.wipe.z, 0.002);
  if (style > 1.5) {
    let bs = max(blockSize, 1.0);
    let quv = ((floor(frag.xy / bs) + 0.5) * bs) / size;
    let q = closeness(quv);
    order = clamp(select(q, 1.0 - q, flip), 0.0, 1.0);
    s = 0.002;
  }
  let th = mix(-s, 1.0 + s, amount);
  var m = amount;
  var band = 0.0;
  if (style >= 0.5) {
    m = 1.0 - smoothstep(th - s, th + s, order);
    band = (1.0 - smoothstep(0.0, 1.5 * s + 0.03, abs(order - th))) * smoothstep(0.0, 0.02, amount) *
           smoothstep(1.0, 0.98, amount);
  }

  let cycles = params.ramp.x;
  var t = (fld + detailTerm) * cycles + params.ramp.y + band * params.ramp.z;
  if (movesOn) {
    let resting = clamp(fld, 0.0, 1.0);
    t = t + (movesSizeFactorUnrolled(moves, features, 0.625 * resting, uv) * 1.6 - resting) * cycles;
  }
  let steps = params.field.w;
  if (steps > 0.5) { t = floor(t * steps + 0.5) / steps; }
  var display = paletteAt(t);
  if (params.heat.z > 0.0) {
    let tt = select(clamp(t, 0.0, 1.0), fract(t), params.flags.x > 0.5);
    let cold = 1.0 - smoothstep(0.0, 0.07, 1.0 - tt);
    display = clamp(display * streakGain(vec2f(pixel) + 0.5, size, cold), vec3f(0.0), vec3f(1.0));
  }
  let look = decodeDisplay(display) * max(params.ramp.w, 0.0);
  let under = mix(source.rgb, params.paper.rgb, params.paper.w);
  return roundHalf4(vec4f(mix(under, look, m), source.a));
}
