// Ember veil light field: every pixel sums the lights of the 9 x 5 table
// cells around it, each a sideways-stretched halo with a hot core to its
// right, held to display white.

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/lowestBit.wgsl"
//! import "fx/ember_veil/emberLightCounts.wgsl"

struct LightParams {
  frame: vec4f,
  lights0: vec4f,
  lights1: vec4f,
  glowColor: vec4f,
  coreColor: vec4f,
}

@group(0) @binding(0) var<uniform> params: LightParams;
@group(0) @binding(1) var cells_tex: texture_storage_2d<rgba32float, read>;
@group(0) @binding(2) var lit_tex: texture_storage_2d<rg32float, read>;

// The r2 (from the plain steps) past which a light leaves acc as it is.
// With b <= 1 (checked at the call) its term is at most 9.8 exp(-2.4 r2) a
// channel for r2 >= 0.3, below half an ulp of acc's smallest channel
// (exponent e) past r2 = 1 + 0.2889 (24 - e); widened for the plain steps.
// An empty or subnormal acc reaches past 22; an all-NaN or inf acc below 0:
// every light is skipped, and none could have changed it.
fn emberPast(acc: vec3f) -> f32 {
  let bits = min(min(bitcast<u32>(acc.x), bitcast<u32>(acc.y)), bitcast<u32>(acc.z));
  let e = i32(bits >> 23u) - 127;
  return (1.0 + 0.2889 * f32(24 - e)) * 1.002 + 0.01;
}

// The lit bits of row j (the 9 lights from bit 9 j) of words (lo, hi).
fn emberRowBits(lo: u32, hi: u32, j: u32) -> u32 {
  let s = 9u * j;
  if (s < 23u) { return ((lo >> s) | (hi << (23u - s))) & 0x1ffu; }
  return (hi >> (s - 23u)) & 0x1ffu;
}

// How far, in cells, a light of the table lies from its cell's
// brick-offset middle before the sway: half its jitter box (0.375 x 0.14),
// with a margin of 0.01.
const EMBER_REACH_BOX = 0.5 * EMBER_JITTER + 0.01;

// Which of the 9 lights of row j from cell base can be within `past` of pc
// (bit i for the light at column i), for a `past` that the reach test or
// the tests at 22 skip past: none when the row's part of r2 alone is past
// it, else the columns whose lights can lie within reach across. For tame
// windows only (every counting light tame, see emberLightTame): there a
// light's reach test takes the plain steps and its r2's parts are squares,
// never NaN. The row's bound keeps 0.01 cell past the lights' jitter box in
// y, so a row it skips is one the row or reach test skips (the table holds
// no light above the frame, so abs(light.y) is the position); across, it
// keeps 0.02 cell on the positions, and 0.05 cell and 0.2 % cover the plain
// and fused steps' rounding.
fn emberReach(pc: vec2f, cell: f32, base: vec2i, j: u32, past: f32, size2: f32, aspect: f32,
              sway: f32) -> u32 {
  let cy = f32(base.y + i32(j) - 2);
  let near = (cy + (0.5 - EMBER_REACH_BOX.y)) * cell - pc.y;
  let far = pc.y - (cy + (0.5 + EMBER_REACH_BOX.y)) * cell;
  let dyMin = max(max(near, far), 0.0);
  if (dyMin * dyMin / size2 > past) { return 0u; }
  let room = max(past * size2 - dyMin * dyMin, 0.0);
  let across = aspect * sqrt(room) * 1.002 + 0.05 * cell + abs(sway) * EMBER_TAME_SWAY;
  let mid = f32(base.x - 4) + 0.5 + emberRowShift(cy);
  // The columns from first to before last, clamped to the row's 9;
  // floor() + 1 is exact wherever the clamp keeps it.
  let first = wholeTexel(ceil((pc.x - across) / cell - EMBER_REACH_BOX.x - mid - 0.01), 9.0);
  let last = wholeTexel(floor((pc.x + across) / cell + EMBER_REACH_BOX.x - mid + 0.01) + 1.0, 9.0);
  if (last <= first) { return 0u; }
  return ((1u << last) - 1u) & ~((1u << first) - 1u);
}

