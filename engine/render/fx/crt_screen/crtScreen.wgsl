// CRT screen: the picture as if rephotographed off an old monitor. A barrel
// bulge fitted so the corners stay inside the source, a radial red and blue
// scale, an edge blur, the tube's highlight bleed, a Linear Burn against a
// light field fitted to a reference room (with a reflected window), a flat
// black lift, the mesh and subpixel triads, dust and scratches on the glass
// and a corner falloff, all on display values; an optional Powered On drift
// rolls a band, moves the room sheen and dips the frame now and then.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/signalLook.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "fx/crt_screen/crtParams.wgsl"

@group(0) @binding(1) var<uniform> moves: MovesParams;

// The glass grime of every output pixel, drawn by fs_crtGrime when the
// frame's size or grime changes (1 x 1 and not read without grime). Read
// only at the fragment's own texel, so as a storage texture.
@group(0) @binding(2) var grime_tex: texture_storage_2d<rg32float, read>;
// The source toned (tonedPixel of every source pixel), drawn by fs_crtTone
// every frame before fs_crt reads it many times a pixel.
@group(0) @binding(3) var toned_tex: texture_2d<f32>;
// Gathers the four toned pixels of a bilinear read of one channel at once
// (clamped to the edge, unfiltered).
@group(0) @binding(4) var toned_gather: sampler;
// The room light of every output pixel, drawn by fs_crtRoom when the
// frame's size or room changes (every frame of a Powered On drift, whose
// sheen moves it). Read only at the fragment's own texel.
@group(0) @binding(5) var room_tex: texture_storage_2d<rgba32float, read>;

fn loadPixel(q: vec2f) -> vec4f {
  return textureLoad(toned_tex, vec2i(clamp(q, vec2f(0.0), params.resolution - 1.0)), 0);
}

// Where a bilinear read at pos (pixels) falls: the point between its four
// pixels b to b + 1 (b clamped to -1 up to the last pixel; the gather
// clamps each pixel to the edge, as loadPixel does), half a texel from the
// texel centres where a gather switches to the next four, so rounding in uv
// cannot pick other pixels, and the weights.
struct QuadAt {
  uv: vec2f,
  f: vec2f,
}

fn quadAt(pos: vec2f) -> QuadAt {
  let q = pos - 0.5;
  let b = floor(q);
  return QuadAt((clamp(b, vec2f(-1.0), params.resolution - 1.0) + 1.0) / params.resolution, q - b);
}

// One channel blended from its four gathered pixels (b + (0, 1),
// b + (1, 1), b + (1, 0) and b, in a gather's order): along x, then y.
fn quadMix(t: vec4f, f: vec2f) -> f32 {
  let top = mix(t.w, t.z, f.x);
  let bottom = mix(t.x, t.y, f.x);
  return mix(top, bottom, f.y);
}

// One function per channel: the gather's channel must be a constant.
fn gatherRed(uv: vec2f) -> vec4f {
  return textureGather(0, toned_tex, toned_gather, uv);
}

fn gatherGreen(uv: vec2f) -> vec4f {
  return textureGather(1, toned_tex, toned_gather, uv);
}

fn gatherBlue(uv: vec2f) -> vec4f {
  return textureGather(2, toned_tex, toned_gather, uv);
}

fn gatherAlpha(uv: vec2f) -> vec4f {
  return textureGather(3, toned_tex, toned_gather, uv);
}

fn sampleBilinear(pos: vec2f) -> vec3f {
  let a = quadAt(pos);
  let r = gatherRed(a.uv);
  let g = gatherGreen(a.uv);
  let b = gatherBlue(a.uv);
  return vec3f(quadMix(r, a.f), quadMix(g, a.f), quadMix(b, a.f));
}

fn warpUv(uv: vec2f, curvature: f32, zoomIn0: f32) -> vec2f {
  let d = uv - 0.5;
  let zoomIn = max(zoomIn0, 0.0001);
  if (curvature <= 0.0005) {
    return 0.5 + d / zoomIn;
  }
  let aspect = params.resolution.x / max(params.resolution.y, 1.0);
  let unit = 0.5 * aspect;
  let theta = 0.80 * curvature;
  let t = tan(theta);
  let rn = length(vec2f(d.x * aspect, d.y)) / unit;
  let rc = length(vec2f(unit, 0.5)) / unit;
  let fit = tan(rc * theta) / (t * rc);
  let zoom = max(fit, 1.0) * zoomIn;
  let rw = rn / zoom;
  var mag = theta / t;
  if (rw > 0.0001) {
    mag = tan(rw * theta) / (t * rw);
  }
  return 0.5 + d * mag / zoom;
}

