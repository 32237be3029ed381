// The display's tape grade and flicker gain, worked out per fragment by the
// display and each frame by the lines pass, in every texel of its rows 0
// (the tube black's grade) and 1 (the flicker gain). The importer declares `params`.
// These are plain f32 steps, with no barrier or exact_fma: like the other
// plain steps, their bits are pinned only where the compiler fuses nothing,
// and there both programs round them alike.

//! import "fx/vhs/vhsShared.wgsl"

// Warmth, hue drift, saturation, the aged tape's curve, black and white.
fn vhsTapeGrade(c0: vec3f) -> vec3f {
  let warm = params.warm;
  var c = c0 * vec3f(1.0 + warm * 0.12, 1.0 + warm * 0.03, 1.0 - warm * 0.12);
  var yiq = toYiq(c);
  let ch = cos(params.hue);
  let sh = sin(params.hue);
  let iq = vec2f(ch * yiq.y - sh * yiq.z, sh * yiq.y + ch * yiq.z) * params.sat;
  c = fromYiq(vec3f(yiq.x, iq));
  let f = params.fade;
  c *= 1.0 - 0.28 * f;
  c = pow(max(c, vec3f(0.0)), vec3f(1.0 + 0.22 * f));
  c += vec3f(0.03, 0.08, 0.072) * f;
  c = mix(c, smoothstep(vec3f(0.0), vec3f(1.0), c), 0.2 * f);
  let lum = dot(c, vec3f(0.299, 0.587, 0.114));
  return mix(c, lum * vec3f(1.02, 1.0, 0.96), params.bw);
}

// The frame's flicker gain.
fn vhsFlicker() -> f32 {
  return 1.0 + (hashi(vhsFrameIndexSigned(params.frameIndex), 0, 17u, 0u) - 0.5) * params.flick * 0.12;
}
