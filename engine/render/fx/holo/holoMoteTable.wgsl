// Holo motes, one table texel per mote (index = row * HOLO_TABLE_WIDTH +
// column), computed from its index, the loop phase and the parameters alone.
// A jittered lattice gathered into scan rows, gated by the picture's
// brightness, pushed in depth by the deep analysis, swayed and orbited as a
// camera. The draw (holoParticles.wgsl) reads a mote's row per vertex.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/holo/holoShared.wgsl"
//! import "fx/holo/holoSample.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> params: HoloParams;
// Four storage textures, the most a stage takes: the source and both
// analyses, read four texels at a time, and the jitter; the seeds' last
// texel and the row's hashes, one texel a mote, stay sampled.
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var analysis_fine: texture_storage_2d<rgba16float, read>;
@group(0) @binding(3) var analysis_deep: texture_storage_2d<rgba16float, read>;
@group(0) @binding(4) var holo_sampler: sampler;
@group(0) @binding(5) var<uniform> moves: MovesParams;
@group(0) @binding(6) var mote_jitter: texture_storage_2d<rgba32float, read>;  // holoMoteSeeds.wgsl
@group(0) @binding(7) var mote_rest: texture_2d<f32>;
@group(0) @binding(8) var row_hashes: texture_2d<f32>;  // holoRowHashes.wgsl

// A mote's row: its centre in clip space, size and dash length (at least
// 1; 0 for a mote that adds nothing), and its colour and curl.
struct MoteRow {
  @location(0) place: vec4f,
  @location(1) colour: vec4f,
}

// A rate in radians per second rounded to whole cycles per loop.
fn loopAngle(rate: f32) -> f32 {
  return 6.28318530718 * params.output.z * max(1.0, round(rate * params.palShadow.w * 0.15915494309));
}

// A mote's alpha: its lit part (gate, row visibility, segment) where its
// fill roll passes, its ambient light and bokeh, and its twinkle.
fn moteAlpha(lit: f32, g: f32, vis: f32, focusWeight: f32, h1: f32, h2: f32, h3: f32) -> f32 {
  var a = lit * select(0.0, 1.0, mix(0.08, params.style.w, g) >= h2);
  if (h3 <= 0.35) { a = a + params.dust.x * vis * focusWeight * (0.4 + 0.6 * h3); }
  let bokeh = select(0.0, 1.0, h1 >= 0.985);
  a = a + params.dust.x * bokeh * 0.6 * focusWeight * vis;
  return a * (1.0 - params.motion.z * 0.5 * (0.5 + 0.5 * sin(loopAngle(2.0 + h1 * 3.0) + h2 * 40.0)));
}

