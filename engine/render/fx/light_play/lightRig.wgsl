// The rig read's kernels: white level, key and colours from histograms, up
// to six white places picked one after the other, each kept the same light
// from read to read, and the sums and peaks the fields are measured by.
// Grid kernels run 8 x 8; the others are one thread.
//! import "fx/light_play/lightCommon.wgsl"

@group(0) @binding(0) var<uniform> params: RigParams;
@group(0) @binding(1) var small: texture_2d<f32>;
@group(0) @binding(2) var before: texture_2d<f32>;
@group(0) @binding(3) var mass: texture_2d<f32>;
@group(0) @binding(4) var score: texture_2d<f32>;
@group(0) @binding(5) var wide: texture_2d<f32>;
@group(0) @binding(6) var fieldA: texture_2d<f32>;
@group(0) @binding(7) var fieldB: texture_2d<f32>;
@group(0) @binding(8) var fieldC: texture_2d<f32>;
@group(0) @binding(9) var fieldD: texture_2d<f32>;
@group(0) @binding(10) var<storage, read_write> rig: Rig;
@group(0) @binding(11) var<storage, read_write> counters: array<atomic<u32>, 598>;

fn gridIndex(id: vec3u) -> i32 {
  if (f32(id.x) >= params.grid.x || f32(id.y) >= params.grid.y) { return -1; }
  return i32(id.y) * i32(params.grid.x) + i32(id.x);
}

fn whiteOf(a: f32) -> f32 { return min(1.0, a / rig.white); }

@compute @workgroup_size(1)
fn cs_clear() {
  for (var i = 0u; i < 598u; i++) { atomicStore(&counters[i], 0u); }
}

@compute @workgroup_size(8, 8)
fn cs_hist(@builtin(global_invocation_id) id: vec3u) {
  if (gridIndex(id) < 0) { return; }
  let p = vec2i(id.xy);
  let s = textureLoad(small, p, 0);
  let v = s.a;
  atomicAdd(&counters[min(511u, u32(floor(max(v, 0.0) * 512.0)))], 1u);
  atomicAdd(&counters[513], u32(floor(abs(v - textureLoad(before, p, 0).a) * 4096.0)));
  let shown = sqrt(max(s.rgb, vec3f(0.0)));
  let top = max(shown.r, max(shown.g, shown.b));
  let low = min(shown.r, min(shown.g, shown.b));
  if (top >= 0.08 && top > low) {
    let span = top - low;
    var hue = 0.0;
    if (shown.r == top) {
      hue = (shown.g - shown.b) / span;
    } else if (shown.g == top) {
      hue = 2.0 + (shown.b - shown.r) / span;
    } else {
      hue = 4.0 + (shown.r - shown.g) / span;
    }
    let turned = (hue + 6.0) % 6.0;
    let bin = min(35u, u32(floor(turned * 6.0)));
    let r = span / top;
    atomicAdd(&counters[562u + bin], u32(floor(r * r * top * 1024.0)));
  }
}

fn paint(deg: f32) -> vec3f {
  let h = (((deg % 360.0) + 360.0) % 360.0) / 60.0;
  let x = 1.0 - abs((h % 2.0) - 1.0);
  var rgb = vec3f(1.0, 0.0, x);
  if (h < 1.0) { rgb = vec3f(1.0, x, 0.0); }
  else if (h < 2.0) { rgb = vec3f(x, 1.0, 0.0); }
  else if (h < 3.0) { rgb = vec3f(0.0, 1.0, x); }
  else if (h < 4.0) { rgb = vec3f(0.0, x, 1.0); }
  else if (h < 5.0) { rgb = vec3f(x, 0.0, 1.0); }
  return 0.15 + 0.85 * rgb;
}

fn nearHue(i: i32) -> f32 {
  return 0.5 * f32(atomicLoad(&counters[562 + (i + 35) % 36])) + f32(atomicLoad(&counters[562 + i])) +
         0.5 * f32(atomicLoad(&counters[562 + (i + 1) % 36]));
}

