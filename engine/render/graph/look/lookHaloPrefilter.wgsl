// Half-resolution glow source: each halo texel averages the 2 x 2 source
// texels under it that lie inside the source (fewer on an odd last row or
// column), as their distance from the look's background.
//! import "graph/look/lookColor.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct HaloPrefilter {
  size: vec2f,
  alphaMask: f32,
  bg: vec3f,
};

@group(0) @binding(0) var<uniform> halo: HaloPrefilter;
// The glow source is always a working picture; a storage load skips a
// sampled load's level work.
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let base = vec2i(wholeToU32x2(floor(position.xy))) * 2;
  let size = vec2i(wholeToU32x2(halo.size));
  var colour = vec3f(0.0);
  var alpha = 0.0;
  var count = 0.0;
  for (var dy = 0; dy < 2; dy = dy + 1) {
    for (var dx = 0; dx < 2; dx = dx + 1) {
      // Every tap loads, clamped, without a branch; one outside leaves the sums
      // as they were (the edge texel it loads goes unused).
      let at = base + vec2i(dx, dy);
      let inside = all(at < size);
      let px = textureLoad(src, min(at, size - 1));
      colour = select(colour, colour + look_glow_colour(px.rgb, halo.bg), inside);
      alpha = select(alpha, alpha + px.a, inside);
      count = count + select(0.0, 1.0, inside);
    }
  }
  let n = max(count, 1.0);
  return vec4f(colour / n, select(1.0, alpha / n, halo.alphaMask > 0.5));
}
