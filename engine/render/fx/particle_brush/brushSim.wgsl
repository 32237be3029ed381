// The particle brush's simulation step: one fragment per texel of the
// 256-wide work target updates one particle and places its stroke quad, once,
// for the stroke program's four vertices to read (the moving variant moves it
// by the sound moves). Particles are seeded on pixels bright enough, take
// their colour, ride the curl flow, are pulled home by a spring and are
// seeded anew when their life runs out or their pixel turns darker than the
// cut. The fragment's own colour is never read.
//! import "fx/particle_brush/brushShared.wgsl"
//! import "fx/particle_brush/brushStroke.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

// The moving variant is this text with MOVES_ON set.
const MOVES_ON: bool = false;

struct BrushSim {
  time: f32,
  dt: f32,
  count: u32,
  tick: u32,
  flowScale: f32,
  flowStrength: f32,
  drift: f32,
  spring: f32,
  drag: f32,
  lifeMin: f32,
  lifeMax: f32,
  depth: f32,
  cut: f32,
  aspect: f32,
  reset: f32,
  scatter: f32,
  useDepth: f32,
  planeDepth: f32,
  ortho: f32,
  pad: f32,
}

@group(0) @binding(0) var<uniform> sim: BrushSim;
@group(0) @binding(1) var<storage, read_write> particles: array<Particle>;
@group(0) @binding(2) var src_tex: texture_storage_2d<rgba16float, read>;
@group(0) @binding(3) var src_samp: sampler;
@group(0) @binding(4) var depth_tex: texture_depth_2d;
@group(0) @binding(5) var<uniform> view: BrushView;
@group(0) @binding(6) var<storage, read_write> quads: array<StrokeQuad>;
@group(0) @binding(7) var<uniform> moves: MovesParams;

// How far a seed comes toward the camera: bright pixels come forward.
fn reliefAt(lum: f32) -> f32 {
  return (lum - 0.5) * sim.depth;
}

fn spawn(i: u32, life: f32) -> Particle {
  var uv = vec2f(0.0);
  var c = vec4f(0.0);
  var found = false;
  for (var k = 0u; k < 4u; k = k + 1u) {
    let r = rand3(i, sim.tick, k);
    uv = r.xy;
    c = brushLinear(src_tex, uv);
    if (luma(c.rgb) * c.a >= sim.cut) {
      found = true;
      break;
    }
  }
  if (!found) {
    return Particle(vec4f(0.0, 0.0, 0.0, 0.05), vec4f(0.0), vec4f(0.0, 0.0, 0.0, 1.0), vec4f(0.0));
  }
  let r2 = rand3(i, sim.tick, 77u);
  let lum = luma(c.rgb);
  let home = vec3f((uv.x * 2.0 - 1.0) * sim.aspect, 1.0 - uv.y * 2.0, reliefAt(lum) + (r2.z - 0.5) * sim.scatter);
  let span = sim.lifeMin + (sim.lifeMax - sim.lifeMin) * r2.y;
  return Particle(vec4f(home, life), vec4f(0.0, 0.0, 0.0, r2.z), vec4f(home, span), vec4f(c.rgb, 1.0));
}

// The particle after one step.
fn advance(i: u32) -> Particle {
  let dt = sim.dt;
  let p = particles[i];
  var life = p.pos.w - dt / max(p.home.w, 0.05);
  if (sim.reset >= 0.5) { life = 0.0; }
  if (life <= 0.0) {
    let r = rand3(i, sim.tick, 5u);
    return spawn(i, select(1.0, 0.25 + 0.75 * r.x, sim.reset >= 0.5));
  }
  if (p.color.w < 0.5) {
    var hidden = p;
    hidden.pos.w = life;
    return hidden;
  }
  let uv = vec2f((p.home.x / sim.aspect + 1.0) * 0.5, (1.0 - p.home.y) * 0.5);
  let c = brushLinear(src_tex, uv);
  let lum = luma(c.rgb);
  if (lum * c.a < sim.cut) { return spawn(i, 1.0); }
  var home = p.home;
  let toward = reliefAt(lum) + (p.vel.w - 0.5) * sim.scatter;
  home.z = home.z + (toward - home.z) * min(1.0, dt * 8.0);
  let n = curlNoise(p.pos.xyz * sim.flowScale + vec3f(0.0, 0.0, sim.time * sim.drift));
  var v = p.vel.xyz + n * sim.flowStrength * dt;
  v = v + (home.xyz - p.pos.xyz) * sim.spring * dt;
  v = v * exp(-sim.drag * dt);
  let next = p.pos.xyz + v * dt;
  return Particle(vec4f(next, life), vec4f(v, p.vel.w), home, vec4f(c.rgb, 1.0));
}

// The particle's values out of the compiler's sight, as if read back from
// the buffer: its quad is not worked out of the step's arithmetic.
fn opaqueParticle(p: Particle) -> Particle {
  return Particle(opq4(p.pos), opq4(p.vel), opq4(p.home), opq4(p.color));
}

// The stroke quad of particle p. A hidden or culled particle's quad is a
// point at the centre of the clip volume: its triangles have no area and
// give its instance nothing to clip. A stroke beside the view keeps its
// corners: where many are, clipping throws them out sooner than the set-up
// drops points.
fn strokeQuad(p: Particle) -> StrokeQuad {
  let line = strokeLine(p);
  var xy = array<vec2f, 4>(vec2f(0.0), vec2f(0.0), vec2f(0.0), vec2f(0.0));
  var ink = 1.0;
  if (!line.culled) {
    var hw = view.viewport.z * 0.5;
    var shift = vec2f(0.0);
    // Swell and lift fatten a stroke, cut thins and fades it, shift carries
    // it; a stroke has no edge.
    if (MOVES_ON && movesActive(moves)) {
      let size = max(view.viewport.xy, vec2f(1.0));
      let headPx = line.headPx;
      let n = clamp(vec2f(headPx.x / size.x + 0.5, 0.5 - headPx.y / size.y), vec2f(0.0), vec2f(1.0));
      let features = movesFeatures(p.color.rgb, 0.0);
      let factor = movesSizeFactorUnrolled(moves, features, 0.625, n) * 1.6;
      hw = hw * min(factor, 4.0);
      ink = min(factor, 1.0);
      let offset = movesOffsetUnrolled(moves, features, n, max(4.0, view.viewport.z * 4.0), size);
      shift = vec2f(offset.x, -offset.y);
    }
    for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
      xy[k] = strokeCorner(line, k, hw, shift).xy;
    }
  }
  return StrokeQuad(xy, strokeColour(p, ink));
}

@fragment
fn fs_sim(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let i = u32(floor(frag.y)) * 256u + u32(floor(frag.x));
  if (i >= sim.count) { return vec4f(0.0); }
  let next = advance(i);
  particles[i] = next;
  quads[i] = strokeQuad(opaqueParticle(next));
  return vec4f(0.0);
}
