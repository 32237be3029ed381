// Ember veil composite: the dimmed, desaturated picture as a plate, the
// lights and their glow over it, a vignette and the effect's own grain, all
// on display values; decoded to linear light at the end, where the
// emissive gain lifts only the lights. Straight colour, alpha as coverage.
// The program declares EMBER_ONE_LOOK: true for a pixel scale of 1 or more,
// where one look sample a pixel is taken, outside any loop.

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/ember_veil/emberShared.wgsl"
//! import "fx/ember_veil/emberSample.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> params: EmberParams;
@group(0) @binding(1) var src: texture_2d<f32>;
// Four storage textures, the most a stage takes: src stays sampled.
@group(0) @binding(2) var lights_tex: texture_storage_2d<rgba16float, read>;
@group(0) @binding(3) var bloom_tex: texture_storage_2d<rgba16float, read>;
@group(0) @binding(4) var ember_sampler: sampler;
@group(0) @binding(5) var axes_tex: texture_storage_2d<rgba32float, read>;
@group(0) @binding(6) var bloom_rows: texture_storage_2d<rgba32float, read>;

fn maxChannel(c: vec3f) -> f32 {
  return max(c.r, max(c.g, c.b));
}

// A look sample's uv and the texel positions of its reads and its grain.
struct EmberTaps {
  uv: vec2f,
  src: vec2f,
  lights: vec2f,
  bloom: vec2f,
  grain: vec2f,
}

// emberSampleAtHalf(bloom_tex, at, 3u).rgb. With `rows` (at the pixel's own
// column) its top and bottom mixes come from the glow rows, which hold the
// same mixes across; on a texel centre it is the texel itself.
fn bloomAt(column: i32, at: vec2f, rows: bool) -> vec3f {
  if (!rows) { return emberSampleAtHalf(bloom_tex, at, 3u).rgb; }
  let dims = vec2f(textureDimensions(bloom_tex));
  let x = emberSpan(at.x, dims.x);
  let y = emberSpan(at.y, dims.y);
  let lo = vec2i(wholeToU32x2(vec2f(x.x, y.x)));
  let below = i32(wholeToU32(y.y));
  if (x.z == 0.0 && y.z == 0.0) { return textureLoad(bloom_tex, lo).rgb; }
  let top = textureLoad(bloom_rows, vec2i(column, lo.y));
  let bottom = textureLoad(bloom_rows, vec2i(column, below));
  // The steps written out where they run at every pixel; the loop compiles
  // in less time.
  if (EMBER_ONE_LOOK) { return emberLerp3Wide(top, bottom, y.z); }
  return emberLerpLanesWide(top, bottom, y.z, 3u).rgb;
}

fn lookSample(t: EmberTaps, bloom: vec3f) -> vec4f {
  let s = emberSampleAt(src, t.src, 4u);
  let source = emberDisplay(s.rgb);
  let lights = emberSampleAtHalf(lights_tex, t.lights, 3u).rgb;
  let strength = params.scene.z;
  let bg = mix(source, vec3f(emberLuma(source)), params.scene.y) * params.scene.x;
  let plateAlpha = select(params.finish.w * s.a, 0.0, params.finish.z > 0.5);
  var paper = bg * plateAlpha;
  var col = paper + lights + bloom * strength;
  let alpha = min(1.0, plateAlpha + maxChannel(lights) * 0.85 + maxChannel(bloom) * strength * 0.65);
  var q = t.uv - 0.5;
  q.x = q.x * (params.frame.x / max(params.frame.y, 1.0));
  let v = mix(1.0, 1.0 - smoothstep(0.4, 1.5, length(q)), 0.35);
  col = col * v;
  paper = paper * v;
  let grain = params.finish.x;
  if (grain > 0.0) {
    let n = emberGrainHash(t.grain);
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

// The one look sample of a pixel, its axes from the axes table.
fn emberOneTaps(texel: vec2i) -> EmberTaps {
  let column = textureLoad(axes_tex, vec2i(texel.x, 0));
  let row = textureLoad(axes_tex, vec2i(texel.y, 1));
  let grain = vec2f(textureLoad(axes_tex, vec2i(texel.x, 2)).x, textureLoad(axes_tex, vec2i(texel.y, 3)).x);
  return EmberTaps(vec2f(column.x, row.x), vec2f(column.y, row.y), vec2f(column.z, row.z), vec2f(column.w, row.w), grain);
}

// A look sample of n x n at taps t, in the column of texel x.
fn lookOf(t: EmberTaps, x: i32, n: u32) -> vec4f {
  return lookSample(t, bloomAt(x, t.bloom, n == 1u));
}

@fragment
fn fs_composite(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let size = params.frame.xy;
  let scale = params.frame.w;
  // One sample at scale 1 and above; below, n x n of them (at least one,
  // whatever the scale): whole, from 1 to 4, or NaN, taken as 0.
  let n = wholeToU32(select(clamp(ceil(1.0 / scale), 1.0, 4.0), 1.0, scale >= 1.0));
  // The pixel's texel.
  let texel = emberFragmentTexel(pos);
  if (EMBER_ONE_LOOK) {
    // Outside the loop, which costs steps a pixel: its sum as the loop's
    // first step forms it (an opaque zero, so a -0 look gives +0).
    return roundHalf4((opq4(vec4f(0.0)) + lookOf(emberOneTaps(texel), texel.x, 1u)) / f32(n * n));
  }
  // One sample reads its axes from the axes table; sub-samples work out
  // their own.
  var uv = vec2f(0.0);
  var inv = 0.0;
  if (n > 1u) {
    uv = emberUv(pos.xy, size);
    inv = emberDivide(1.0, scale);
  }
  let churn = emberChurn(params.frame, params.hdr);
  let dims = array<vec2f, 3>(vec2f(textureDimensions(src, 0)), vec2f(textureDimensions(lights_tex)),
                             vec2f(textureDimensions(bloom_tex)));
  var sum = vec4f(0.0);
  for (var k = 0u; k < opaque_count(n * n); k++) {
    var t: EmberTaps;
    if (n == 1u) {
      t = emberOneTaps(texel);
    } else {
      let o = (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
      let at = uv + emberUvLooped(o, size);
      let screen = pos.xy + o;
      for (var a = 0u; a < opaque_count(2u); a++) {
        let e = emberAxis(at[a], screen[a], vec3f(dims[0][a], dims[1][a], dims[2][a]), inv, scale, churn);
        t.uv[a] = e.uv;
        t.src[a] = e.src;
        t.lights[a] = e.lights;
        t.bloom[a] = e.bloom;
        t.grain[a] = e.grain;
      }
    }
    sum += lookOf(t, texel.x, n);
  }
  return roundHalf4(sum / f32(n * n));
}
