// Capsule cloud layout walk: one fragment per row (one for all rows when the
// order is sorted) walks a cursor across the row, samples the layout source
// under each candidate pill in 8-bit sRGB and places pills, writing one
// record per pill and one run header per row. Quotients that gate are
// corrected by one fused step so every device compares the same numbers.

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "fx/capsule_cloud/capsuleBlocks.wgsl"

@group(0) @binding(0) var<uniform> capsule: CapsuleParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var words_tex: texture_2d<f32>;
@group(0) @binding(3) var<storage, read_write> runs: array<vec4f>;
@group(0) @binding(4) var<storage, read_write> records: array<CapsuleRecord>;

struct CapsuleWalk {
  record: CapsuleRecord,
  found: bool,
  next: u32,
  x: f32,
  used: i32,
}

fn layoutTexel(p: vec2i) -> vec4f {
  let dims = vec2i(textureDimensions(src_tex));
  return textureLoad(src_tex, clamp(p, vec2i(0), dims - vec2i(1)), 0);
}

// One sample at a document point: (sRGB bytes, alpha).
fn layoutSample(p: vec2f) -> vec4f {
  let d = capsule.profile.y;
  var c: vec4f;
  if (d == 1.0) {
    c = layoutTexel(vec2i(floor(p)));
  } else {
    let q = (p + 0.5) * d - 0.5;
    let f = floor(q);
    let t = q - f;
    let i = vec2i(f);
    let a = layoutTexel(i);
    let b = layoutTexel(i + vec2i(1, 0));
    let e = layoutTexel(i + vec2i(0, 1));
    let g = layoutTexel(i + vec2i(1, 1));
    c = mix(mix(a, b, t.x), mix(e, g, t.x), t.y);
  }
  let bytes = round(linearToSrgb3(clamp(c.rgb, vec3f(0.0), vec3f(1.0))) * 255.0);
  return vec4f(bytes, clamp(c.a, 0.0, 1.0));
}

fn byteLuma(c: vec3f) -> f32 {
  return residualDivideFused(0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b, 255.0);
}

fn spoolColor(i: i32) -> vec3f {
  switch i {
    case 0: { return capsule.custom0.rgb; }
    case 1: { return capsule.custom1.rgb; }
    case 2: { return capsule.custom2.rgb; }
    case 3: { return capsule.custom3.rgb; }
    default: { return capsule.custom4.rgb; }
  }
}

