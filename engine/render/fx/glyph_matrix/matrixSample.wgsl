// A staged read of the picture at a document pixel: the texel itself at
// scale 1, else the bilinear mix of the four texels around it, each step
// rounded on its own.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

fn matrixTexel(tex: texture_2d<f32>, p: vec2i) -> vec4f {
  let last = vec2i(textureDimensions(tex)) - 1;
  return textureLoad(tex, clamp(p, vec2i(0), last), 0);
}

fn matrixLerp4(a: vec4f, b: vec4f, w: f32) -> vec4f {
  return vec4f(repro_add(repro_mul(b.x - a.x, w), a.x), repro_add(repro_mul(b.y - a.y, w), a.y),
               repro_add(repro_mul(b.z - a.z, w), a.z), repro_add(repro_mul(b.w - a.w, w), a.w));
}

fn matrixSample(tex: texture_2d<f32>, pixel: vec2f, scale: f32) -> vec4f {
  if (scale == 1.0) {
    return matrixTexel(tex, vec2i(floor(pixel)));
  }
  let p = vec2f(repro_add(repro_mul(pixel.x + 0.5, scale), -0.5), repro_add(repro_mul(pixel.y + 0.5, scale), -0.5));
  let a = vec2i(floor(p));
  let w = fract(p);
  let tl = matrixTexel(tex, a);
  let tr = matrixTexel(tex, a + vec2i(1, 0));
  let bl = matrixTexel(tex, a + vec2i(0, 1));
  let br = matrixTexel(tex, a + vec2i(1, 1));
  let top = matrixLerp4(tl, tr, w.x);
  let bottom = matrixLerp4(bl, br, w.x);
  return matrixLerp4(top, bottom, w.y);
}