// How far below the halo's exponent the core's may lie for the core's term
// to leave the halo's term as it is on every channel: there the core's term
// is below 2^-26 of the halo's term (below a quarter of its ulp, half of what
// the rounding ignores), with 0.1 to spare for both exps' and these steps'
// rounding. The halo's term of 1.7 exp(h) glow is normal (h >= -52.8, a glow
// channel at least 1/255) and the core's at most exp(heat) 1.6 gain, its
// colour within [0, 1]. These are the bound's own conditions, checked here
// rather than trusted from the edge since the bound is wrong without them;
// where any fails (a glow channel of 0 among them) no core is dropped.
fn emberCoreFloor(glow: vec3f, core: vec3f, gain: f32, variety: f32) -> f32 {
  let low = min(glow.r, min(glow.g, glow.b));
  let bounded = low >= 1.0 / 255.0 && all(core >= vec3f(0.0)) && all(core <= vec3f(1.0)) && variety >= 0.0 &&
                variety <= 1.0 && gain >= 0.0;
  if (!bounded) { return -3.0e38; }
  return log(1.7 * low / (1.6 * max(gain, 0.001))) - 18.03 - 0.1;
}

// The sum of the lights of lit words (lo, hi) from cell base at pixel pc,
// in cells of `cell` pixels, in the walk's order (rows, then cells along
// them). Unless `exact`, each light's fused step takes the float steps
// alone, which hold only in a quick window (see emberLightQuick); elsewhere
// the sum need not be right, and is worked out again with `exact`. With `tame` (see
// emberReach) each row's walk skips the lights out of reach as it starts.
// Its alpha is 1, so a marker of another alpha shows where it was drawn.
// coreFloor is emberCoreFloor's and sway the lights' sway in pixels, both
// worked out once per pixel; the quick mark is tested against this sway.
fn emberSum(pc: vec2f, cell: f32, base: vec2i, lo: u32, hi: u32, tame: bool, exact: bool, coreFloor: f32,
            sway: f32) -> vec4f {
  let sizePx = max(params.lights0.y, 1.5);
  let size2 = sizePx * sizePx;
  let aspect = max(params.lights0.z, 0.01);
  let glow = params.glowColor.rgb;
  let core = params.coreColor.rgb;
  // A light's core colour by its pick (an amber core, a warm-white one or
  // neither), the same for every light.
  let coreAmber = mix(core, mix(core, vec3f(1.0, 0.62, 0.25), 0.7), params.lights1.z);
  let coreWarm = mix(core, clamp(mix(core, glow, 0.55) + 0.2, vec3f(0.0), vec3f(1.0)), params.lights1.z);
  let corePlain = mix(core, vec3f(1.0), params.lights1.z);
  var acc = vec3f(0.0);
  var past = emberPast(acc);
  for (var j = 0u; j < opaque_count(5u); j++) {
    var row = emberRowBits(lo, hi, j);
    if (row != 0u && tame) {
      row &= emberReach(pc, cell, base, j, min(past, 22.0), size2, aspect, sway);
    }
    loop {
      if (row == 0u) { break; }
      let i = i32(lowestBit(row));
      row = row & (row - 1u);
      let light = textureLoad(cells_tex, base + vec2i(i, i32(j)));
      if (!emberLightCounts(light)) { continue; }
      let b = abs(light.z);
      // The row's part of r2 alone past 22 puts r2 past it: the rounded
      // steps are monotone and the column's part is a finite square, never
      // negative (the table holds finite positions and a sway from sin(),
      // in [-1, 1]).
      let dy = pc.y - abs(light.y);
      if (dy * dy / size2 > 22.0) { continue; }
      let off = pc.x - light.x;
      // The plain steps' r2 is within 0.2% and 0.01 of the fused step's (the
      // light lies within eight cells, a cell at most 20 sizes). A b past 1
      // or NaN takes the exact steps.
      let near = (off - sway * light.w) / aspect;
      if (b <= 1.0 && (near * near + dy * dy) / size2 > past) { continue; }
      var shifted = 0.0;
      if (exact) {
        shifted = exact_fma_moderate(-sway, light.w, off);
      } else {
        // The window's mark stands for rd_moderate's test (see fs_lights).
        shifted = exact_fma_float(-sway, light.w, off);
      }
      var d = vec2f(shifted, dy);
      d.x = d.x / aspect;
      let r2 = dot(d, d) / size2;
      if (r2 > 22.0) { continue; }
      let h = -r2 * 2.4;
      let halo = exp(h) * 1.7;
      let dc = vec2f(d.x - sizePx * 0.30, d.y);
      // Far from the core its exp is 0 (e^-120 lies far below the smallest
      // subnormal), and the core's term with it: the colours (from hex
      // digits) and the gain (clamped) are finite, so 0 times them is 0 and
      // the halo's term is the sum. NaN still takes the exp.
      let heat = -dot(dc, dc) / size2 * 14.0;
      // A core far below the halo adds nothing (see emberCoreFloor). The
      // halo's term is rounded on its own, so a compiler that fuses cannot
      // fold the core into its rounding where the core is worked out.
      var term = opq3(halo * glow);
      if (!(heat < -120.0) && !(heat - h < coreFloor)) {
        let hot = exp(heat);
        let coreCol = select(select(corePlain, coreWarm, light.y < 0.0), coreAmber, light.z < 0.0);
        term = term + hot * coreCol * params.lights1.y * 1.6;
      }
      acc += b * term;
      past = emberPast(acc);
    }
  }
  return vec4f(acc, 1.0);
}

