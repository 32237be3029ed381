// The corners and picture coordinates of the triangle over the target, as
// every full-target pass draws it, for a pass that draws it from its own
// vertex stage: the arrays are the layout's fullscreen_clip_corners and
// fullscreen_uv_corners, which a test checks.

fn fullscreen_corner(i: u32) -> vec2f {
  var clip = array<vec2f, 3>(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));
  return clip[i];
}

fn fullscreen_corner_uv(i: u32) -> vec2f {
  var uv = array<vec2f, 3>(vec2f(0.0, 1.0), vec2f(2.0, 1.0), vec2f(0.0, -1.0));
  return uv[i];
}
