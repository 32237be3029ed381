// Contour map, the lines of one output pixel over the paper: every drawn
// level's line at the pixel's distance from it (field difference over the
// gradient per pixel), combined by transmission, then laid over the paper.
// `unit` is the page's smallest line half width over 0.25 (the pixel scale
// on the canvas page, 1 at raster scale 1).
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/contour_map/contourMapShared.wgsl"

fn cmLines(mp: MapParams, mv: MovesParams, field: texture_2d<f32>, pixel: vec2f, matte: f32, unit: f32) -> vec4f {
  if (!cmCovered(matte)) { return vec4f(0.0); }
  let cs = cmCell(mp);
  var q = pixel;
  var widthScale = 1.0;
  var inkScale = 1.0;
  var inkOff = false;
  if (movesActive(mv)) {
    let p0 = pixel / cs;
    let colour = cmColourAt(mp, field, p0);
    var edge = 0.0;
    if (mp.flags.z > 0.5) { edge = clamp(length(cmGradient(mp, field, p0)) * 1.6, 0.0, 1.0); }
    let features = vec4f(cmFieldAt(mp, field, p0), colour.x, colour.y, edge);
    let n = pixel / max(mp.size.xy, vec2f(1.0));
    q = pixel - movesOffset(mv, features, n, max(4.0 * unit, mp.atlas.w), mp.size.xy);
    let factor = movesSizeFactor(mv, features, 0.625, n) * 1.6;
    if (factor <= 0.004) {
      inkOff = true;
    } else {
      widthScale = clamp(factor, 0.55, 2.2);
      inkScale = factor;
    }
  }
  var inkAlpha = 0.0;
  if (!inkOff) {
    let p = q / cs;
    let v = cmFieldAt(mp, field, p);
    let halfPx = 0.5 / cs;
    let g = vec2f(cmFieldAt(mp, field, p + vec2f(halfPx, 0.0)) - cmFieldAt(mp, field, p - vec2f(halfPx, 0.0)),
                  cmFieldAt(mp, field, p + vec2f(0.0, halfPx)) - cmFieldAt(mp, field, p - vec2f(0.0, halfPx)));
    let G = max(0.00001, length(g));
    let bands = i32(clamp(mp.mapLevels.x, 1.0, 10.0));
    let lines = i32(clamp(mp.mapLevels.y, 1.0, 4.0));
    let h = max(0.25 * unit, mp.mapLevels.w / 2.0) * widthScale;
    var T = 1.0;
    for (var i = 0; i < bands * lines; i = i + 1) {
      let band = f32(i / lines);
      let sub = f32(i % lines);
      let level = (band + 0.5) / f32(bands) + (sub - (f32(lines) - 1.0) / 2.0) * mp.mapLevels.z;
      if (!cmDrawn(level)) { continue; }
      let d = abs(v - level) / G;
      let coverage = 1.0 - smoothstep(max(0.0, h - 0.75), h + 0.75, d);
      let ink = clamp(coverage * mp.mapMarks.x * inkScale, 0.0, 1.0);
      T = T * (1.0 - ink);
    }
    inkAlpha = 1.0 - T;
  }
  let ink = mp.fg.rgb * max(mp.spare.x, 0.0);
  let P = clamp(mp.bg.w, 0.0, 1.0);
  let behind = P * (1.0 - inkAlpha);
  let a = inkAlpha + behind;
  if (a <= 0.0001) { return vec4f(mp.bg.rgb, a); }
  return vec4f((ink * inkAlpha + mp.bg.rgb * behind) / a, a);
}
