// VHS signal: the tape itself in YIQ. Soft luma with a sharpening halo and
// its trailing echo, chroma smeared right and delayed, rainbow cross colour,
// chroma and tape noise worse in the darks and in disturbed lines, sparkles,
// snow, dropouts, ghosting and the capture card's blanking; or the stop and
// snow screens. Reads the luma and chroma taps of the output row's prep row
// (vhsLumaTaps, vhsChromaTaps).

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/vhs/vhsShared.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> params: VhsParams;
@group(0) @binding(1) var luma_taps: texture_storage_2d<rgba32float, read>;
@group(0) @binding(2) var chroma_taps: texture_storage_2d<rg32float, read>;
@group(0) @binding(3) var lines_tex: texture_storage_2d<rgba32float, read>;

// The chroma band noise of sites 7 and 8 at p7 and p8, from the lines
// table's band rows when they hold p7's cell (and p8's is the cell 13
// above), else worked out in place. p7.x and p8.x lie from 0 to below 2^23,
// p7.y and p8.y are >= 0.
fn bandNoise(p7: vec2f, p8: vec2f, column: i32, frameI: u32) -> vec2f {
  let iy = wholeToI32Saturating(floor(p7.y));
  let iy8 = wholeToI32Saturating(floor(p8.y));
  let r = iy - vhsBandBase(frameI);
  var held = false;
  var top = vec4f(0.0);
  if (r >= 0 && r < VHS_BAND_ROWS - 1 && iy8 == iy + 13) {
    top = textureLoad(lines_tex, vec2i(column, VHS_BAND_FIRST + r));
    held = top.z == f32(iy & 0xffff) && top.w == f32(iy >> 16);
  }
  var bottom = vec4f(0.0);
  if (held) {
    bottom = textureLoad(lines_tex, vec2i(column, VHS_BAND_FIRST + r + 1));
  } else {
    // The four pairs at one call site, in a loop the compiler cannot unroll:
    // the cells are rarely worked out here, so the program stays small.
    for (var k = 0u; k < opaque_count(4u); k++) {
      let q = k & 1u;
      let v = vnoiseTopNear(select(p7.x, p8.x, q == 1u), select(iy, iy8, q == 1u) + i32(k >> 1u), 7u + q, frameI);
      if (k < 2u) { top[q] = v; } else { bottom[q] = v; }
    }
  }
  return vec2f(vnoiseAlongY(top.x, bottom.x, p7.y), vnoiseAlongY(top.y, bottom.y, p8.y));
}

