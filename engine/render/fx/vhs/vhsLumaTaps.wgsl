// VHS luma taps, one per column and prep row (every output row with that
// prep row reads them): the soft luma with its sharpening halo and
// trailing echo, the rainbow's high frequency, the ghost's luma and the
// line's disturbance, for the signal pass.

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/vhs/vhsShared.wgsl"
//! import "fx/vhs/vhsTap.wgsl"

@group(0) @binding(0) var<uniform> params: VhsParams;

@fragment
fn fs_luma_taps(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  if (params.flatMode > 0.5) { return vec4f(0.0); }
  let at = tapPlace(frag);
  // The centre tap gives the disturbance and y0 (the tap at at.x + 0.0,
  // which reads the same texels with the same weight).
  let centre = tap(at.row, at.x);
  let disturb = centre.a;

  let rl = rmul(rmul(0.4 + params.soft * 2.6, at.vpx), at.tx);
  let y0 = lumaOf(centre.rgb);
  let yBlur = y0 * 0.383 + lumaAt(at, -2.0 * rl) * 0.121 + lumaAt(at, -rl) * 0.1875 +
              lumaAt(at, rl) * 0.1875 + lumaAt(at, 2.0 * rl) * 0.121;
  var Y = yBlur;
  let yWide = (lumaAt(at, -4.0 * rl) + lumaAt(at, 4.0 * rl) + 2.0 * yBlur) * 0.25;
  let detail = yBlur - yWide;
  let o = 3.0 * at.vpx * at.tx;
  let yEcho = lumaAt(at, -o);
  let detailL = yEcho - lumaAt(at, -o - 2.0 * rl);
  Y += params.sharp * (1.1 * detail + 0.45 * detailL);

  let hf = y0 - lumaAt(at, -1.4 * at.vpx * at.tx);
  var yg = 0.0;
  if (params.ghost > 0.001) {
    // The ghost's tap is the echo's where their offsets are equal (ghost 0.1).
    let g = -params.ghost * 30.0 * at.vpx * at.tx;
    if (g == -o) {
      yg = yEcho;
    } else {
      yg = lumaAt(at, g);
    }
  }
  return vec4f(Y, hf, yg, disturb);
}
