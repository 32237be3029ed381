// Brand generator luma keep: this step's luma (the gradient target's z)
// into the kept luma.

@group(0) @binding(0) var source_tex: texture_2d<f32>;

@fragment
fn fs_copy(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return vec4f(textureLoad(source_tex, vec2i(floor(fragPos.xy)), 0).z, 0.0, 0.0, 1.0);
}