@fragment
fn fs_lights(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let pc = pos.xy;
  let cell = max(params.lights0.x, 1.0);
  // Floors of a fragment's position (at least 0.5) over a cell of at least
  // one pixel. Whole and in range for a finite cell; an infinite one gives
  // NaN, taken as 0: its lights lie at infinite heights and the row cut
  // skips them all.
  let base = vec2i(wholeToU32x2(vec2f(floorResidualDivideFused(pc.x, cell), floorResidualDivideFused(pc.y, cell))));
  // The lit table's words for the 9 x 5 cells from base: only those lights
  // are read, in the walk's order (rows, then cells along them). The test
  // guards the read; no base reaches past the table.
  var lo = 0x7fffffu;
  var hi = EMBER_WILD_BIT - 1u;
  var tame = false;
  var quick = vec2<bool>(false);
  if (all(vec2u(base) < textureDimensions(lit_tex))) {
    let words = textureLoad(lit_tex, base);
    quick = words.xy < vec2f(0.0);
    let bits = wholeToU32x2(select(words.xy, -1.0 - words.xy, quick));
    lo = bits.x;
    hi = bits.y & (EMBER_WILD_BIT - 1u);
    tame = bits.y < EMBER_WILD_BIT;
  }
  // The fused steps' float steps hold for every light of a window the lit
  // table marks quick for the sway emberSum is given: of 0, or of moderate size;
  // a native fused step holds everywhere. The walk without their way out,
  // and again with it where they may not hold.
  let sway = params.lights1.w * cell;
  let held = RD_NATIVE_FMA ||
             select(quick.y && rd_moderate_wide(bitcast<u32>(sway), EMBER_QUICK_SWAY_EXP), quick.x, sway == 0.0);
  let coreFloor = emberCoreFloor(params.glowColor.rgb, params.coreColor.rgb, params.lights1.y, params.lights1.z);
  var sum = emberSum(pc, cell, base, lo, hi, tame, false, coreFloor, sway);
  if (!held) {
    sum = emberSum(pc, cell, base, lo, hi, tame, true, coreFloor, sway);
  }
  return roundHalf4(vec4f(clamp(sum.rgb, vec3f(0.0), vec3f(1.0)), sum.a));
}
