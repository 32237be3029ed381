// Glyph studio level pass: one texel per block of a big-glyph level, merging
// the four child texels; a block that is not calm keeps its tone + 2.
//! import "fx/glyph_studio/gsShared.wgsl"

struct GsLevel {
  origin: vec4f,  // this level's first block x, y; the child level's first cell x, y
  child: vec4f,   // the child level's columns, rows
}

@group(0) @binding(1) var<uniform> lv: GsLevel;
@group(0) @binding(2) var child_a: texture_2d<f32>;
@group(0) @binding(3) var child_b: texture_2d<f32>;

struct GsPair {
  @location(0) a: vec4f,
  @location(1) b: vec4f,
}

@fragment
fn fs_level(@builtin(position) frag: vec4f) -> GsPair {
  let block = floor(frag.xy) + lv.origin.xy;
  var colour = vec3f(0.0);
  var tones = 0.0;
  var cover = 0.0;
  var least = 1e9;
  var most = -1e9;
  var count = 0.0;
  for (var k = 0u; k < 4u; k = k + 1u) {
    let c = block * 2.0 + vec2f(f32(k & 1u), f32(k >> 1u)) - lv.origin.zw;
    if (c.x < 0.0 || c.y < 0.0 || c.x >= lv.child.x || c.y >= lv.child.y) {
      continue;
    }
    let a = textureLoad(child_a, vec2i(c), 0);
    if (a.w < -0.5) {
      continue;
    }
    var t = a.w;
    if (t > 1.5) {
      t = t - 2.0;
    }
    colour = colour + a.rgb;
    tones = tones + t;
    cover = cover + textureLoad(child_b, vec2i(c), 0).x;
    least = min(least, t);
    most = max(most, t);
    count = count + 1.0;
  }
  if (count < 0.5) {
    return GsPair(vec4f(0.0, 0.0, 0.0, -1.0), vec4f(0.0));
  }
  let mean = tones / count;
  let calm = count > 3.5 && most - least < gs.tone2.y && most >= gs.tone2.z;
  return GsPair(vec4f(colour / count, select(mean + 2.0, mean, calm)), vec4f(cover / 4.0, 0.0, 0.0, 0.0));
}
