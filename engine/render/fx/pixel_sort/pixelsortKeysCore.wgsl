// Pixel sort keys pass pieces, shared by the resting and the flowing
// program. Each program binds "params", "fast", "src", "sortMap", "keys",
// "widths" and "flags" and walks the document pixels its fragment covers.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/pixel_sort/pixelsortShared.wgsl"
//! import "fx/pixel_sort/pixelsortFastShared.wgsl"

// The identity map entry of pixel i at (x, y), then its sort key.
fn keysBegin(i: u32, x: u32, y: u32) -> f32 {
  sortMap[i] = i;
  let key = sortLuminance(sortTone(textureLoad(src, vec2i(i32(x), i32(y)), 0)).rgb);
  keys[i] = key;
  return key;
}

// Stores the reach of pixel i, marking a NaN key and reporting it.
fn keysEnd(i: u32, key: f32, reach: u32) {
  var w = reach;
  if (fastIsNan(key)) {
    w = w | NAN_BIT;
    flags[0] = fast.tag;
  }
  widths[i] = w;
}

// streak x intensity x (noise + 0.4), each step rounded once.
fn keysLength(fx: f32, fy: f32) -> f32 {
  let strength = exact_fma(params.streak, params.intensity, 0.0);
  let factor = fastNoiseA(fx, fy, 6.0 + params.seedOffset) + 0.4;
  return exact_fma(strength, factor, 0.0);
}

fn keysReach(len: f32) -> u32 {
  return u32(clamp(i32(floor(len)) + 1, 1, i32(params.pageSpan)));
}
