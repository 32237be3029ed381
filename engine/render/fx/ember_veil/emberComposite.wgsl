// Ember veil composite: the dimmed, desaturated picture as a plate, the
// lights and their glow over it, a vignette and the effect's own grain, all
// on display values; decoded to linear light at the end, where the
// emissive gain lifts only the lights. Straight colour, alpha as coverage.

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/ember_veil/emberShared.wgsl"
//! import "fx/ember_veil/emberSample.wgsl"
//! import "shared/wgsl/half.wgsl"

@group(0) @binding(0) var<uniform> params: EmberParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var lights_tex: texture_2d<f32>;
@group(0) @binding(3) var bloom_tex: texture_2d<f32>;
@group(0) @binding(4) var ember_sampler: sampler;

fn maxChannel(c: vec3f) -> f32 {
  return max(c.r, max(c.g, c.b));
}

// `inv` is emberDivide(1, pixel scale), the same for every sample.
fn lookSample(uv: vec2f, screen: vec2f, inv: f32) -> vec4f {
  let scale = params.frame.w;
  let authored = screen * inv;
  let pc = select(floor(authored) + 0.5, authored, scale == 1.0);
  let s = emberSample(src, uv);
  let source = emberDisplay(s.rgb);
  let lights = emberSampleLanes(lights_tex, uv, 3u).rgb;
  let bloom = emberSampleLanes(bloom_tex, uv, 3u).rgb;
  let strength = params.scene.z;
  let bg = mix(source, vec3f(emberLuma(source)), params.scene.y) * params.scene.x;
  let plateAlpha = select(params.finish.w * s.a, 0.0, params.finish.z > 0.5);
  var paper = bg * plateAlpha;
  var col = paper + lights + bloom * strength;
  let alpha = min(1.0, plateAlpha + maxChannel(lights) * 0.85 + maxChannel(bloom) * strength * 0.65);
  var q = uv - 0.5;
  q.x = q.x * (params.frame.x / max(params.frame.y, 1.0));
  let v = mix(1.0, 1.0 - smoothstep(0.4, 1.5, length(q)), 0.35);
  col = col * v;
  paper = paper * v;
  let grain = params.finish.x;
  if (grain > 0.0) {
    let churn = fract(params.frame.z * params.hdr.w) * 371.0;
    var at = pc;
    for (var k = 0u; k < opaque_count(2u); k++) {
      at[k] = exact_fma(pc[k], 0.7, churn);
    }
    let n = emberGrainHash(at);
    let g = (n - 0.5) * grain * 0.22;
    col = col + g;
    paper = paper + g;
  }
  if (alpha <= 0.0001) { return vec4f(0.0); }
  let lit = emberLinear(clamp(col, vec3f(0.0), vec3f(1.0)));
  let plate = emberLinear(clamp(paper, vec3f(0.0), vec3f(1.0)));
  let colour = plate + (lit - plate) * max(params.hdr.x, 0.0);
  return vec4f(colour / alpha, clamp(alpha, 0.0, 1.0));
}

@fragment
fn fs_composite(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let size = params.frame.xy;
  let uv = emberUv(pos.xy, size);
  let scale = params.frame.w;
  // One sample at scale 1 and above; below, n x n of them (at least one,
  // whatever the scale).
  let n = u32(select(clamp(ceil(1.0 / scale), 1.0, 4.0), 1.0, scale >= 1.0));
  let inv = emberDivide(1.0, scale);
  var sum = vec4f(0.0);
  for (var k = 0u; k < opaque_count(n * n); k++) {
    let o = (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
    // A single sample sits at the centre: its offset is 0.
    var du = vec2f(0.0);
    if (n > 1u) { du = emberUvLooped(o, size); }
    sum += lookSample(uv + du, pos.xy + o, inv);
  }
  return roundHalf4(sum / f32(n * n));
}
