// Prism light beams: one instanced ribbon per light segment, a Gaussian core
// and a soft halo, added onto the light target in linear light.

struct BeamParams {
  resolution: vec2f,
  glow: f32,
  strength: f32,
  tint: vec3f,
  pad: f32,
}

struct Segment {
  ends: vec4f,        // start x, y, end x, y (world units)
  colorWidth: vec4f,  // colour, width at the start
  finish: vec4f,      // width at the end, fade code, 0, 0
}

@group(0) @binding(0) var<uniform> beam: BeamParams;
@group(0) @binding(1) var<storage, read> segments: array<Segment>;

struct Ribbon {
  @builtin(position) position: vec4f,
  @location(0) color: vec3f,
  @location(1) widths: vec3f,  // start, end, halo
  @location(2) fade: f32,
  @location(3) len: f32,
  @location(4) @interpolate(flat) start: vec2f,
  @location(5) @interpolate(flat) axisAlong: vec2f,
  @location(6) @interpolate(flat) axisAcross: vec2f,
}

const BEAM_CORNERS = array<vec2f, 6>(vec2f(0.0, -1.0), vec2f(1.0, -1.0), vec2f(0.0, 1.0), vec2f(0.0, 1.0),
                                     vec2f(1.0, -1.0), vec2f(1.0, 1.0));

@vertex
fn vs(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> Ribbon {
  let s = segments[ii];
  let a = s.ends.xy;
  let delta = s.ends.zw - a;
  let len = length(delta);
  let along = delta / len;
  let across = normalize(vec2f(-delta.y, delta.x));
  let corner = BEAM_CORNERS[vi];
  let halo = 0.002 + beam.glow * 0.07;
  let width = mix(s.colorWidth.w, s.finish.x, corner.x);
  let extent = width * 1.5 + halo * 3.0;
  let cap = halo * 3.0 + max(s.colorWidth.w, s.finish.x) * 1.5;
  let t = mix(-cap, len + cap, corner.x);
  let world = a + along * t + across * corner.y * extent;
  let aspect = beam.resolution.x / beam.resolution.y;
  var out: Ribbon;
  out.position = vec4f((world / vec2f(aspect, 1.0)) * vec2f(2.0, -2.0) + vec2f(-1.0, 1.0), 0.0, 1.0);
  out.color = s.colorWidth.rgb;
  out.widths = vec3f(s.colorWidth.w, s.finish.x, halo);
  out.fade = s.finish.y;
  out.len = len;
  out.start = a;
  out.axisAlong = along;
  out.axisAcross = across;
  return out;
}

// a / b, refined once.
fn beamDivide(a: f32, b: f32) -> f32 {
  let q = a / b;
  return fma(fma(-q, b, a), 1.0 / b, q);
}

@fragment
fn fs(in: Ribbon) -> @location(0) vec4f {
  let h = beam.resolution.y;
  let world = vec2f(beamDivide(in.position.x, h), beamDivide(in.position.y, h)) - in.start;
  let along = dot(world, in.axisAlong);
  let across = dot(world, in.axisAcross);
  let t = clamp(along / in.len, 0.0, 1.0);
  let width = max(0.0005, mix(in.widths.x, in.widths.y, t));
  let endDistance = max(0.0, max(-along, along - in.len));
  let d2 = across * across + endDistance * endDistance;
  let core = exp(-2.0 * d2 / (width * width));
  let haloWidth = width + in.widths.z;
  let haloTerm = exp(-2.0 * d2 / (haloWidth * haloWidth)) * beam.glow * 0.19;
  var fade = 1.0;
  if (in.fade > 0.5) {
    fade = 1.0 - smoothstep(0.45, 1.0, t);
  } else if (in.fade < -0.5) {
    fade = smoothstep(0.0, 0.12, t);
  }
  let energy = (core + haloTerm) * fade * beam.strength * min(1.0, in.widths.x / width);
  return vec4f(in.color * beam.tint * energy, 0.0);
}
