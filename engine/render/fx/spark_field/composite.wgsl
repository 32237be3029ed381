// The shared background, the marks and the glow laid together, with a
// highlight shoulder, a hue swing and the finish; linear light out.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct Comp {
  hue0: vec4f,
  hue1: vec4f,
  hue2: vec4f,
  glow: vec4f,  // bloom, -, blend, show the cut-out
  look: vec4f,  // burn, marks only, rim kept off the subject
}

@group(0) @binding(0) var<uniform> sh: Shared;
@group(0) @binding(1) var<uniform> u: Comp;
@group(0) @binding(2) var src: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(3) var prep_tex: texture_2d<f32>;
@group(0) @binding(4) var emit_tex: texture_storage_2d<rgba16float, read>;
@group(0) @binding(5) var glow_tex: texture_2d<f32>;
@group(0) @binding(6) var mask_tex: texture_2d<f32>;
@group(0) @binding(7) var samp: sampler;

fn cpRoll(v: f32, k: f32) -> f32 {
  return k + (1.0 - k) * (1.0 - exp(-(v - k) / (1.0 - k)));
}

@fragment
fn fs_composite(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  // frag.xy is k + 0.5 inside the target, whose size src and emit_tex share.
  let pixel = vec2i(wholeToU32x2(floor(frag.xy)));
  let picture = textureLoad(src, pixel);
  let alpha = picture.a;
  // Without a person the prep's subject channel is 1 at every texel, and so
  // is the sampler's blend of them (equal texels filter to themselves).
  var m = 1.0;
  if (sh.tone.z > 0.5) { m = textureSampleLevel(prep_tex, samp, uv, 0.0).g; }
  let glowed = textureSampleLevel(glow_tex, samp, uv, 0.0).rgb;
  if (u.glow.w > 0.5) {
    var shown = 1.0;
    if (sh.tone.z > 0.5) { shown = textureSampleLevel(mask_tex, samp, uv, 0.0).r; }
    let seen = mix(picture.rgb * 0.28 + vec3f(0.469, 0.055, 0.062), picture.rgb, shown);
    return vec4f(sfDecode3(clamp(seen, vec3f(0.0), vec3f(1.0))) * alpha, alpha);
  }
  let base = mix(picture.rgb, vec3f(sfLuma(picture.rgb)), sh.scene.y);
  var bg = base * ((1.0 - sh.scene.x) * (1.0 - m) + sh.scene.z * m);
  if (u.look.y > 0.5) { bg = vec3f(0.0); }
  let emit = textureLoad(emit_tex, pixel);
  let glow = glowed * u.glow.x * (1.0 - u.look.z * smoothstep(0.55, 1.0, m));
  var col = max(bg * (1.0 - clamp(emit.a, 0.0, 1.0)) + emit.rgb, vec3f(0.0));
  col = sfEncode3(sfDecode3(col) + glow);

  let k = 0.8;
  let mx = max(max(col.r, max(col.g, col.b)), 1e-5);
  var shoulder = col;
  if (mx > k) {
    let rolled = cpRoll(mx, k);
    shoulder = mix(col * rolled / mx, vec3f(rolled), smoothstep(1.6, 4.0, mx) * 0.3);
  }
  var burn = col;
  if (burn.r > k) { burn.r = cpRoll(burn.r, k); }
  if (burn.g > k) { burn.g = cpRoll(burn.g, k); }
  if (burn.b > k) { burn.b = cpRoll(burn.b, k); }
  col = mix(shoulder, burn, u.look.x);
  col = u.hue0.rgb * col.r + u.hue1.rgb * col.g + u.hue2.rgb * col.b;

  let t = sh.frame.w;
  // A finish term of strength 0 multiplies by exactly 1 (its other factor
  // is finite): skipped.
  if (sh.finish.z != 0.0) {
    col *= 1.0 - sh.finish.z * 0.33 * (0.5 + 0.5 * sin(uv.y * sh.frame.y * 3.14159));
  }
  col *= 1.0 - sh.finish.x * smoothstep(0.45, 1.3, 2.0 * length(uv - 0.5));
  if (sh.finish.w != 0.0) {
    let fl = sfHash(vec2i(i32(floor(24.0 * t)), 7), 41u).x;
    col *= 1.0 + sh.finish.w * (0.05 * sin(87.0 * t) + 0.05 * (fl - 0.5));
  }
  let g = sfHash(pixel, floatToU32(60.0 * t) % 100000u);
  col += (g.x - 0.5) * sh.finish.y * 0.25 * (0.25 + sfLuma(col));
  col.r += (g.y - 0.5) * sh.finish.y * 0.18;
  col.b -= (g.y - 0.5) * sh.finish.y * 0.12;

  if (u.look.y > 0.5) {
    let lit = clamp(max(clamp(emit.a, 0.0, 1.0), max(col.r, max(col.g, col.b))), 0.0, 1.0);
    return vec4f(sfDecode3(clamp(col / max(lit, 0.001), vec3f(0.0), vec3f(1.0))), lit * alpha);
  }
  col = mix(picture.rgb, col, u.glow.z);
  return vec4f(sfDecode3(clamp(col, vec3f(0.0), vec3f(1.0))), alpha);
}
