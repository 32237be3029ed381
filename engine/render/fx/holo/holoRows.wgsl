// Holo row flags, in steps of 32 texels: a texel of the output is 0 where
// every channel of its 32 texels of the input row is below 2^126 in size
// (finite, as every binary16 value but the infinities and NaN), else
// infinity. Run on a picture, then on its own output until one texel is
// left per row: the composite's smear taps read only the row above the
// pixel where the scene's row below them is flagged 0, and all of its scene
// reads take their first texel alone at a column weight of 0 where both of
// their rows are, as does its source read. The scene's reads need only its
// colours below 2^126; its alpha tested too only leaves the row above alone
// less often (a flag only ever skips work).

// Rgba16float (the scene, the source or a level of their flags), read at
// texels in range only: a read-only storage texture.
@group(0) @binding(0) var picture: texture_storage_2d<rgba16float, read>;

const HOLO_ROW_STEP = 32;

@fragment
fn fs_rows(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2i(frag.xy);
  let first = at.x * HOLO_ROW_STEP;
  let end = min(first + HOLO_ROW_STEP, i32(textureDimensions(picture).x));
  var small = true;
  for (var x = first; x < end; x = x + 1) {
    let c = bitcast<vec4u>(textureLoad(picture, vec2i(x, at.y))) & vec4u(0x7fffffffu);
    small = small && all(c < vec4u(0x7e800000u));
  }
  return vec4f(vec3f(bitcast<f32>(select(0x7f800000u, 0u, small))), 1.0);
}
