// Memory pass, one fragment per processing pixel: inks this frame's motion
// (against the fine, medium and broad anchors, the camera shake taken out)
// into the memory read from the other history picture, which it first ages:
// feedback zoom and spin, colour travel, decay, echo pulses. Stored as whole
// bytes, alpha 1.
//
// Every texture read goes through one sampling call site in a loop whose
// count the compiler cannot see, so the pinned arithmetic is compiled once.
// The frame and the anchors are read as storage textures, every read
// clamped inside them.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "fx/kinetic_trace/traceCommon.wgsl"
//! import "fx/kinetic_trace/traceBytes.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "fx/kinetic_trace/traceHue.wgsl"
//! import "fx/kinetic_trace/traceEffectParams.wgsl"

@group(0) @binding(0) var<uniform> params: EffectParams;
@group(0) @binding(1) var current_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(2) var fine_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(3) var medium_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(4) var broad_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(5) var history_tex: texture_2d<f32>;
@group(0) @binding(6) var<storage, read> state: TraceState;
@group(0) @binding(7) var quiet_tex: texture_2d<f32>;

// 0 current, 1 fine, 2 medium, 3 broad, 4 history.
fn texelOf(which: u32, p: vec2i) -> vec4f {
  let c = clamp(p, vec2i(0), vec2i(textureDimensions(current_tex)) - 1);
  var v: vec4f;
  switch which {
    case 0u: { v = textureLoad(current_tex, c); }
    case 1u: { v = textureLoad(fine_tex, c); }
    case 2u: { v = textureLoad(medium_tex, c); }
    case 3u: { v = textureLoad(broad_tex, c); }
    default: { v = textureLoad(history_tex, c, 0); }
  }
  return byteTexel4(v);
}

// The trace sample at a shader uv (y up), its four texels through one load
// site. The contour reads the gate's screen derivatives, so it runs every
// blend.
fn sampleOf(which: u32, uv: vec2f) -> vec4f {
  let size = vec2f(textureDimensions(current_tex));
  let p = lattice2(vec2f(uv.x, 1.0 - uv.y) * size - 0.5);
  let base = floor(p);
  let w = p - base;
  let b = vec2i(base);
  var t: array<vec4f, 4>;
  for (var i = 0u; i < opaque_count(4u); i = i + 1u) { t[i] = texelOf(which, b + vec2i(i32(i & 1u), i32(i >> 1u))); }
  return lerpFused2d(t[0], t[1], t[2], t[3], w, i32(round(params.modes.x)) != 4);
}

fn texel() -> vec2f {
  return params.texel.xy;
}

fn held(q: vec2f, margin: f32) -> vec2f {
  return clamp(q, margin * texel(), 1.0 - margin * texel());
}

fn lum(c: vec4f) -> f32 {
  return luminanceFused(c.rgb);
}

// Per anchor (fine, medium, broad) the colour difference of current and the
// anchor at q, the anchor read with the shake; x the largest weighted one.
// Current is read once per margin (fine holds 1 texel from the edges, the
// others 2), and once only where both margins hold q to the same point.
fn motionDifference(q: vec2f) -> vec4f {
  let shake = state.signal.yz;
  var points = array<vec2f, 5>(held(q, 1.0), held(q, 2.0), held(q + shake, 1.0), held(q + shake, 2.0),
                               held(q + shake, 2.0));
  var reads: array<vec4f, 5>;
  for (var i = 0u; i < opaque_count(5u); i = i + 1u) {
    if (i == 1u && all(points[1] == points[0])) {
      reads[1] = reads[0];
      continue;
    }
    reads[i] = sampleOf(select(i - 1u, 0u, i < 2u), points[i]);
  }
  var out = vec4f(0.0);
  for (var a = 0u; a < opaque_count(3u); a = a + 1u) {
    let d = abs(reads[select(1u, 0u, a == 0u)] - reads[a + 2u]).rgb;
    // Its luminance, then its squared length (summed from z), through one
    // call site.
    var sums = vec2f(0.0);
    for (var j = 0u; j < opaque_count(2u); j = j + 1u) {
      sums[j] = fusedDot3(select(d.zyx, d, j == 0u), select(d.zyx, TRACE_LUMA, j == 0u));
    }
    let spread = opq(0.82 * 0.5773502692) * correctedRoot(sums.y);
    let diff = max(sums.x, spread);
    var weight = params.memory.z;
    if (a == 1u) { weight = params.memory.w; }
    if (a == 2u) { weight = params.motion.x; }
    out[a + 1u] = diff;
    out.x = max(out.x, diff * weight);
  }
  return out;
}

