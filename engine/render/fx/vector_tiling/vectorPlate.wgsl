// Vector Engraving pass 1: the plate the tiles are drawn onto.

struct PlateParams {
  bg: vec4f,          // plate colour, linear, premultiplied; a = opacity
  resolution: vec2f,  // output size in pixels
}

@group(0) @binding(0) var<uniform> plate: PlateParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;

// The plate shows only where the layer covers the frame.
@fragment
fn fs_plate(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let dim = textureDimensions(src_tex);
  let out = max(vec2u(plate.resolution), vec2u(1u));
  let texel = min((2u * vec2u(p.xy) + 1u) * dim / (2u * out), dim - 1u);
  let a = clamp(textureLoad(src_tex, texel, 0).a, 0.0, 1.0);
  let matte = select(a, 0.0, a < 10.0 / 255.0);
  return vec4f(plate.bg.rgb * matte, plate.bg.a * matte);
}
