// Dither block mix, third pass: each block keeps its cheapest pair; equal
// costs keep the earlier pair.
//! import "fx/dither/ditherShared.wgsl"

@group(0) @binding(1) var<uniform> ext: DitherExt;
@group(0) @binding(2) var costTex: texture_2d<f32>;
@group(0) @binding(3) var pairTex: texture_2d<f32>;

@fragment
fn fs_pick(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let block = vec2u(floor(frag.xy));
  let pairs = textureDimensions(pairTex).x;
  let bx = (u32(ext.read.z) + 7u) / 8u;
  let first = (block.y * bx + block.x) * pairs;
  var best = 1e30;
  var pick = 0u;
  for (var k = 0u; k < pairs; k = k + 1u) {
    let entry = first + k;
    let cost = textureLoad(costTex, vec2i(i32(entry % 4096u), i32(entry / 4096u)), 0).r;
    if (cost < best) {
      best = cost;
      pick = k;
    }
  }
  let pair = textureLoad(pairTex, vec2i(i32(pick), 0), 0);
  return vec4f(pair.x, pair.y, 0.0, 1.0);
}
