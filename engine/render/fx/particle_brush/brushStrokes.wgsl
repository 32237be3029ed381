// The particle brush's strokes: one instanced quad per particle, from a
// little behind its tail to a little beyond its head along its velocity on
// screen, soft across and fading toward the tail, added premultiplied over
// the faded trail. The camera's projection and the divisions are fused and
// corrected once, and the corners snapped to 1/256 pixel, so every GPU
// rasterises the same quads.
//! import "fx/particle_brush/brushShared.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

// The moving variant is this text with MOVES_ON set.
const MOVES_ON: bool = false;

struct BrushView {
  viewProj: mat4x4f,
  viewport: vec4f,  // width px, height px, stroke width px, tail seconds
  look: vec4f,      // opacity, tail fade, minimum length px, life fade edge
  ink: vec4f,       // emissive gain
}

@group(0) @binding(0) var<uniform> view: BrushView;
@group(0) @binding(1) var<storage, read> particles: array<Particle>;
@group(0) @binding(2) var<uniform> moves: MovesParams;

struct StrokeVertex {
  @builtin(position) position: vec4f,
  @location(0) uv: vec2f,     // along (0 tail end, 1 head end), across (-1 to 1)
  @location(1) color: vec4f,  // straight colour, coverage
}

// viewProj x (p, 1), the columns summed ((c0 x + c1 y) + c2 z) + c3 with
// fused steps.
fn brushProject(p: vec3f) -> vec4f {
  var m = view.viewProj;
  var out = vec4f(0.0);
  for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
    let xy = exact_fma(m[1][k], p.y, m[0][k] * p.x);
    out[k] = exact_fma(m[2][k], p.z, xy) + m[3][k];
  }
  return out;
}

// value / divisor, corrected once: q + (value - q divisor) (1 / divisor).
fn brushDivide(value: vec2f, divisor: vec2f) -> vec2f {
  var out = vec2f(0.0);
  for (var k = 0u; k < opaque_count(2u); k = k + 1u) {
    let q = value[k] / divisor[k];
    out[k] = exact_fma(exact_fma(-q, divisor[k], value[k]), 1.0 / divisor[k], q);
  }
  return out;
}

@vertex
fn vs_stroke(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> StrokeVertex {
  var out: StrokeVertex;
  out.position = vec4f(2.0, 2.0, 0.0, 1.0);
  out.uv = vec2f(0.0);
  out.color = vec4f(0.0);
  let p = particles[ii];
  let ch = brushProject(p.pos.xyz);
  if (p.color.w < 0.5 || ch.w <= 0.001) { return out; }
  let ct = brushProject(p.pos.xyz - p.vel.xyz * view.viewport.w);
  let half = view.viewport.xy * 0.5;
  let headPx = brushDivide(ch.xy, vec2f(ch.w)) * half;
  let tailPx = brushDivide(ct.xy, vec2f(max(ct.w, 0.001))) * half;
  let d = headPx - tailPx;
  let len = length(d);
  var dir = vec2f(1.0, 0.0);
  if (len > 0.0001) { dir = d / len; }
  let L = max(len, view.look.z);

  var hw = view.viewport.z * 0.5;
  var ink = 1.0;
  var shift = vec2f(0.0);
  if (MOVES_ON && movesActive(moves)) {
    let size = max(view.viewport.xy, vec2f(1.0));
    let n = clamp(vec2f(headPx.x / size.x + 0.5, 0.5 - headPx.y / size.y), vec2f(0.0), vec2f(1.0));
    let features = movesFeatures(p.color.rgb, 0.0);
    let factor = movesSizeFactorUnrolled(moves, features, 0.625, n) * 1.6;
    hw = hw * min(factor, 4.0);
    ink = min(factor, 1.0);
    let offset = movesOffsetUnrolled(moves, features, n, max(4.0, view.viewport.z * 4.0), size);
    shift = vec2f(offset.x, -offset.y);
  }

  var corners = array<u32, 6>(0u, 1u, 2u, 2u, 1u, 3u);
  let idx = corners[vi % 6u];
  let corner = vec2f(f32(idx & 1u), f32(idx >> 1u));
  let across = corner.y * 2.0 - 1.0;
  let nrm = vec2f(-dir.y, dir.x);
  let base = headPx - dir * L;
  let advance = corner.x * L + (corner.x * 2.0 - 1.0) * hw;
  let px = base + dir * advance + nrm * across * hw + shift;
  let screen = round(vec2f(px.x + half.x, half.y - px.y) * 256.0) / 256.0;
  let q = brushDivide(screen, half);
  out.position = vec4f(q.x - 1.0, 1.0 - q.y, 0.0, 1.0);
  out.uv = vec2f(corner.x, across);
  let e = max(view.look.w, 0.001);
  let life = p.pos.w;
  let fade = smoothstep(0.0, e, life) * smoothstep(0.0, e, 1.0 - life);
  out.color = vec4f(p.color.rgb, fade * ink);
  return out;
}

@fragment
fn fs_stroke(in: StrokeVertex) -> @location(0) vec4f {
  let across = max(1.0 - in.uv.y * in.uv.y, 0.0);
  let along = view.look.y + (1.0 - view.look.y) * in.uv.x;
  let a = across * across * along * in.color.a * view.look.x;
  return vec4f(in.color.rgb * a * view.ink.x, a);
}