@compute @workgroup_size(1)
fn cs_tone() {
  let count = params.grid.w;
  let dt = params.step.x;
  let change = f32(atomicLoad(&counters[513])) / 4096.0 / count;
  let reset = params.step.y > 0.5 || dt <= 0.0 || change > 0.09;
  rig.reset = select(0.0, 1.0, reset);
  var white = 1.0;
  var run = 0.0;
  for (var i = 0; i < 512; i++) {
    run += f32(atomicLoad(&counters[i]));
    if (run >= count * 0.995) {
      white = (f32(i) + 0.5) / 512.0;
      break;
    }
  }
  white = max(0.12, white);
  var mixv = 1.0;
  if (!reset) { mixv = 1.0 - exp(-dt / 0.6); }
  rig.white += (white - rig.white) * mixv;
  var key = 0.0;
  var share = 0.0;
  for (var i = 0; i < 512; i++) {
    let c = f32(atomicLoad(&counters[i]));
    let n = min(1.0, ((f32(i) + 0.5) / 512.0) / rig.white);
    key += n * c;
    share += smooth01(params.whites.x, params.whites.y, n) * c;
  }
  rig.key += (key / count - rig.key) * mixv;
  rig.share = share / count;
  var a = 0;
  var best = -1.0;
  for (var i = 0; i < 36; i++) {
    let v = nearHue(i);
    if (v > best) { best = v; a = i; }
  }
  var b = 99;
  var bestB = -1.0;
  for (var i = 0; i < 36; i++) {
    let d = abs(i - a);
    if (min(d, 36 - d) < 8) { continue; }
    let v = nearHue(i);
    if (v > bestB) { bestB = v; b = i; }
  }
  let hueA = 10.0 * f32(a) + 5.0;
  var hueB = (hueA + 180.0) % 360.0;
  if (b != 99 && nearHue(b) > 0.08 * best) { hueB = 10.0 * f32(b) + 5.0; }
  var first = paint(hueA);
  var second = paint(hueB);
  if (mixv < 1.0 && length(first - rig.gelA.rgb) + length(second - rig.gelB.rgb) >
                        length(first - rig.gelB.rgb) + length(second - rig.gelA.rgb)) {
    let t = first;
    first = second;
    second = t;
  }
  rig.gelA = vec4f(rig.gelA.rgb + (first - rig.gelA.rgb) * mixv, 1.0);
  rig.gelB = vec4f(rig.gelB.rgb + (second - rig.gelB.rgb) * mixv, 1.0);
  rig.picks = 0.0;
  rig.first = 0.0;
  rig.done = 0.0;
  rig.fieldMix = select(1.0 - exp(-max(dt, 0.001) / 0.12), 1.0, reset);
}

@compute @workgroup_size(8, 8)
fn cs_pick(@builtin(global_invocation_id) id: vec3u) {
  let index = gridIndex(id);
  if (index < 0 || rig.done > 0.5) { return; }
  let p = vec2i(id.xy);
  if (textureLoad(mass, p, 0).r < 0.25) { return; }
  let unit = params.grid.z;
  let at = vec2f(id.xy);
  let edge = min(min(at.x, at.y), min(params.grid.x - 1.0 - at.x, params.grid.y - 1.0 - at.y));
  var s = (0.98 * textureLoad(score, p, 0).r + 0.02 * textureLoad(wide, p, 0).r) *
          (0.62 + 0.38 * smooth01(0.0, max(1.0, 0.12 * unit), edge));
  let spacing = 0.17 * unit;
  let picks = i32(rig.picks);
  for (var k = 0; k < picks; k++) {
    let d = at - rig.peaks[k].xy;
    let d2 = dot(d, d);
    if (d2 < (1.25 * spacing) * (1.25 * spacing)) { return; }
    s *= 1.0 - exp(-d2 / (2.0 * spacing * spacing));
  }
  atomicMax(&counters[512], (u32(floor(clamp(s, 0.0, 1.0) * 65535.0)) << 16u) | (65535u - u32(index)));
}

@compute @workgroup_size(1)
fn cs_taken() {
  if (rig.done > 0.5) { return; }
  let best = atomicLoad(&counters[512]);
  atomicStore(&counters[512], 0u);
  let s = f32(best >> 16u) / 65535.0;
  if (rig.picks < 0.5) { rig.first = s; }
  if (rig.picks >= params.step.z || best == 0u || s < max(0.03, 0.1 * rig.first)) {
    rig.done = 1.0;
    return;
  }
  let index = 65535u - (best & 65535u);
  let w = u32(params.grid.x);
  rig.peaks[i32(rig.picks)] = vec4f(f32(index % w), f32(index / w), s, 0.0);
  rig.picks += 1.0;
}

