// Prism light glass: the picture refracted and dispersed through the glass
// body, studio reflections on its bevels and edges, the beams' light added.

struct GlassParams {
  resolution: vec2f,
  center: vec2f,
  vertices: array<vec4f, 6>,
  count: f32,
  thickness: f32,
  ior: f32,
  dispersion: f32,
  opacity: f32,
  frost: f32,
  dim: f32,
  size: f32,
}

@group(0) @binding(0) var<uniform> glass: GlassParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var light: texture_2d<f32>;
@group(0) @binding(3) var linear: sampler;

struct Boundary {
  d: f32,
  n: vec2f,
}

// The signed distance to the polygon's farthest edge line and that edge's
// outward normal.
fn boundary(p: vec2f) -> Boundary {
  var best = Boundary(-100.0, vec2f(0.0, -1.0));
  let count = i32(glass.count + 0.5);
  for (var i = 0; i < count; i = i + 1) {
    let a = glass.vertices[i].xy;
    let b = glass.vertices[(i + 1) % count].xy;
    let n = normalize(vec2f(b.y - a.y, a.x - b.x));
    let d = dot(p - a, n);
    if (d > best.d) { best = Boundary(d, n); }
  }
  return best;
}

fn sampleAt(uv: vec2f) -> vec4f {
  let lo = 0.5 / glass.resolution;
  return textureSampleLevel(src, linear, clamp(uv, lo, vec2f(1.0) - lo), 0.0);
}

@fragment
fn fs(@location(0) uv: vec2f) -> @location(0) vec4f {
  let texel = vec2i(floor(uv * glass.resolution));
  let source = textureLoad(src, texel, 0);
  let beamLight = textureLoad(light, texel, 0).rgb;
  let aspect = vec2f(glass.resolution.x / glass.resolution.y, 1.0);
  let world = uv * aspect;
  let pixel = 1.0 / glass.resolution.y;

  let edge = boundary(world);
  let body = 1.0 - smoothstep(-pixel, pixel, edge.d);
  let bevelWidth = glass.thickness * 0.72;
  let bevel = 1.0 - smoothstep(0.0, bevelWidth, -edge.d);
  let back = boundary(world - vec2f(glass.thickness * 0.48, glass.thickness * 0.7));
  let backLine = exp(-abs(back.d) / max(pixel, 0.0018));
  let outline = exp(-abs(edge.d) / max(pixel, 0.0013));
  let innerLine = exp(-abs(edge.d + bevelWidth) / max(pixel, 0.0008));

  let normal = normalize(vec3f(edge.n * (0.13 + bevel * 1.8), 1.0));
  let view = normalize(vec3f((world - glass.center) * 0.22, 1.0));
  let reflected = reflect(-view, normal);
  let softbox = pow(max(0.0, dot(reflected, normalize(vec3f(-0.65, -0.8, -0.35)))), 10.0);
  let strip = pow(max(0.0, 1.0 - abs(reflected.x + reflected.y * 0.42 - 0.18)), 65.0);
  let rim = 0.2 + 0.8 * pow(abs(dot(edge.n, normalize(vec2f(-0.5, 0.8)))), 3.0);
  let fresnel = 0.035 + 0.965 * pow(1.0 - abs(dot(view, normal)), 5.0);

  let shift = (edge.n * (0.12 + bevel * 1.8) + (world - glass.center) * 0.35) * glass.thickness * (glass.ior - 1.0) /
              aspect;
  let separation = 0.35 * glass.dispersion;
  let r = sampleAt(uv + shift * (1.0 - separation));
  let g = sampleAt(uv + shift);
  let b = sampleAt(uv + shift * (1.0 + separation));
  var refracted = vec4f(r.r, g.g, b.b, max(r.a, max(g.a, b.a)));
  let blur = glass.frost * glass.thickness * 0.28 / aspect;
  let frosted = (sampleAt(uv + shift + vec2f(blur.x, 0.0)) + sampleAt(uv + shift - vec2f(blur.x, 0.0)) +
                 sampleAt(uv + shift + vec2f(0.0, blur.y)) + sampleAt(uv + shift - vec2f(0.0, blur.y))) * 0.25;
  refracted = mix(refracted, frosted, glass.frost);

  let amount = glass.opacity * body;
  let picture = mix(source, refracted, amount);
  let edgeLight = (outline * rim * 0.65 + innerLine * rim * 0.14 + backLine * 0.18) * glass.opacity;
  let reflection = ((softbox * 0.25 + strip * 0.32) * (fresnel + bevel * 0.35) + bevel * 0.026) * amount;
  let surface = vec3f(0.86, 0.94, 1.0) * (edgeLight + reflection);
  let bodyAlpha = amount * (0.025 + bevel * 0.08);
  let emission = beamLight * (1.0 - amount * glass.frost * 0.2) + surface;
  let lightAlpha = 1.0 - exp(-max(emission.r, max(emission.g, emission.b)) * 2.0);
  return vec4f(picture.rgb * (1.0 - glass.dim) * (1.0 - amount * 0.08) + emission,
               max(picture.a, max(bodyAlpha, lightAlpha)));
}