fn walkStep(row: f32, k0: u32, x0: f32, budget: i32) -> CapsuleWalk {
  let W = capsule.size.x;
  let H = capsule.pill.x;
  let G = capsule.pill.y;
  let R = capsule.pill.z;
  let ps = capsule.atlas.w;
  let F = capsule.text.x;
  let rowH = H + R;
  let top = exact_fma(row, rowH, R * 0.5);
  let centre = exact_fma(row, rowH, rowH * 0.5);
  let skip = max(8.0 * ps, G + 6.0 * ps);
  let inv = 1.0 / ps;
  let raster = capsule.size.xy * inv - vec2f(1.0);
  let count = max(u32(capsule.motion.z), 1u);
  let theme = capsule.style.x;
  let glassOn = capsule.glass.w > 0.5;
  var out: CapsuleWalk;
  out.record = CapsuleRecord(vec4f(0.0), vec4f(0.0), vec4f(0.0, 0.0, 1.0, -1.0), vec4f(0.0));
  out.found = false;
  var k = k0;
  var x = x0;
  var used: i32 = 0;
  loop {
    if (used >= budget) { break; }
    if (x >= W + 200.0 * ps) { break; }
    used = used + 1;
    let word = k % count;
    k = k + 1u;
    let p = clamp(floor(vec2f(x + H, centre) * inv), vec2f(0.0), raster);
    let c = layoutSample(p);
    let l = layoutSample(p - vec2f(12.0, 0.0));
    let r = layoutSample(p + vec2f(12.0, 0.0));
    let weight = 2.0 * c.a + l.a + r.a;
    let coverage = weight * 0.25;
    if (coverage <= 0.16) {
      x = x + skip;
      continue;
    }
    let num = 2.0 * c.rgb * c.a + l.rgb * l.a + r.rgb * r.a;
    let d = max(0.001, weight);
    let avg = vec3f(residualDivideFused(num.r, d), residualDivideFused(num.g, d), residualDivideFused(num.b, d));
    let luma = byteLuma(avg);
    let mid = capsule.gates.z;
    if (luma < capsule.gates.x || luma > capsule.gates.y ||
        (mid > 0.0 && 0.5 - mid * 0.5 <= luma && luma <= 0.5 + mid * 0.5)) {
      x = x + skip;
      continue;
    }
    let header = textureLoad(words_tex, vec2i(0, i32(word)), 0);
    let pad = max(2.0 * ps, H * (0.12 + 1.35 * luma));
    let width = header.y * F + 2.0 * pad;
    var colour = vec3f(255.0);
    var alpha: f32 = 1.0;
    var textLuma = luma;
    var tint: f32 = 1.0;
    var dropped = false;
    if (theme > 0.5 && theme < 2.5) {
      var i: i32 = 0;
      if (theme > 1.5) {
        let key = header.z;
        i = select(select(select(select(4, 3, key < 0.94), 2, key < 0.84), 1, key < 0.62), 0, key < 0.34);
      } else {
        i = select(select(select(select(0, 1, luma > 0.20), 2, luma > 0.40), 3, luma > 0.60), 4, luma > 0.82);
      }
      colour = spoolColor(i) * 255.0;
      if (theme > 1.5 && i <= 2 && capsule.style.y > 0.0) {
        colour = colour + (avg - colour) * capsule.style.y;
      }
      textLuma = byteLuma(colour);
      if (glassOn) { tint = select(capsule.style.z, 1.0, theme > 1.5 && i >= 3); }
    } else if (theme > 2.5 && theme < 3.5) {
      alpha = residualDivideFused(round(luma * 100.0), 100.0);
      if (glassOn) { tint = capsule.style.z; }
    } else {
      colour = avg;
      let sat = capsule.gates.w;
      if (sat > 1.0) {
        let mean = residualDivideFused(colour.r + colour.g + colour.b, 3.0);
        colour = clamp(vec3f(mean) + (colour - vec3f(mean)) * sat, vec3f(0.0), vec3f(255.0));
      }
      dropped = byteLuma(colour) < capsule.gates.x;
      colour = floor(colour);
      if (glassOn) { tint = capsule.style.z; }
    }
    if (dropped) {
      x = x + width + G;
      continue;
    }
    var radius: f32 = 0.0;
    if (luma > 0.60) {
      radius = H * 0.5;
    } else if (luma > 0.28) {
      radius = max(2.0 * ps, 0.22 * H);
    }
    radius = min(radius, capsule.pill.w);
    let linear = srgbToLinear3(colour / 255.0);
    out.record = CapsuleRecord(vec4f(x, top, width, H), vec4f(radius, linear), vec4f(alpha * coverage, luma, tint, f32(word)),
                               vec4f(textLuma, alpha * coverage, 0.0, 0.0));
    out.found = true;
    x = x + width + G;
    break;
  }
  out.next = k;
  out.x = x;
  out.used = used;
  return out;
}

fn startWord(row: i32) -> u32 {
  var seed: u32 = 98765u;
  for (var i = 0; i <= row; i = i + 1) {
    seed = seed * 1664525u + 1013904223u;
  }
  return u32(floor(f32(seed) / 4294967296.0 * max(capsule.motion.z, 1.0)));
}

@fragment
fn fs_records(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  rd_begin();
  let rows = max(i32(capsule.size.z), 1);
  let slots = max(i32(capsule.size.w), 1);
  let sorted = capsule.motion.y > 0.5;
  let ps = capsule.atlas.w;
  var first: i32 = 0;
  var last: i32 = rows - 1;
  if (!sorted) {
    first = clamp(i32(floor(fragPos.x)), 0, rows - 1);
    last = first;
  }
  var k: u32 = 0u;
  for (var row = first; row <= last; row = row + 1) {
    if (!sorted) { k = startWord(row); }
    let start = k;
    let direction = select(1.0, -1.0, row % 2 == 0);
    let span = capsule.size.x + 400.0 * ps;
    let v = direction * capsule.motion.x;
    let whole = trunc(v / span);
    let m = v - span * whole;
    var cx = -180.0 * ps + m;
    if (cx > 0.0) { cx = cx - span; }
    var budget = i32(capsule.motion.w);
    var filled: i32 = 0;
    for (var slot = 0; slot < slots; slot = slot + 1) {
      if (budget <= 0) { break; }
      let s = walkStep(f32(row), k, cx, budget);
      k = s.next;
      cx = s.x;
      budget = budget - s.used;
      if (!s.found) { break; }
      records[row * slots + slot] = s.record;
      filled = filled + 1;
    }
    runs[row] = vec4f(f32(start), f32(filled), 0.0, 0.0);
  }
  return vec4f(0.0);
}