@compute @workgroup_size(1)
fn cs_slots() {
  let picks = i32(rig.picks);
  let dt = params.step.x;
  let unit = params.grid.z;
  if (rig.reset > 0.5) {
    for (var s = 0; s < 6; s++) {
      rig.slots[s].on = 0.0;
      rig.slots[s].level = 0.0;
      rig.slots[s].fresh = 1.0;
      rig.slots[s].rank = f32(s);
      if (s < picks) {
        rig.slots[s].on = 1.0;
        rig.slots[s].level = 1.0;
        rig.slots[s].pos = rig.peaks[s].xy;
      }
    }
  } else {
    let follow = 1.0 - exp(-dt / 0.25);
    var slotMatched = array<bool, 6>(false, false, false, false, false, false);
    var peakMatched = array<bool, 6>(false, false, false, false, false, false);
    for (var round = 0; round < 6; round++) {
      var bestD = 0.22 * unit;
      var bs = -1;
      var bp = -1;
      for (var s = 0; s < 6; s++) {
        if (rig.slots[s].on < 0.5 || slotMatched[s]) { continue; }
        for (var k = 0; k < picks; k++) {
          if (peakMatched[k]) { continue; }
          let d = distance(rig.slots[s].pos, rig.peaks[k].xy);
          if (d < bestD) { bestD = d; bs = s; bp = k; }
        }
      }
      if (bs < 0) { break; }
      slotMatched[bs] = true;
      peakMatched[bp] = true;
      rig.slots[bs].pos += (rig.peaks[bp].xy - rig.slots[bs].pos) * follow;
    }
    for (var s = 0; s < 6; s++) {
      if (rig.slots[s].on > 0.5 && !slotMatched[s]) { rig.slots[s].on = 0.0; }
    }
    for (var k = 0; k < picks; k++) {
      if (peakMatched[k]) { continue; }
      for (var s = 0; s < 6; s++) {
        if (rig.slots[s].on < 0.5 && rig.slots[s].level < 0.02) {
          rig.slots[s].on = 1.0;
          rig.slots[s].pos = rig.peaks[k].xy;
          rig.slots[s].level = 0.0;
          rig.slots[s].fresh = 1.0;
          break;
        }
      }
    }
    let fade = 1.0 - exp(-dt / 0.4);
    var taken = array<bool, 6>(false, false, false, false, false, false);
    for (var s = 0; s < 6; s++) {
      rig.slots[s].level += (rig.slots[s].on - rig.slots[s].level) * fade;
    }
    for (var s = 0; s < 6; s++) {
      let sl = rig.slots[s];
      if (sl.fresh < 0.5 && (sl.on > 0.5 || sl.level >= 0.02)) {
        let r = i32(sl.rank);
        if (r >= 0 && r < 6) { taken[r] = true; }
      }
    }
    for (var s = 0; s < 6; s++) {
      if (rig.slots[s].fresh > 0.5 && rig.slots[s].on > 0.5) {
        var r = 0;
        for (var q = 0; q < 6; q++) {
          if (!taken[q]) { r = q; break; }
        }
        taken[r] = true;
        rig.slots[s].rank = f32(r);
      }
    }
  }
  let o = max(1, i32(round(0.03 * unit)));
  let last = vec2i(params.grid.xy) - vec2i(1);
  for (var s = 0; s < 6; s++) {
    let c = vec2i(round(rig.slots[s].pos));
    var top = 0.3;
    for (var y = -o; y <= o; y++) {
      for (var x = -o; x <= o; x++) {
        top = max(top, whiteOf(textureLoad(small, clamp(c + vec2i(x, y), vec2i(0), last), 0).a));
      }
    }
    rig.slots[s].top = top;
  }
}