@fragment
fn fs_mote_table(@builtin(position) frag: vec4f) -> MoteRow {
  let id = holoMoteId(frag);
  var out = MoteRow(vec4f(0.0), vec4f(0.0));
  let count = holoMoteCount(params.pan.w);
  if (id >= count) { return out; }
  let W = params.output.x;
  let H = params.output.y;
  let phase = params.output.z;
  let loopSeconds = params.palShadow.w;

  // Lattice, per-mote and per-row randoms in one loop, so that the hash is
  // compiled once: the seed, five hashes of it (read from the seeds table
  // where it is marked), then the row's random and its jump (read from the
  // row table where it holds this tick's), and its segment's random.
  let cols = max(1.0, ceil(sqrt(f32(count) * 1.6)));
  let rows = max(1.0, ceil(f32(count) / cols));
  let colsU = wholeToU32(cols);
  let rowCount = max(1.0, params.tone.y);
  let tickAddend = holoTickAddend(phase, loopSeconds);
  let f = HOLO_SEED_FACTOR;
  let e = HOLO_SEED_ADDEND;
  let rf = HOLO_ROW_FACTOR;
  // Hash i's factor and addend: lanes of two vectors and a last value,
  // picked by compares (no array indexed at run time).
  let factorLo = vec4f(f[0], f[1], f[2], f[3]);
  let factorHi = vec4f(f[4], f[5], rf[0], rf[1]);
  let addendLo = vec4f(e[0], e[1], e[2], e[3]);
  let addendHi = vec4f(e[4], e[5], HOLO_ROW_ADDEND, tickAddend);
  let at = vec2i(wholeToU32x2(floor(frag.xy)));
  let jitter = textureLoad(mote_jitter, at);
  let rest = textureLoad(mote_rest, at, 0);
  let seeded = rest.y == 1.0;
  // Hashes 0 .. 3, 4 .. 7 and 8, written by compares (no array indexed at
  // run time).
  var hvLo = vec4f(0.0, jitter.x, jitter.y, jitter.z);
  var hvHi = vec4f(jitter.w, rest.x, 0.0, 0.0);
  var hvLast = 0.0;
  var seed = (f32(id) + 0.5) * 0.754877666;
  var sourceUv = vec2f(0.0);
  var rowId = 0.0;
  var rowOffset = 0.0;
  var y = 0.0;
  var sampledUv = vec2f(0.0);
  var c = vec4f(0.0);
  var focusWeight = 0.0;
  var g = 0.0;
  var vis = 0.0;
  var luminosity = 0.0;
  var unlit = false;
  var rowKept = false;
  for (var i = select(0u, 6u, seeded); i < opaque_count(9u); i = i + 1u) {
    let lane = i & 3u;
    var add = select(select(addendLo[lane], addendHi[lane], i >= 4u), 0.0, i >= 8u);
    if (i == 6u) {
      sourceUv = holoDivide2(vec2f(f32(id % colsU) + hvLo.y, f32(id / colsU) + hvLo.z), vec2f(cols, rows));
      rowId = floor(sourceUv.y * rowCount);
      if (rowId >= 0.0 && rowId < f32(textureDimensions(row_hashes).x)) {
        let kept = textureLoad(row_hashes, vec2u(wholeToU32(rowId), 0u), 0);
        rowKept = kept.w == 1.0 && kept.z == tickAddend;
        hvHi.z = kept.x;
        hvHi.w = kept.y;
      }
    }
    if (i >= 6u) { seed = rowId; }  // the row's hashes are of its row
    if (i == 7u) {
      // Scan row, camera sampling, the gate and the row's visibility.
      y = holoDivide((hvLo.w - 0.5) * params.row.y + rowId + 0.5, rowCount);
      let pointUv = vec2f(sourceUv.x, y);
      sampledUv = holoDivide2(pointUv - 0.5, vec2f(max(params.focus.z, 0.01))) + 0.5 + params.pan.xy;
      c = holoSampleSome(src, sampledUv, 0u, 4u);
      luminosity = pow(max(holoLuma(c.rgb) * c.a, 0.0), params.tone.x);
      focusWeight = 1.0 - smoothstep(params.focus.x - params.focus.y, params.focus.x,
                                     length((pointUv - 0.5) * vec2f(params.pan.z, 1.0)));
      g = smoothstep(params.core.z, params.core.z + params.core.w, luminosity);
      g = mix(g, g * g, 0.65);
      g = g * mix(1.0, focusWeight, params.finish.w);
      let clumping = 0.5 + 0.5 * sin(pointUv.x * 9.0 + loopAngle(0.13)) * sin(pointUv.y * 7.0 - loopAngle(0.11));
      g = g * mix(1.0, 0.30 + 0.70 * clumping, params.dust.y);
      let rowRandom = hvHi.z;
      vis = mix(1.0, 0.30 + 0.70 * rowRandom, params.tone.z);
      vis = vis * (1.0 - params.row.z * 0.5 * (0.5 + 0.5 * sin(loopAngle(1.0 + rowRandom * 2.0) + rowRandom * 40.0)));
      // An unlit mote (g 0) has only its ambient light: where that is 0
      // too, its alpha is 0 whatever its segment, and it is left out before
      // the row jump, the segment and the analysis reads.
      unlit = g == 0.0 && moteAlpha(g * vis, g, vis, focusWeight, hvLo.w, hvHi.x, hvHi.y) == 0.0;
      if (unlit) { break; }
    }
    if (i == 8u) {
      rowOffset = (hvHi.w - 0.5) * params.row.x + sin(loopAngle(0.6) + rowId * 0.71) * params.tone.w;
      add = floor((sourceUv.x + rowOffset) * params.row.w) * 0.917;
    }
    let factor = select(select(factorLo[lane], factorHi[lane], i >= 4u), 13.71, i >= 8u);
    if (!(rowKept && i <= 7u)) {
      let h = holoSeedHash(&seed, i, factor, add);
      let pick = vec4u(lane) == vec4u(0u, 1u, 2u, 3u);
      hvLo = select(hvLo, vec4f(h), pick & vec4<bool>(i < 4u));
      hvHi = select(hvHi, vec4f(h), pick & vec4<bool>(i >= 4u && i < 8u));
      if (i == 8u) { hvLast = h; }
    }
  }
  if (unlit) { return out; }
  let h1 = hvLo.w;
  let h2 = hvHi.x;
  let h3 = hvHi.y;

  let pointUv = vec2f(sourceUv.x, y);
  let gradient = holoSampleSome(analysis_fine, sampledUv, 1u, 1u).g;
  let depthLuma = holoSampleSome(analysis_deep, sampledUv, 0u, 1u).r;

  let segmentRandom = hvLast;
  let segmentGate = mix(1.0, smoothstep(0.30, 0.62, segmentRandom), params.style.x);

  // Alpha. A mote that adds no light is left out (the scene's colour is
  // all that is read of it).
  let a = moteAlpha(g * vis * segmentGate, g, vis, focusWeight, h1, h2, h3);
  let bokeh = select(0.0, 1.0, h1 >= 0.985);
  if (a == 0.0) { return out; }

  // Offsets.
  let drift = vec2f(sin(loopAngle(0.6 * (0.6 + h1)) + h2 * 6.2831),
                    0.25 * cos(loopAngle(0.6 * (0.5 + h2)) + h3 * 6.2831)) * params.dust.w;
  let edgeWeight = clamp(gradient * 6.0, 0.0, 1.0);
  var scatter = vec2f(h1 - 0.5, h2 - 0.5) * 2.0 * params.spatial.x * (0.25 + edgeWeight);
  scatter.y = scatter.y * 0.25;
  let unformed = 1.0 - params.output.w;
  let fling = vec2f(h1 - 0.5, h2 - 0.5) * (unformed * unformed) * 1.6;
  var audioSize = 1.0;
  var audioShift = vec2f(0.0);
  if (moves.head.y > 0.001) {
    let features = movesFeatures(c.rgb, edgeWeight);
    // The size and the shift in one walk, so that the field is compiled once.
    let walk = movesOffsetAndSizes(moves, features, pointUv, max(4.0, params.core.x * 3.0), vec2f(W, H), vec2f(0.625));
    audioSize = walk.tone.x * 1.6;
    audioShift = holoDivide2(walk.offset, vec2f(W, H));
  }
  let uv = vec2f(sourceUv.x + rowOffset, y) + drift + scatter + fling + audioShift;

  // Depth and camera.
  let plane = vec2f(uv.x - 0.5, 0.5 - uv.y) * params.source.zw;
  let d = (depthLuma - 0.45) * params.spatial.y + (h3 - 0.5) * params.spatial.w;
  var swayOsc = 0.0;
  if (params.motion.y > 0.0) { swayOsc = sin(loopAngle(params.motion.y)); }
  let angle = params.motion.x * swayOsc + params.alpha.z;
  let ca = cos(angle);
  let sa = sin(angle);
  let rx = plane.x * ca + d * sa;
  let rd = -plane.x * sa + d * ca;
  let perspective = 1.35 / (1.35 + rd);
  let centre = vec2f(rx, plane.y) * perspective;
  let shade = clamp(1.1 - rd * params.spatial.z, 0.25, 1.35);

  // The refresh sweep and sparks.
  let sweepSpeed = params.sweep.y;
  let cycles = max(1.0, round(sweepSpeed / 1.4 * loopSeconds));
  var position = 0.0;
  if (sweepSpeed > 0.0) { position = fract(phase * cycles); }
  let sweepY = 1.0 - position * 1.4;
  let lag = (pointUv.y - sweepY) * 26.0;
  let band = params.sweep.x * exp(-(lag * lag));
  let s = select(0.0, g, h1 >= 1.0 - 0.004 * params.motion.w);

  // Dash and size.
  let dashLength = (1.0 + params.style.y * (0.5 + 2.5 * (h3 * h3)) * (0.6 + 0.4 * segmentRandom)) *
                   (1.0 + edgeWeight * params.style.z);
  let curl = (h2 - 0.5) * edgeWeight * params.style.z * 0.35;
  let ps = params.hdr.y;
  var size = params.core.x * (0.45 + 2.0 * (h1 * h1)) * (0.55 + 1.15 * luminosity) * (1.0 + 1.2 * s) * perspective *
             (1.0 + 5.0 * bokeh) * clamp(sqrt(max(audioSize, 0.0)), 0.3, 1.8);
  size = clamp(size * dashLength, ps, 18.0 * ps);

  // Colour.
  var col = mix(params.palShadow.rgb, params.palMid.rgb, smoothstep(0.05, 0.55, luminosity));
  col = mix(col, params.palHigh.rgb, smoothstep(0.70, 1.0, luminosity));
  col = col * (0.9 + 0.2 * h3);
  let energy = (0.30 + 0.70 * luminosity) * params.core.y * shade * (1.0 + 1.2 * s + 2.5 * band);
  col = col * energy * a / sqrt(max(dashLength, 1.0)) * audioSize;

  let dashLen = max(dashLength, 1.0);
  out.place = vec4f(centre, size, dashLen);
  out.colour = vec4f(col, curl * dashLen);
  return out;
}
