// Rain reveal resolve: the premultiplied rain picture back to straight
// colour.

@group(0) @binding(0) var src: texture_2d<f32>;

@fragment
fn fs_resolve(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let c = textureLoad(src, vec2i(floor(fragPos.xy)), 0);
  if (c.a <= 0.0001) { return vec4f(0.0); }
  return vec4f(c.rgb / c.a, c.a);
}