// Offset i, 1 to 6, of the edge-softness and bleed taps round a unit circle
// (0, the centre, is 0). Picked by selects, which fold away where the loops
// unroll.
fn tapOffset(i: u32) -> vec2f {
  var o = vec2f(0.0, 0.0);
  o = select(o, vec2f(1.0, 0.0), i == 1u);
  o = select(o, vec2f(0.5, 0.866), i == 2u);
  o = select(o, vec2f(-0.5, 0.866), i == 3u);
  o = select(o, vec2f(-1.0, 0.0), i == 4u);
  o = select(o, vec2f(-0.5, -0.866), i == 5u);
  return select(o, vec2f(0.5, -0.866), i == 6u);
}

// One edge-softness tap: each channel's bilinear read at its own point
// moved by o, alpha at green's.
fn edgeTap(redAt: vec2f, greenAt: vec2f, blueAt: vec2f, o: vec2f) -> vec4f {
  let red = quadAt(redAt + o);
  let green = quadAt(greenAt + o);
  let blue = quadAt(blueAt + o);
  return vec4f(quadMix(gatherRed(red.uv), red.f), quadMix(gatherGreen(green.uv), green.f),
               quadMix(gatherBlue(blue.uv), blue.f), quadMix(gatherAlpha(green.uv), green.f));
}

fn movesSourceAt(q: vec2f, curvature: f32, zoom: f32) -> vec3f {
  let size = params.resolution;
  let srcUv = warpUv(q / max(size, vec2f(1.0)), curvature, zoom);
  return loadPixel(round(srcUv * size)).rgb;
}

