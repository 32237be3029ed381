// Pixel sort resolve pass: every output fragment reads the sort map at its
// document point, takes the toned colour of the pixel that landed there and
// lights it (sorted pixels by the streak gain too). Sound moves can shift
// the read point and tone the colour. Below a pixel scale of 1 it averages
// n x n sub-samples, each a bilinear blend of premultiplied looks unless
// the scale is a whole fraction. A sort map smaller than the document (one
// that could not be made at this size) reads as the identity. The keys pass
// leaves every pixel's tone factor in "tones" (one word longer than the
// document); a frame without it binds a one-word buffer and the factor is
// worked out here.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/pixel_sort/pixelsortShared.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> params: SortParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> sortMap: array<u32>;
@group(0) @binding(3) var<uniform> moves: MovesParams;
@group(0) @binding(4) var<storage, read> tones: array<f32>;
@group(0) @binding(5) var<uniform> tone: vec4f;  // exponent, contrast factor, brightness offset, 0

fn resolveRaw(p: vec2f) -> vec4f {
  let hi = vec2f(params.resolution) - 1.0;
  return textureLoad(src, wholeToU32x2(clamp(round(p), vec2f(0.0), hi)), 0);
}

fn resolveFeatures(p: vec2f) -> vec4f {
  let raw = resolveRaw(p);
  var edge = 0.0;
  if (params.needsEdge > 0.5) {
    let gx = movesLuma(resolveRaw(p - vec2f(1.0, 0.0)).rgb) - movesLuma(resolveRaw(p + vec2f(1.0, 0.0)).rgb);
    let gy = movesLuma(resolveRaw(p - vec2f(0.0, 1.0)).rgb) - movesLuma(resolveRaw(p + vec2f(0.0, 1.0)).rgb);
    edge = clamp(length(vec2f(gx, gy)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(raw.rgb, edge);
}

fn resolveLook(p0: vec2f) -> vec4f {
  let res = max(params.resolution, vec2f(1.0));
  let live = movesActive(moves);
  var p = p0;
  if (live && movesShift(moves)) {
    p = p0 - movesOffset(moves, resolveFeatures(p0), p0 / res, params.resolution.y / 40.0, params.resolution);
  }
  let w = u32(params.resolution.x);
  let h = u32(params.resolution.y);
  let at = wholeToU32x2(clamp(trunc(p), vec2f(0.0), vec2f(params.resolution) - 1.0));
  var word = at.y * w + at.x;
  if (arrayLength(&sortMap) >= w * h) { word = sortMap[word]; }
  let sorted = (word & SORTED_FLAG) != 0u;
  let index = word & INDEX_MASK;
  let c = textureLoad(src, vec2i(i32(index % w), i32(index / w)), 0);
  var k = 0.0;
  if (arrayLength(&tones) > w * h) {
    k = tones[index];
  } else {
    k = sortToneFactor(c, tone);
  }
  let toned = sortToned(c, k);
  var rgb = toned.rgb;
  if (live && toned.a > 0.001) {
    let lum = relativeLuminance(rgb);
    let moved = movesSizeFactor(moves, resolveFeatures(p), lum, p / res);
    rgb = clamp(rgb + (moved - lum), vec3f(0.0), vec3f(1.0));
  }
  let tone = clamp(relativeLuminance(rgb), 0.0, 1.0);
  var gain = mix(1.0, max(params.emissiveGain, 0.0), tone);
  if (sorted) { gain = gain * mix(1.0, max(params.streakGain, 0.0), tone); }
  return vec4f(rgb * gain, toned.a);
}

// The document point under the fragment at `frag`.
fn resolvePoint(frag: vec2f) -> vec2f {
  var point = frag;
  if (any(params.resolution != params.rasterResolution)) {
    point = frag * (params.resolution / max(params.rasterResolution, vec2f(1.0)));
  }
  return point;
}

// At a pixel scale of 1 or more (the node picks this entry then): the look
// added to an opaque 0, as a sub-sample sum starting at 0 is; so a -0 draws
// as +0. No loop, inside which the software GPU masks every branch of the
// look per round.
@fragment
fn fs_pixelsort_whole(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return opq4(vec4f(0.0)) + resolveLook(resolvePoint(fragPos.xy));
}

// When the written scale is not 1 or more (the node picks this entry only
// then).
@fragment
fn fs_pixelsort(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let point = resolvePoint(fragPos.xy);
  let scale = params.pixelScale;
  let ratio = 1.0 / scale;
  let n = u32(min(4.0, ceil(ratio)));
  let aligned = abs(ratio - f32(n)) < 0.0001;
  let taps = select(4u, 1u, aligned);
  var sum = vec4f(0.0);
  var t0 = vec4f(0.0);
  var t1 = vec4f(0.0);
  var t2 = vec4f(0.0);
  // Every look of every sub-sample through one call site.
  for (var j = 0u; j < n * n * taps; j = j + 1u) {
    let k = j / taps;
    let t = j % taps;
    let offset = (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
    let at = point + offset / scale;
    let q = at - 0.5;
    let lo = floor(q);
    let corner = clamp(lo + vec2f(f32(t % 2u), f32(t / 2u)), vec2f(0.0), params.resolution - 1.0) + 0.5;
    let look = resolveLook(select(corner, at, taps == 1u));
    let tap = vec4f(look.rgb * look.a, look.a);
    if (taps == 1u) {
      sum = sum + tap;
    } else if (t == 3u) {
      let f = fract(q);
      sum = sum + mix(mix(t0, t1, f.x), mix(t2, tap, f.x), f.y);
    } else {
      t0 = select(t0, tap, t == 0u);
      t1 = select(t1, tap, t == 1u);
      t2 = select(t2, tap, t == 2u);
    }
  }
  return vec4f(sum.rgb / max(sum.a, 0.000001), sum.a / f32(n * n));
}
