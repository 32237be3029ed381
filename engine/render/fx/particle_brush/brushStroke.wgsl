// A stroke's quad, worked out once per particle by the simulation step
// (moved by the sound moves in its moving variant): the head and tail on
// screen, then each corner snapped to 1/256 pixel. The camera's projection
// and the divisions are fused and corrected once.
//! import "fx/particle_brush/brushShared.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"

struct BrushView {
  viewProj: mat4x4f,
  viewport: vec4f,  // width px, height px, stroke width px, tail seconds
  look: vec4f,      // opacity, tail fade, minimum length px, life fade edge
  ink: vec4f,       // emissive gain
}

// The including program binds `view`, the step's BrushView.

// viewProj x (p, 1), the columns summed ((c0 x + c1 y) + c2 z) + c3 with
// fused steps (nearly always moderate numbers; the rest take exact_fma).
// The loop runs once for each clip value a stroke reads, x, y and w
// (j = 0, 1, 2 give k = 0, 1, 3); the clip z is left 0.
fn brushProject(p: vec3f) -> vec4f {
  var m = view.viewProj;
  var out = vec4f(0.0);
  for (var j = 0u; j < opaque_count(3u); j = j + 1u) {
    let k = select(j, 3u, j == 2u);
    let xy = exact_fma_moderate(m[1][k], p.y, m[0][k] * p.x);
    out[k] = exact_fma_moderate(m[2][k], p.z, xy) + m[3][k];
  }
  return out;
}

// The stroke of one particle before its width: the head in pixels from the
// centre (y up), the unit direction from the tail and the length. Hidden
// particles and heads behind the camera are culled.
struct StrokeLine {
  culled: bool,
  headPx: vec2f,
  dir: vec2f,
  L: f32,
}

fn strokeLine(p: Particle) -> StrokeLine {
  var out: StrokeLine;
  out.culled = true;
  let ch = brushProject(p.pos.xyz);
  if (p.color.w < 0.5 || ch.w <= 0.001) { return out; }
  // A particle at rest (every fresh seed) has its tail on its head, and
  // then, with a head in front of the camera, the same pixel.
  let tail = p.pos.xyz - p.vel.xyz * view.viewport.w;
  let half = view.viewport.xy * 0.5;
  let headPx = residualDivideFusedQuick2(ch.xy, vec2f(ch.w)) * half;
  var tailPx = headPx;
  if (any(bitcast<vec3u>(tail) != bitcast<vec3u>(p.pos.xyz)) || !(ch.w > 0.001)) {
    let ct = brushProject(tail);
    tailPx = residualDivideFusedQuick2(ct.xy, vec2f(max(ct.w, 0.001))) * half;
  }
  let d = headPx - tailPx;
  let len = length(d);
  var dir = vec2f(1.0, 0.0);
  if (len > 0.0001) { dir = d / len; }
  out.culled = false;
  out.headPx = headPx;
  out.dir = dir;
  out.L = max(len, view.look.z);
  return out;
}

// Corner `idx` of the quad (0 tail left, 1 head left, 2 tail right, 3 head
// right) at half width hw, shifted by `shift` pixels, in clip space.
fn strokeCorner(line: StrokeLine, idx: u32, hw: f32, shift: vec2f) -> vec4f {
  let half = view.viewport.xy * 0.5;
  let dir = line.dir;
  let L = line.L;
  let corner = vec2f(f32(idx & 1u), f32(idx >> 1u));
  let across = corner.y * 2.0 - 1.0;
  let nrm = vec2f(-dir.y, dir.x);
  let base = line.headPx - dir * L;
  let advance = corner.x * L + (corner.x * 2.0 - 1.0) * hw;
  let px = base + dir * advance + nrm * across * hw + shift;
  let screen = round(vec2f(px.x + half.x, half.y - px.y) * 256.0) / 256.0;
  let q = residualDivideFusedQuick2(screen, half);
  return vec4f(q.x - 1.0, 1.0 - q.y, 0.0, 1.0);
}

// The particle's straight colour and its coverage at the ink amount.
fn strokeColour(p: Particle, ink: f32) -> vec4f {
  let e = max(view.look.w, 0.001);
  let life = p.pos.w;
  let fade = smoothstep(0.0, e, life) * smoothstep(0.0, e, 1.0 - life);
  return vec4f(p.color.rgb, fade * ink);
}

// The quads as the simulation step stores them, per particle: the
// four corners' clip x and y, then the colour.
struct StrokeQuad {
  xy: array<vec2f, 4>,
  color: vec4f,
}
