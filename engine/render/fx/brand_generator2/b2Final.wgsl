// Brand generator final pass, per site: the cut fades the weaker marks past
// "Most marks", the radius follows the site's dice and strength, the motion
// bits pulse, draw on and scan, and the site's label is measured and placed
// on its own (the serial pass decides which labels stay).
//! import "fx/brand_generator2/b2Shared.wgsl"
//! import "fx/brand_generator2/b2Label.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"

@group(0) @binding(3) var<storage, read_write> frame: array<vec4f>;
@group(0) @binding(4) var<storage, read_write> counts: array<atomic<u32>, 16>;
@group(0) @binding(5) var<uniform> moves: MovesParams;

@fragment
fn fs_final(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = vec2u(floor(fragPos.xy));
  let i = p.y * u32(params.sites.y) + p.x;
  if (i >= u32(params.sites.x)) { return vec4f(0.0); }
  let m0 = frame[2u * i];
  let m1 = frame[2u * i + 1u];
  let strength = m0.z;
  let th = params.find.y;
  var a = m0.w;
  let most = u32(max(1.0, round(params.find.w)));
  if (a > 0.002 && atomicLoad(&counts[C_LIT]) > most) {
    let cut = bitcast<f32>(atomicLoad(&counts[C_CUT]));
    let w = max(0.004, 0.3 * max(0.005, params.find.z));
    a *= b2Smooth(cut - w, cut + w, strength);
  }
  let s0 = stat[2u * i];
  let h2 = s0.w;
  let h3 = stat[2u * i + 1u].x;
  let mk = params.mark;
  var r = mk.x * (1.0 + mk.y * (2.0 * h2 - 1.0) * 0.6) * (1.0 + mk.z * clamp(strength - th, -0.3, 0.6)) *
          (0.7 + 0.3 * a);
  let bits = u32(params.motion.z);
  let amount = params.motion.y;
  let phase = params.motion.x;
  var draw = 1.0;
  if ((bits & 16u) != 0u) { r *= 1.0 + 0.14 * amount * sin(2.0 * B2_PI * (phase + h3)); }
  if ((bits & 1u) != 0u) {
    let t0 = 0.3 * h3;
    var on = 1.0 - smoothstep(0.9, 1.0, phase);
    if (phase < 0.9) { on = smoothstep(t0, t0 + 0.2, phase); }
    draw = mix(1.0, on, amount);
  }
  var pos = m0.xy;
  if ((bits & 8u) != 0u) {
    let k = (pos.x - params.motion2.x) / max(params.motion2.y, 1e-6);
    r *= 1.0 + 0.3 * amount * exp(-k * k);
  }
  // Sound moves answer the picture under the mark.
  if (movesActive(moves) && a > 0.002) {
    let size = vec2i(textureDimensions(small_tex));
    let texel = textureLoad(small_tex, clamp(vec2i(floor(pos / params.analysis.zw)), vec2i(0), size - 1), 0);
    let features = movesFeatures(b2Linear(texel.rgb), 0.0);
    let n = pos / max(params.frame.xy, vec2f(1.0));
    let factor = movesSizeFactor(moves, features, 0.625, n) * 1.6;
    r *= clamp(factor, 0.0, 2.2);
    a = clamp(a * factor, 0.0, 1.0);
    pos += movesOffset(moves, features, n, 2.0 * r, params.frame.xy);
  }
  frame[2u * i] = vec4f(pos, strength, a);
  frame[2u * i + 1u] = vec4f(m1.x, 0.0, r, draw);

  // The label on its own.
  let prep = FRAME_PREP + 4u * i;
  frame[prep + 3u] = vec4f(0.0);
  if (!(params.label.x > 0.5 && a > 0.25)) { return vec4f(0.0); }
  let text = labelText(i32(round(params.label.y)), i, pos, strength);
  let fs = params.label.z;
  let tracking = params.label2.z;
  var tw = 0.0;
  for (var k = 0u; k < text.n; k++) { tw += (advanceOf(textGlyph(text, k)) + tracking) * fs; }
  let gap = 0.55 * fs;
  let inner = params.inner;
  let side = select(-1.0, 1.0, pos.x > inner.x + inner.z * 0.5);
  let place = i32(round(params.label.w));
  var at = vec2f(0.0);
  var align = 0.0;
  var lead0 = vec4f(0.0);
  var lead1 = vec2f(0.0);
  var has = 0.0;
  if (place == 2) {
    at = vec2f(pos.x, pos.y + 1.35 * r + 0.8 * fs);
    align = 2.0;
  } else if (place == 1) {
    let out = 1.05 * r + 0.9 * fs;
    let e = vec2f(pos.x + side * 0.75 * out, pos.y - 0.75 * out);
    lead0 = vec4f(pos.x + side * 0.72 * r, pos.y - 0.72 * r, e.x, e.y);
    lead1 = vec2f(e.x + side * 0.9 * fs, e.y);
    has = 1.0;
    at = vec2f(e.x + side * 1.25 * fs, e.y);
    align = select(1.0, 0.0, side > 0.0);
  } else {
    let flip = pos.x + r + gap + tw > inner.x + inner.z - fs;
    let s = select(1.0, -1.0, flip);
    let style = i32(round(params.sites.w));
    let k = select(1.15, 1.5, style == 1 || style == 2);
    at = vec2f(pos.x + s * (r * k + gap), pos.y);
    align = select(0.0, 1.0, flip);
  }
  var left = at.x;
  if (align == 1.0) { left = at.x - tw; }
  if (align == 2.0) { left = at.x - tw / 2.0; }
  let rect = vec4f(left - 0.3 * fs, at.y - 0.62 * fs, tw + 0.6 * fs, 1.24 * fs);
  let fits = rect.x >= inner.x && rect.y >= inner.y && rect.x + rect.z <= inner.x + inner.z &&
             rect.y + rect.w <= inner.y + inner.w && text.n > 0u;
  if (fits) {
    frame[prep] = vec4f(at, align, tw);
    frame[prep + 1u] = rect;
    frame[prep + 2u] = lead0;
  }
  frame[prep + 3u] = vec4f(lead1, has, select(0.0, f32(text.n), fits));
  return vec4f(0.0);
}