fn th() -> f32 {
  return state.signal.x;
}

fn softness() -> f32 {
  return traceSoftness(th());
}

fn gate(d: f32) -> f32 {
  return traceGate(d, th());
}

@diagnostic(off, derivative_uniformity)
@fragment
fn fs_effect(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let tx = texel();
  let mode = i32(round(params.modes.x));
  let memoryCode = i32(round(params.modes.y));
  let style = i32(round(params.modes.z));
  // A quiet tile stores black (the quiet pass says which).
  if (textureLoad(quiet_tex, vec2i(wholeToU32x2(floor(pos.xy))) / 16, 0).r > 0.5) { return vec4f(0.0, 0.0, 0.0, 1.0); }
  let uv = vec2f(pos.x * tx.x, 1.0 - pos.y * tx.y);
  var motionUv = uv;
  if (mode == 5) {
    let cell = max(params.motion.w * tx, tx);
    motionUv = (floor(uv / cell) + 0.5) * cell;
  }
  motionUv = held(motionUv, 2.0);
  let shake = state.signal.yz;

  // The memory's still and moved reads (feedback), then current, the four
  // gradient reads and the medium anchor.
  let centred = vec2f(pos.x * tx.x - 0.5, 0.5 - pos.y * tx.y);
  let sc = params.curve.xy;
  let rotated = vec2f(sc.y * centred.x + sc.x * centred.y, -sc.x * centred.x + sc.y * centred.y);
  let fuv = rotated * params.curve.z + 0.5;
  let inside = select(0.0, 1.0, all(fuv >= vec2f(0.0)) && all(fuv <= vec2f(1.0)));
  var reads: array<vec4f, 8>;
  for (var r = 0u; r < opaque_count(8u); r = r + 1u) {
    let i = (r + 6u) % 8u;
    var offset = vec2f(0.0);
    var which = 0u;
    switch i {
      case 1u: { offset = vec2f(2.0 * tx.x, 0.0); }
      case 2u: { offset = vec2f(-2.0 * tx.x, 0.0); }
      case 3u: { offset = vec2f(0.0, 2.0 * tx.y); }
      case 4u: { offset = vec2f(0.0, -2.0 * tx.y); }
      case 5u: { offset = shake; which = 2u; }
      default: {}
    }
    var at = select(held(motionUv + offset, 2.0), motionUv, i == 0u);
    if (i == 6u) { at = uv; which = 4u; }
    if (i == 7u) { at = clamp(fuv, vec2f(0.0), vec2f(1.0)); which = 4u; }
    reads[i] = sampleOf(which, at);
  }
  let current = reads[0];
  var lums: array<f32, 6>;
  for (var i = 0u; i < opaque_count(6u); i = i + 1u) { lums[i] = lum(reads[i]); }
  let lumCurrent = lums[0];
  let gx = lums[1] - lums[2];
  let gy = lums[3] - lums[4];
  let prev = lums[5];
  let temporal = lumCurrent - prev;
  let grad = vec2f(gx, gy);

  // The flow (its quotient over the gradient's squared length), its length,
  // then the direction: the flow over its length, or where the flow is too
  // short the offset gradient over its own. One call site each for the
  // squared length, the root and the quotient.
  let g = grad + 0.0001;
  var flow = vec2f(0.0);
  var flowLength = 0.0;
  var direction = vec2f(0.0);
  for (var k = 0u; k < opaque_count(3u); k = k + 1u) {
    let w = select(select(grad, flow, k == 1u), g, k == 2u);
    let square = exact_fma(w.x, w.x, w.y * w.y);
    var length = 0.0;
    if (k != 0u) { length = correctedRoot(square); }
    if (k == 1u) {
      flowLength = length;
      continue;
    }
    let moving = flowLength > 0.0001;
    var n = -temporal * grad;
    var d = square + 0.0025;
    if (k == 2u) {
      n = select(g, flow, moving);
      d = select(length, flowLength, moving);
    }
    let q = exactQuotient2(n, vec2f(d));
    if (k == 0u) { flow = q; } else { direction = q; }
  }
  let speed = clamp(0.42 * flowLength, 0.0, 1.0);
  var hueDirection = g;
  if (flowLength > 0.0001) { hueDirection = grad * select(1.0, -1.0, temporal > 0.0); }

  // The taps: the centre, four around it at the body radius, and in ribbon
  // mode three behind the motion.
  let radius = 1.0 + 3.5 * params.signal.w;
  let ribbonStep = direction * tx * max(2.0, 0.28 * params.motion.w);
  let taps = select(5u, 8u, mode == 3);
  var centre = vec4f(0.0);
  var expanded = 0.0;
  var ribbon = vec3f(0.0);
  for (var k = 0u; k < opaque_count(taps); k = k + 1u) {
    var q = motionUv;
    switch k {
      case 1u: { q = motionUv + vec2f(radius * tx.x, 0.0); }
      case 2u: { q = motionUv - vec2f(radius * tx.x, 0.0); }
      case 3u: { q = motionUv + vec2f(0.0, radius * tx.y); }
      case 4u: { q = motionUv - vec2f(0.0, radius * tx.y); }
      case 5u, 6u, 7u: { q = motionUv - f32(k - 4u) * ribbonStep; }
      default: {}
    }
    let d = motionDifference(q);
    if (k == 0u) { centre = d; }
    if (k < 5u) { expanded = max(expanded, d.x); } else { ribbon[k - 5u] = d.x; }
  }
  let difference = centre.x + opq(opq(expanded - centre.x) * 0.82) * params.signal.w;

  // Every power and gate of the pass in one loop: the signal of the
  // difference, of the three ribbon taps and of the broad difference, then
  // the source ink's three channels.
  // Only those the look reads: the difference's always, the ribbon taps'
  // in ribbon mode, the broad one in mode 6, the ink's in style 2.
  var ds = array<f32, 5>(difference, ribbon.x, ribbon.y, ribbon.z, centre.w);
  var gates = array<f32, 5>(0.0, 0.0, 0.0, 0.0, 0.0);
  var powers = array<f32, 8>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  var wanted = array<u32, 8>(0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
  var count = 1u;
  if (mode == 3) {
    wanted[1] = 1u;
    wanted[2] = 2u;
    wanted[3] = 3u;
    count = 4u;
  }
  if (mode == 6) {
    wanted[count] = 4u;
    count = count + 1u;
  }
  if (style == 2) {
    wanted[count] = 5u;
    wanted[count + 1u] = 6u;
    wanted[count + 2u] = 7u;
    count = count + 3u;
  }
  for (var j = 0u; j < opaque_count(count); j = j + 1u) {
    let i = wanted[j];
    var base: f32;
    var exponent: f32;
    if (i < 5u) {
      gates[i] = gate(ds[i]);
      base = clamp(opq(ds[i] - th() + softness()) * params.signal.z, 0.0, 1.0);
      exponent = 0.68;
    } else {
      base = max(current[i - 5u], 0.0);
      exponent = 0.82;
    }
    powers[i] = reproduciblePower(base, exponent);
  }
  let g0 = gates[0];
  let gateEdge = abs(dpdx(g0)) + abs(dpdy(g0));

  var signal = powers[0] * gates[0];
  if (mode == 3) {
    signal = max(signal, powers[1] * gates[1] * 0.88);
    signal = max(signal, powers[2] * gates[2] * 0.72);
    signal = max(signal, powers[3] * gates[3] * 0.56);
  }
  signal = clamp(signal * (0.72 + 0.45 * (opq(0.82 + 0.38 * lumCurrent) - 0.72)), 0.0, 1.0);

  // The look's smoothsteps through one call site: the contour's edge, or
  // the entering and leaving of riso.
  var smoothed = vec2f(0.0);
  let smooths = select(select(0u, 1u, mode == 4), 2u, mode == 6);
  for (var k = 0u; k < opaque_count(smooths); k = k + 1u) {
    var e = vec3f(0.025, 0.34, gateEdge);
    if (mode == 6) { e = vec3f(-0.015, 0.08, select(lumCurrent - prev, prev - lumCurrent, k == 1u)); }
    smoothed[k] = smoothUnit(e.x, e.y, e.z);
  }

  var amount = signal;
  if (mode == 1) { amount = signal * (0.22 + 1.28 * speed); }
  if (mode == 3) { amount = 1.0; }
  if (mode == 4) { amount = smoothed.x; }
  if (mode == 7) { amount = (1.0 - g0) * mixUnit(0.22, 0.9, lumCurrent); }
  var ink: vec3f;
  switch style {
    case 0: { ink = vec3f(0.79, 0.88, 0.94) * amount; }
    case 1: { ink = vec3f(1.0, 0.60, 0.32) * amount; }
    case 2: { ink = vec3f(powers[5], powers[6], powers[7]) * amount * 1.24; }
    case 3: { ink = vec3f(0.28, 1.0, 0.46) * amount; }
    case 5: { ink = params.inkColor.rgb * amount; }
    default: { ink = mix3(vec3f(0.12, 0.76, 1.0), vec3f(1.0, 0.12, 0.76), lumCurrent) * amount * 1.12; }
  }

  var fresh = ink;
  if (mode == 2 || mode == 3) {
    let hueColour = directionColour(hueDirection);
    if (mode == 2) { fresh = hueColour * signal * (0.58 + 0.72 * speed); }
    if (mode == 3) { fresh = mix3(ink, hueColour, 0.48) * signal; }
  }
  if (mode == 6) {
    let entering = signal * smoothed.x;
    let leaving = signal * smoothed.y;
    let broad = powers[4] * gates[4] * params.motion.x;
    fresh = 1.0 - (1.0 - vec3f(1.0, 0.10, 0.13) * entering) * (1.0 - vec3f(0.02, 0.68, 0.86) * leaving) *
                      (1.0 - vec3f(1.0, 0.72, 0.05) * broad * 0.42);
  }
  if (th() > 0.9) { fresh = vec3f(0.0); }
  if (memoryCode == 1) {
    let gap = max(2.0, params.motion.z);
    let f = params.motion.y;
    if (f - gap * floor(f / gap) >= 1.0) { fresh = vec3f(0.0); }
  }

  // The memory, aged: still and moved reads mixed by the feedback amount.
  let still = reads[6].rgb * params.texel.z;
  let moved = reads[7].rgb * params.texel.z * inside;
  var h = still + (moved - still) * params.feedback.y;
  let travel = clamp(1.8 * params.feedback.x * params.memory.y, 0.0, 0.16);
  h = h + (h.brg - h) * travel;
  if (memoryCode != 2) { h = h * params.curve.w; }

  var v: vec3f;
  if (mode == 2) {
    v = max(h + (fresh - h) * clamp(max(fresh.r, max(fresh.g, fresh.b)), 0.0, 1.0), 0.82 * fresh);
  } else if (mode == 6) {
    v = max(h, fresh);
  } else {
    v = 1.0 - (1.0 - h) * (1.0 - fresh);
  }
  return vec4f(storedByte(v.r), storedByte(v.g), storedByte(v.b), 1.0);
}
