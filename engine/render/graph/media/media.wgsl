// Media layer: a picture of 8-bit sRGB bytes drawn as linear light. The
// picture is sampled bilinearly in byte units, decoded through a table and
// scaled by an emissive gain; alpha is the picture's coverage.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/half.wgsl"

struct MediaParams {
  place: vec4f,  // centre (xy) and half extents (zw) of the picture, output uv
  spin: vec4f,   // cos and sin of the rotation, horizontal and vertical flip (+-1)
  look: vec4f,   // emissive gain, output width / height, output width and height in pixels
}

@group(0) @binding(0) var<uniform> media: MediaParams;
@group(0) @binding(1) var media_tex: texture_2d<f32>;
@group(0) @binding(2) var media_sampler: sampler;
// sRGB to linear at i / 4096 for i = 0 ... 4096, then a guard entry 1.0.
@group(0) @binding(3) var<storage, read> media_decode: array<f32>;

fn quotient2(a: vec2f, b: vec2f) -> vec2f {
  return vec2f(exact_div(a.x, b.x), exact_div(a.y, b.y));
}

fn quotient4(a: vec4f, b: vec4f) -> vec4f {
  return vec4f(exact_div(a.x, b.x), exact_div(a.y, b.y), exact_div(a.z, b.z), exact_div(a.w, b.w));
}

// a + (b - a) f with one rounding, per lane.
fn lerp_fused(a: vec4f, b: vec4f, f: f32) -> vec4f {
  let d = b - a;
  return vec4f(exact_fma(d.x, f, a.x), exact_fma(d.y, f, a.y), exact_fma(d.z, f, a.z), exact_fma(d.w, f, a.w));
}

fn texel_bytes(at: vec2i, size: vec2i) -> vec4f {
  return round(textureLoad(media_tex, clamp(at, vec2i(0), size - 1), 0) * 255.0);
}

// Bilinear in byte units, then back to 0 ... 1.
fn sample_bytes(tuv: vec2f) -> vec4f {
  let dims = textureDimensions(media_tex);
  let size = vec2i(dims);
  let pos = tuv * vec2f(dims) - 0.5;
  let base = floor(pos);
  let f = pos - base;
  let b = vec2i(base);
  let t00 = texel_bytes(b, size);
  let t10 = texel_bytes(b + vec2i(1, 0), size);
  let t01 = texel_bytes(b + vec2i(0, 1), size);
  let t11 = texel_bytes(b + vec2i(1, 1), size);
  let top = lerp_fused(t00, t10, f.x);
  let bottom = lerp_fused(t01, t11, f.x);
  return quotient4(lerp_fused(top, bottom, f.y), vec4f(255.0));
}

fn decode_linear(v: f32) -> f32 {
  let x = clamp(v, 0.0, 1.0) * 4096.0;
  let i = u32(x);
  let lo = media_decode[i];
  let hi = media_decode[i + 1u];
  return lo + (hi - lo) * (x - f32(i));
}

@fragment
fn fs_media(@builtin(position) position: vec4f, @location(0) frag_uv: vec2f) -> @location(0) vec4f {
  var uv = frag_uv;
  if (media.look.z > 0.0 && media.look.w > 0.0) {
    uv = quotient2(position.xy, max(media.look.zw, vec2f(1.0)));
  }
  let aspect = max(media.look.y, 0.0001);
  let c = media.spin.x;
  let s = media.spin.y;
  var local: vec2f;
  if (s == 0.0 && c == 1.0) {
    // Unrotated: no aspect round trip, so the mapping stays exact.
    local = quotient2(uv - media.place.xy, max(media.place.zw, vec2f(0.00001)));
  } else {
    let p = (uv - media.place.xy) * vec2f(aspect, 1.0);
    let turned = vec2f(c * p.x + s * p.y, -s * p.x + c * p.y);
    let extent = max(media.place.zw * vec2f(aspect, 1.0), vec2f(0.00001));
    local = quotient2(turned, extent);
  }
  let inside = select(0.0, 1.0, abs(local.x) <= 1.0 && abs(local.y) <= 1.0);
  let tuv = clamp(local * 0.5 * media.spin.zw + 0.5, vec2f(0.0), vec2f(1.0));
  let px = sample_bytes(tuv);
  let rgb = vec3f(decode_linear(px.r), decode_linear(px.g), decode_linear(px.b)) * media.look.x;
  return round_half4(vec4f(rgb, px.a * inside));
}
