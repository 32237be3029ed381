// The canvas program: the picture read in its own (document) pixels.
//! import "fx/contour/contourLook.wgsl"
//! import "shared/wgsl/divide.wgsl"

@fragment
fn fs_contour(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  if (params.pixelScale >= 1.0) {
    return contourLook(frag.xy, false);
  }
  // Below a pixel scale of 1: one reading at the centre, cut at the
  // elevation carried along its slope to each sub-sample.
  let k = contourSamples();
  let g = contourGround(frag.xy, false);
  var sum = vec4f(0.0);
  for (var i = 0u; i < k * k; i = i + 1u) {
    let o = contourOffset(i, k);
    if (g.c.a < 10.0 / 255.0) {
      sum = sum + contourLook(frag.xy + o, false);
    } else {
      let c = contourRead(residualDivide2(frag.xy + o, vec2f(params.pixelScale)), false);
      sum = sum + contourCut(g, g.e + dot(g.slope, o), c);
    }
  }
  return sum / f32(k * k);
}
