// Brand generator luma copy: one kept luma target into the other (backup
// and restore).

@group(0) @binding(0) var source_tex: texture_2d<f32>;

@fragment
fn fs_copy(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return vec4f(textureLoad(source_tex, vec2i(floor(fragPos.xy)), 0).x, 0.0, 0.0, 1.0);
}