@fragment
fn fs_signal(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let L = params.lines;
  // The frame index is whole and >= 0, or NaN or +infinity for a huge loop.
  let frameI = vhsFrameIndex(params.frameIndex);
  let vpx = params.refPixel;
  let invVpx = 1.0 / vpx;
  let row = vhsRowAt(lines_tex, frag.y);
  let uv = vhsLabUv(vhsColumnUvX(lines_tex, frag.x), row);
  let refX = floor(frag.x) * invVpx;
  let refY = (params.resolution.y - 1.0 - floor(frag.y)) * invVpx;

  if (params.flatMode > 1.5) {
    let px = i32(floor(refX * 0.5));
    let py = i32(floor(refY * 0.5));
    let h1 = hashi(px, py, 19u, frameI);
    let h2 = hashi(px, py, 20u, frameI);
    var sY = mix(h1, h2, 0.4) * 0.88 + 0.06;
    let bd = (fract(uv.y * 0.9 + params.loopSnow) - 0.5) * 3.0;
    sY -= exp(-(bd * bd)) * 0.22;
    return vec4f(sY, sY, sY, 1.0);
  }
  if (params.flatMode > 0.5) {
    let d = (hashi(i32(floor(refX)), i32(floor(refY)), 18u, frameI) - 0.5) * 0.04;
    return vec4f(0.02 + d, 0.09 + d, 0.78 + d, 1.0);
  }

  // uv lies in [0, 1] (the lines table's lab uv), so the line and the
  // sparkle cell are whole numbers below 2^23; so is the fragment's column.
  let line = floor(uv.y * L);
  let li = i32(wholeToU32(line));
  let column = i32(wholeToU32(floor(frag.x)));
  // The output row's prep row: the row of the tap targets.
  let at = vec2i(column, vhsPrepRow(row));
  let luma = textureLoad(luma_taps, at);
  let disturb = luma.w;
  var Y = luma.x;
  var iq = textureLoad(chroma_taps, at).xy;

  let hf = luma.y;
  let phase = uv.x * 440.0 * 2.1 - line * 1.9 + params.loopCrawl;
  iq += params.rainbow * hf * vec2f(cos(phase), sin(phase)) * 0.4;

  let cnAmp = params.cnoise * (0.1 + 0.3 * (1.0 - Y)) * (1.0 + disturb * 2.0);
  let bandY = uv.y * L / 26.0 + f32(frameI) * 3.1;
  let fineY = uv.y * L * 0.9;
  let band = bandNoise(vec2f(uv.x * 0.7, bandY), vec2f(uv.x * 0.7 + 41.0, bandY + 13.0), column, frameI);
  iq.x += (band.x - 0.5) * cnAmp * 1.1;
  iq.y += (band.y - 0.5) * cnAmp * 1.1;
  iq.x += (vnoise(vec2f(uv.x * 440.0 / 14.0, fineY + f32(frameI) * 31.7), 9u, frameI) - 0.5) * cnAmp * 0.9;
  iq.y += (vnoise(vec2f(uv.x * 440.0 / 12.0 + 77.0, fineY + f32(frameI) * 17.3), 10u, frameI) - 0.5) * cnAmp * 0.9;

  let nAmp = params.noise + disturb * 1.2;
  // vnoise on the whole row `line`: its weight along y is +0 and the top
  // pair's value is never -0 (the hashes are >= +0), so the fused step along
  // y would return that value unchanged and the bottom pair is not needed.
  let ln = vnoiseTop(uv.x * 440.0 / 9.0 + f32(frameI) * 13.7, li, 11u, frameI);
  Y += (ln - 0.5) * nAmp * 0.3 * (0.45 + 0.55 * (1.0 - Y));
  if (nAmp > 0.001) {
    let cell = uv.x * 440.0 / 5.0;
    let sp = hashi(i32(wholeToU32(floor(cell))), li, 12u, frameI);
    Y += step(1.0 - nAmp * 0.012, sp) * 0.45 * (1.0 - smoothstep(0.5, 1.0, fract(cell)));
  }
  // refX and refY lie from 0 to 440 times the picture's longer side over its
  // width; with textures at most 16384 texels a side, refY stays below 2^23.
  let sn = hashi(i32(wholeToU32(floor(refX))), i32(wholeToU32(floor(refY))), 13u, frameI);
  Y += (sn - 0.5) * (params.snow + disturb * 0.5) * 0.8;

  for (var k = 0; k < 2; k++) {
    if (hashi(li + 57 * k, i32(frameI), 14u, 0u) < params.drop * 0.12) {
      let x0 = hashi(li + 13 * k, i32(frameI), 15u, 0u);
      let s = hashi(li + 7 * k, i32(frameI), 16u, 0u);
      let len = s * s * 0.22 + 0.015;
      let d = (uv.x - x0) / len;
      if (d > 0.0 && d < 1.0) {
        let m = smoothstep(0.0, 0.12, d) * (1.0 - smoothstep(0.55, 1.0, d));
        Y = mix(Y, 1.05, m * 0.92);
        iq *= 1.0 - m;
      }
    }
  }
  if (params.ghost > 0.001) {
    let yg = luma.z;
    Y = mix(Y, max(Y, yg * 0.9), params.ghost * 0.4);
  }
  var col = clamp(fromYiq(vec3f(Y, iq)), vec3f(0.0), vec3f(1.2));
  if (params.blank > 0.01) {
    let b = params.blank;
    col *= smoothstep(0.011 * b, 0.015 * b, uv.x) * smoothstep(0.005 * b, 0.008 * b, 1.0 - uv.x) *
           smoothstep(0.003 * b, 0.006 * b, 1.0 - uv.y);
  }
  return vec4f(col, 1.0);
}