fn movesFeaturesAt(p: vec2f, curvature: f32, zoom: f32) -> vec4f {
  var taps = array<vec2f, 5>(vec2f(0.0), vec2f(-1.0, 0.0), vec2f(1.0, 0.0), vec2f(0.0, -1.0), vec2f(0.0, 1.0));
  var lum = array<f32, 5>(0.0, 0.0, 0.0, 0.0, 0.0);
  var centre = vec3f(0.0);
  var n = 1u;
  if (params.needsEdge > 0.5) {
    n = 1u + u32(params.loops.y);
  }
  for (var i = 0u; i < n; i = i + 1u) {
    let c = movesSourceAt(p + taps[i % 5u], curvature, zoom);
    if (i == 0u) {
      centre = c;
    }
    lum[i % 5u] = signalLuma(c);
  }
  var edge = 0.0;
  if (params.needsEdge > 0.5) {
    edge = clamp(length(vec2f(lum[1] - lum[2], lum[3] - lum[4])) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(decodeDisplay(centre), edge);
}

// v / d with the quotient corrected once, so a whole quotient never lands
// one step low. The remainder's operands (a pixel position, a mesh cell and
// their quotient) are moderate but for absurd cells, which take exact_fma.
fn crtMeshDivide(v: f32, d: f32) -> f32 {
  let q = v / d;
  return q + exact_fma_moderate(-q, d, v) / d;
}

fn gridCoverage(p: vec2f, cell: f32, lineW: f32, column: f32) -> vec2f {
  let fx = fract(column);
  let fy = fract(crtMeshDivide(p.y, cell));
  let dx = min(fx, 1.0 - fx) * cell;
  let dy = min(fy, 1.0 - fy) * cell;
  let halfW = lineW / 2.0;
  let cap = min(lineW, 1.0);
  return vec2f(clamp(halfW - dx + 0.5, 0.0, cap), clamp(halfW - dy + 0.5, 0.0, cap));
}

@fragment
fn fs_crt(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = frag.xy;
  let size = params.resolution;
  let W = size.x;
  let H = size.y;
  let uv = p / size;
  let curvature = clamp(params.curvature, 0.0, 1.0);
  let zoom = clamp(params.zoom, 1.0, 3.0);
  let aberration = clamp(params.aberration, 0.0, 3.0);
  let edgeBlur = clamp(params.edgeBlur, 0.0, 1.0);
  let gridSize = max(params.pixelScale, params.gridSize);
  let gridStrength = clamp(params.gridStrength, 0.0, 1.0);
  let subpixel = clamp(params.subpixel, 0.0, 1.0);
  let tint = clamp(params.tint, 0.0, 1.0);
  let lift = clamp(params.lift, 0.0, 1.0) * 0.30;
  let vignette = clamp(params.vignette, 0.0, 1.0);
  let bloom = clamp(params.bloom, 0.0, 1.0);
  let grime = clamp(params.grime, 0.0, 1.0);

  let movesOn = movesActive(moves);
  var features = vec4f(0.0);
  var movedUv = uv;
  if (movesOn) {
    features = movesFeaturesAt(p, curvature, zoom);
    movedUv = uv + movesOffset(moves, features, uv, max(4.0, 2.0 * gridSize), size) / size;
  }
  let srcUv = warpUv(movedUv, curvature, zoom);
  let aspect = W / max(H, 1.0);
  let radial = clamp(length((uv - 0.5) * vec2f(aspect, 1.0)) / length(vec2f(0.5 * aspect, 0.5)), 0.0, 1.0);

  let ab = aberration * 0.015;
  let d = srcUv - 0.5;
  let redAt = (0.5 + d / (1.0 + ab)) * size;
  let greenAt = srcUv * size;
  let blueAt = (0.5 + d / (1.0 - ab)) * size;

  let blurPx = edgeBlur * pow(smoothstep(0.12, 1.02, radial), 1.6) * H * 0.014;
  // The centre, then the six round it where the blur reaches, in a loop
  // the compiler unrolls. The sum starts from an opaque zero, so its first
  // step still turns a -0 into +0, and the reach is opaque, so no offset's
  // constant merges with the 0.014 in it.
  var sum = vec4f(opq(0.0));
  sum = sum + edgeTap(redAt, greenAt, blueAt, vec2f(0.0));
  if (blurPx > 0.4) {
    let reach = opq(blurPx);
    for (var i = 1u; i <= 6u; i = i + 1u) {
      sum = sum + edgeTap(redAt, greenAt, blueAt, tapOffset(i) * reach);
    }
    sum = sum / 7.0;
  }
  var rgb = sum.rgb;
  let alpha = sum.a;

  if (bloom > 0.001) {
    // The six taps round the centre in a loop the compiler unrolls; each
    // offset's product with H stays opaque, so its constant cannot merge
    // with 0.012.
    var glow = vec3f(0.0);
    for (var i = 1u; i <= 6u; i = i + 1u) {
      let o = tapOffset(i) * H;
      glow = glow + max(sampleBilinear(greenAt + vec2f(opq(o.x), opq(o.y)) * 0.012) - 0.72, vec3f(0.0));
    }
    rgb = min(rgb + glow * bloom * 0.5 / 6.0, vec3f(1.0));
  }

  // The fragment's texel: p is k + 0.5 inside the target.
  let texel = wholeToU32x2(floor(p));
  let burned = clamp(rgb + textureLoad(room_tex, texel).rgb - 1.0, vec3f(0.0), vec3f(1.0)) + lift;
  rgb = mix(rgb, burned, tint);

  if (params.drift > 0.001) {
    let b = abs(uv.y - params.bandY);
    let w = max(0.0, 1.0 - min(b, 1.0 - b) / 0.16);
    rgb = min(rgb + 0.05 * params.drift * w * w, vec3f(1.0));
  }

  if (movesOn) {
    let lum = signalLuma(rgb);
    rgb = clamp(rgb + (movesSizeFactor(moves, features, lum, uv) - lum), vec3f(0.0), vec3f(1.0));
  }

  var column = 0.0;
  if (gridStrength > 0.001 || subpixel > 0.001) {
    column = crtMeshDivide(p.x, gridSize);
  }
  if (gridStrength > 0.001) {
    let lineW = clamp(gridSize * 0.34, 0.55 * params.pixelScale, 2.4 * params.pixelScale);
    let cov = gridCoverage(p, gridSize, lineW, column);
    let a = gridStrength * 0.55;
    let m = 1.0 - a * min(lineW, gridSize) / gridSize;
    rgb = rgb * (1.0 - a * cov.x) * (1.0 - a * cov.y) / max(m * m, 0.05);
  }

  if (subpixel > 0.001) {
    let t = floor(column);
    let triad = t - 3.0 * floor(t / 3.0);
    var lane = vec3f(0.90, 0.91, 1.0);
    if (triad < 0.5) {
      lane = vec3f(1.0, 0.88, 0.91);
    } else if (triad < 1.5) {
      lane = vec3f(0.90, 1.0, 0.90);
    }
    rgb = rgb * mix(vec3f(1.0), lane, subpixel);
  }

  if (grime > 0.001) {
    let g = textureLoad(grime_tex, texel).xy;
    rgb = rgb * g.x + g.y;
  }

  if (params.drift > 0.001) {
    rgb = rgb * clamp(params.flickDip, 0.0, 1.0);
  }

  if (vignette > 0.001) {
    rgb = rgb * (1.0 - vignette * 0.97 * pow(smoothstep(0.26, 1.04, radial), 1.35));
  }

  let display = clamp(rgb, vec3f(0.0), vec3f(1.0));
  var linear = decodeDisplay(display);
  let floorLevel = lift * tint;
  let tone = clamp((relativeLuminance(display) - floorLevel) / max(1.0 - floorLevel, 0.001), 0.0, 1.0);
  linear = linear * mix(1.0, max(params.emissiveGain, 0.0), tone);
  return roundHalf4(vec4f(linear, alpha));
}
