// Luma pass, one fragment per analysis pixel: the current frame resampled
// in whole bytes on the 1/4096 lattice, as luminance in 0..1.
//! import "fx/kinetic_trace/traceCommon.wgsl"

@group(0) @binding(0) var<uniform> step: TraceStep;
@group(0) @binding(1) var current_tex: texture_2d<f32>;

fn byteAt(p: vec2i) -> vec4f {
  let size = vec2i(textureDimensions(current_tex));
  return round(textureLoad(current_tex, clamp(p, vec2i(0), size - 1), 0) * 255.0);
}

@fragment
fn fs_luma(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let p = lattice2(exactQuotient2(pos.xy * step.sizes.xy, step.sizes.zw) - 0.5);
  let base = floor(p);
  let w = p - base;
  let b = vec2i(base);
  let top = lerpFused4(byteAt(b), byteAt(b + vec2i(1, 0)), w.x);
  let bottom = lerpFused4(byteAt(b + vec2i(0, 1)), byteAt(b + vec2i(1, 1)), w.x);
  let c = round(lerpFused4(top, bottom, w.y));
  return vec4f(exactQuotient(luminanceFused(c.rgb), 255.0), 0.0, 0.0, 1.0);
}