@compute @workgroup_size(8, 8)
fn cs_emit_sums(@builtin(global_invocation_id) id: vec3u) {
  if (gridIndex(id) < 0) { return; }
  let s4 = textureLoad(small, vec2i(id.xy), 0);
  let n = whiteOf(s4.a);
  let lin = clamp(s4.rgb, vec3f(0.0), vec3f(4.0));
  let at = vec2f(id.xy);
  for (var s = 0u; s < 6u; s++) {
    let e = emitOf(rig.slots[s], n, at, params.whites, params.grid.z);
    if (e <= 0.0) { continue; }
    atomicAdd(&counters[520u + s], u32(floor(e * 1024.0)));
    atomicAdd(&counters[526u + s], u32(floor(e * lin.r * 1024.0)));
    atomicAdd(&counters[532u + s], u32(floor(e * lin.g * 1024.0)));
    atomicAdd(&counters[538u + s], u32(floor(e * lin.b * 1024.0)));
  }
}

@compute @workgroup_size(1)
fn cs_emit_done() {
  for (var s = 0u; s < 6u; s++) {
    let size = f32(atomicLoad(&counters[520u + s])) / 1024.0 / params.grid.w;
    let t = vec3f(f32(atomicLoad(&counters[526u + s])), f32(atomicLoad(&counters[532u + s])),
                  f32(atomicLoad(&counters[538u + s]))) / 1024.0;
    let ty = max(0.0001, 0.2126 * t.r + 0.7152 * t.g + 0.0722 * t.b);
    let tint = 0.5 + 0.5 * t / ty;
    var by = rig.fieldMix;
    if (rig.slots[s].fresh > 0.5) { by = 1.0; }
    rig.slots[s].tint = vec4f(rig.slots[s].tint.rgb + (tint - rig.slots[s].tint.rgb) * by, 0.0);
    rig.slots[s].size = size;
    rig.slots[s].reach = (0.62 + 0.46 * clamp(sqrt(size / 0.025), 0.0, 1.0)) * params.room.x;
  }
}

@compute @workgroup_size(8, 8)
fn cs_field_peaks(@builtin(global_invocation_id) id: vec3u) {
  if (gridIndex(id) < 0) { return; }
  let p = vec2i(id.xy);
  let n0 = max(textureLoad(fieldA, p, 0), vec4f(0.0));
  let n1 = max(textureLoad(fieldB, p, 0), vec4f(0.0));
  for (var c = 0u; c < 4u; c++) { atomicMax(&counters[544u + c], u32(floor(n0[c] * 65535.0))); }
  atomicMax(&counters[548u], u32(floor(n1.r * 65535.0)));
  atomicMax(&counters[549u], u32(floor(n1.g * 65535.0)));
  let half = vec2u(textureDimensions(fieldC, 0));
  if (id.x < half.x && id.y < half.y) {
    let f0 = max(textureLoad(fieldC, p, 0), vec4f(0.0));
    let f1 = max(textureLoad(fieldD, p, 0), vec4f(0.0));
    for (var c = 0u; c < 4u; c++) { atomicMax(&counters[550u + c], u32(floor(f0[c] * 65535.0))); }
    atomicMax(&counters[554u], u32(floor(f1.r * 65535.0)));
    atomicMax(&counters[555u], u32(floor(f1.g * 65535.0)));
  }
}

@compute @workgroup_size(8, 8)
fn cs_ray_peaks(@builtin(global_invocation_id) id: vec3u) {
  if (gridIndex(id) < 0) { return; }
  let p = vec2i(id.xy);
  let r0 = clamp(textureLoad(fieldA, p, 0), vec4f(0.0), vec4f(8.0));
  let r1 = clamp(textureLoad(fieldB, p, 0), vec4f(0.0), vec4f(8.0));
  for (var c = 0u; c < 4u; c++) { atomicMax(&counters[556u + c], u32(floor(r0[c] * 8191.0))); }
  atomicMax(&counters[560u], u32(floor(r1.r * 8191.0)));
  atomicMax(&counters[561u], u32(floor(r1.g * 8191.0)));
}

@compute @workgroup_size(1)
fn cs_peaks_done() {
  for (var s = 0u; s < 6u; s++) {
    rig.slots[s].nearMax = max(0.0001, f32(atomicLoad(&counters[544u + s])) / 65535.0);
    rig.slots[s].farMax = max(0.0001, f32(atomicLoad(&counters[550u + s])) / 65535.0);
    rig.slots[s].raysMax = max(0.0001, f32(atomicLoad(&counters[556u + s])) / 8191.0);
  }
}

@compute @workgroup_size(1)
fn cs_end() {
  for (var s = 0; s < 6; s++) { rig.slots[s].fresh = 0.0; }
}
