// The lines table's per-row values, worked out once: where each output
// row falls (the quotient of its lab uv y, which is 1 minus it, and the
// line the worn tape plays there; display reads the quotient, the signal
// pass the prep row); and per played line what the prep pass reads: the
// sideways shift (jitter, wow, the tracking band, the head-switch tear,
// flagging, cue bars, the event bands and the crease), the line position
// after the vertical roll and the disturbance.

//! import "fx/vhs/vhsShared.wgsl"

fn bandMask(lineT: f32, centre: f32, inner: f32, outer: f32) -> f32 {
  return 1.0 - smoothstep(inner, outer, abs(lineT - centre));
}

// The row whose fragment centre is at fragY: the quotient of its lab uv y
// and the line the tape plays there (a paused tape one field's lines).
fn prepLinePlace(fragY: f32) -> vec2f {
  let L = params.lines;
  let q = vhsDivide(fragY, params.resolution.y);
  let uvY = 1.0 - q;
  var line = floor(uvY * L);
  if (params.pause > 0.5) { line = floor(line * 0.5) * 2.0; }
  return vec2f(q, line);
}

// The position of the line played, after the vertical roll.
fn prepLineT(played: f32) -> f32 {
  return fract(vhsDivide(played + 0.5, params.lines) + params.roll);
}

// The played line `played`: (sideways shift, line position, disturbance).
fn prepLine(played: f32) -> vec3f {
  let L = params.lines;
  let frameI = vhsFrameIndex(params.frameIndex);
  let lineT = prepLineT(played);
  let line = floor(lineT * L);
  let li = i32(line);

  let j = (hashi(li, i32(frameI), 1u, 0u) - 0.5) * params.jitter * 0.006 * (1.0 + params.pause * 1.4);
  let w = sin(lineT * 6.2831853 * 1.7 + params.loopWow) * params.wow * 0.004 +
          sin(lineT * 6.2831853 * 0.6 - params.loopWobble) * params.wow * 0.003;
  let bd = (lineT - params.loopBand) * 22.0;
  let band = exp(-(bd * bd));
  let tj = band * params.track * ((hashi(li, i32(frameI), 2u, 0u) - 0.5) * 0.12 + 0.05 * sin(line * 0.8 + params.loopTrack));
  var hsMask = 0.0;
  if (params.head > 0.001) { hsMask = 1.0 - smoothstep(params.head * 0.7, params.head * 1.2, lineT); }
  let hsOff = hsMask * (0.01 + 0.06 * hashi(li, i32(frameI), 3u, 0u));
  let fb = smoothstep(0.92, 1.0, lineT);
  let flagOff = params.flag * pow(fb, 2.2) * (0.014 + 0.006 * sin(params.loopWobble));
  var disturb = clamp(band * params.track * 2.5 + hsMask * 0.55, 0.0, 1.0);
  var dx = j + w + tj + hsOff + flagOff;

  if (params.bars.z > 0.001) {
    let bm = max(bandMask(lineT, params.bars.x, 0.028, 0.05), bandMask(lineT, params.bars.y, 0.028, 0.05)) * params.bars.z;
    dx += bm * ((hashi(li, i32(frameI), 4u, 0u) - 0.5) * 0.1 + 0.02);
    disturb = clamp(disturb + bm, 0.0, 1.0);
  }
  if (params.xband.z > 0.001) {
    let xm = bandMask(lineT, params.xband.x, params.xband.y * 0.6, params.xband.y) * params.xband.z;
    dx += xm * ((hashi(li, i32(frameI), 5u, 0u) - 0.5) * 0.11 + 0.01);
    disturb = clamp(disturb + xm, 0.0, 1.0);
  }
  if (params.wrinkle.y > 0.001) {
    let wm = bandMask(lineT, params.wrinkle.x, 0.006, 0.015) * params.wrinkle.y;
    dx += wm * (hashi(li, i32(frameI), 6u, 0u) - 0.3) * 0.13;
    disturb = clamp(disturb + wm * 0.9, 0.0, 1.0);
  }

  return vec3f(dx, lineT, disturb);
}
