// Brand generator tracking pass, per point slot: each point looks for its
// 9 by 9 patch of the last step's luma in this frame (a coarse then a fine
// search with a small toll on the shift, and a parabola for the fraction),
// then checks that it is still on a feature, inside the frame and found.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var grad_tex: texture_2d<f32>;
@group(0) @binding(2) var prev_tex: texture_2d<f32>;
@group(0) @binding(3) var detail_tex: texture_2d<f32>;
@group(0) @binding(4) var<storage, read> track_in: array<vec4f>;
@group(0) @binding(5) var<storage, read_write> track_out: array<vec4f>;

var<private> patch: array<f32, 81>;

fn clampPx(p: vec2i) -> vec2i { return clamp(p, vec2i(0), vec2i(textureDimensions(grad_tex)) - 1); }
fn nowAt(p: vec2i) -> f32 { return floor(textureLoad(grad_tex, clampPx(p), 0).z * 255.0 + 0.5); }
fn thenAt(p: vec2i) -> f32 { return floor(textureLoad(prev_tex, clampPx(p), 0).x * 255.0 + 0.5); }

fn ssd(b: vec2i, d: vec2i) -> f32 {
  var sum = 0.0;
  for (var oy = -4; oy <= 4; oy++) {
    for (var ox = -4; ox <= 4; ox++) {
      let e = nowAt(b + d + vec2i(ox, oy)) - patch[(oy + 4) * 9 + ox + 4];
      sum += e * e;
    }
  }
  return sum;
}

fn vertex(l: f32, c: f32, r: f32) -> f32 {
  let curve = l - 2.0 * c + r;
  if (curve <= 0.0) { return 0.0; }
  return clamp(0.5 * (l - r) / curve, -0.5, 0.5);
}

@fragment
fn fs_track(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let q = vec2u(floor(fragPos.xy));
  let slot = q.y * 64u + q.x;
  if (slot >= MAX_POINTS) { return vec4f(0.0); }
  let base = 65u + 6u * slot;
  for (var k = 0u; k < 6u; k++) { track_out[base + k] = track_in[base + k]; }
  let point = track_in[base];
  if (point.w < 0.5) { return vec4f(0.0); }
  let ax = params.analysis.zw;
  let b = vec2i(floor((point.xy / ax - 0.5) + 0.5));
  var mean = 0.0;
  for (var oy = -4; oy <= 4; oy++) {
    for (var ox = -4; ox <= 4; ox++) {
      let v = thenAt(b + vec2i(ox, oy));
      patch[(oy + 4) * 9 + ox + 4] = v;
      mean += v;
    }
  }
  mean /= 81.0;
  var energy = 0.0;
  for (var k = 0; k < 81; k++) { energy += (patch[k] - mean) * (patch[k] - mean); }
  let toll = 0.0015 * energy;
  var best = vec2i(0);
  var bestCost = ssd(b, best);
  for (var dy = -12; dy <= 12; dy += 2) {
    for (var dx = -12; dx <= 12; dx += 2) {
      let d = vec2i(dx, dy);
      let cost = ssd(b, d) + toll * f32(dx * dx + dy * dy);
      if (cost < bestCost) {
        bestCost = cost;
        best = d;
      }
    }
  }
  let coarse = best;
  for (var dy = -1; dy <= 1; dy++) {
    for (var dx = -1; dx <= 1; dx++) {
      if (dx == 0 && dy == 0) { continue; }
      let d = coarse + vec2i(dx, dy);
      let cost = ssd(b, d) + toll * f32(d.x * d.x + d.y * d.y);
      if (cost < bestCost) {
        bestCost = cost;
        best = d;
      }
    }
  }
  let s0 = ssd(b, best);
  var frac = vec2f(0.0);
  if (s0 > 0.0) {
    frac.x = vertex(ssd(b, best + vec2i(-1, 0)), s0, ssd(b, best + vec2i(1, 0)));
    frac.y = vertex(ssd(b, best + vec2i(0, -1)), s0, ssd(b, best + vec2i(0, 1)));
  }
  let err = s0 / (energy + 81.0);
  let found = err < 0.5;
  var pos = point.xy;
  if (found) { pos = point.xy + (vec2f(best) + frac) * ax; }
  let c = vec2i(floor(pos / ax));
  var peak = 0.0;
  for (var dy = -1; dy <= 1; dy++) {
    for (var dx = -1; dx <= 1; dx++) { peak = max(peak, textureLoad(detail_tex, clampPx(c + vec2i(dx, dy)), 0).r); }
  }
  let score = b2Knee(peak);
  let inner = params.inner;
  var healthy = found && pos.x > inner.x && pos.y > inner.y && pos.x < inner.x + inner.z && pos.y < inner.y + inner.w;
  if (params.field.w > 0.5 && textureLoad(grad_tex, clampPx(c), 0).w < 0.5) { healthy = false; }
  let blk = params.block;
  let grow = 0.25 * params.track.w;
  if (blk.z > 0.0 && pos.x >= blk.x - grow && pos.x <= blk.x + blk.z + grow && pos.y >= blk.y - grow &&
      pos.y <= blk.y + blk.w + grow) {
    healthy = false;
  }
  if (score < 0.5 * params.find.y) { healthy = false; }
  let health = track_in[base + 2u];
  track_out[base] = vec4f(pos, score, 1.0);
  track_out[base + 2u] = vec4f(select(0.0, 1.0, healthy), health.y + params.stick.x, err, 0.0);
  return vec4f(0.0);
}
