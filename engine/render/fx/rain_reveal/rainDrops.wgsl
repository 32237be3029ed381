// Rain reveal drops: one instanced program draws every drop's streak (or,
// while it wells up, its speck) and, in the instances after them, its
// splash, from the drop records of the simulate kernel (the drop model:
// its index, the seed and the loop phase alone decide each drop). The
// field code runs only where RAIN_FIELD_ON is set.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"
//! import "shared/wgsl/cellQuad.wgsl"

const RAIN_FIELD_ON: bool = false;

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var<storage, read> drops: array<DropRecord>;
@group(0) @binding(3) var spots: texture_2d<f32>;  // the sample table

struct DropOut {
  @builtin(position) position: vec4f,
  @location(0) local: vec2f,
  @location(1) info: vec4f,
  @location(2) @interpolate(flat) tint: vec3f,
  @location(3) @interpolate(flat) geometry: vec4f,
}

fn dropClip(p: vec2f) -> vec4f {
  let scale = params.size.xy / params.size.zw;
  let q = p * scale;
  return pixelClip(q, params.size.xy);
}

fn dropCulled() -> DropOut {
  var o: DropOut;
  o.position = vec4f(2.0, 2.0, 0.0, 1.0);
  return o;
}

@vertex
fn vs_drop(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> DropOut {
  let count = u32(params.timing.z);
  if (count == 0u) { return dropCulled(); }
  let splash = ii >= count;
  let i = select(ii, ii - count, splash);
  if (i >= arrayLength(&drops)) { return dropCulled(); }
  let d = drops[i];
  if ((d.flags & 1u) == 0u || d.strength <= 0.0) { return dropCulled(); }
  let seed = u32(params.timing.w);
  let L = max(params.timing.y, 0.05);
  let unit = params.finish.z;
  let sim = params.size.zw;
  let scale = params.size.xy / sim;
  let pad = 1.0 / min(scale.x, scale.y);
  let corner = quadCorner(vi);

  var strength = d.strength;
  var bright = params.life.z;
  var len = d.len;
  var markScale = 1.0;
  var ink = params.ink.rgb;
  if (RAIN_FIELD_ON) {
    if (fieldActive(field)) {
      let back = d.age / L;
      var fp = field;
      fp.f1.x = field.f1.x - back * params.wave.x;
      fp.f4.z = fract(field.f4.z - back);
      let tv = fieldPump(fp, strength, 0.0);
      let f = fieldAt(fp, clamp(d.birth.x / sim.x, 0.0, 1.0), clamp(d.birth.y / sim.y, 0.0, 1.0), fp.f1.x, tv);
      strength = fieldBlendUnit(fp, tv, f);
      let gap = fieldGapFactors(fp, f);
      let reveal = fieldRevealFactors(field, clamp(d.pos.x / sim.x, 0.0, 1.0), clamp(d.pos.y / sim.y, 0.0, 1.0), tv, 0.0);
      let carve = gap.x * reveal.x;
      if (carve <= 0.0) { return dropCulled(); }
      bright = params.life.z * carve;
      len = len * gap.y;
      markScale = gap.y;
      if (field.f3.w > 0.5) {
        let shade = select(tv, f, field.f0.y > 0.5 && field.f0.y < 1.5);
        ink = fieldPaletteColor(field, shade, 0.0);
      }
    }
  }

  var o: DropOut;
  o.tint = ink;
  o.local = corner;
  if (splash) {
    if (params.finish.y < 0.5 || (d.flags & 4u) == 0u || dropDraw(i, 0u, seed, 40u) >= 0.5) { return dropCulled(); }
    let since = d.age - d.deathAge;
    if (since < 0.0) { return dropCulled(); }
    let remaining = (0.4 + 1.2 * dropDraw(i, 0u, seed, 41u)) - since;
    if (remaining <= 0.0) { return dropCulled(); }
    let cx = d.deathPos.x + (dropDraw(i, 0u, seed, 42u) - 0.5) * 0.06 * sim.x;
    let cy = 0.965 * sim.y + (dropDraw(i, 0u, seed, 43u) - 0.35) * 0.03 * sim.y;
    let w = unit * (1.0 + 3.0 * dropDraw(i, 0u, seed, 44u)) * markScale;
    let h = max(1.0, 0.45 * unit) * markScale;
    let alpha = min(0.8, remaining) * bright * 0.8;
    if (alpha <= 0.004) { return dropCulled(); }
    let centre = vec2f(cx + w / 2.0, cy + h / 2.0);
    let halfSize = vec2f(w / 2.0, h / 2.0);
    o.position = dropClip(centre + (corner * 2.0 - 1.0) * (halfSize + pad));
    o.info = vec4f(halfSize, alpha, 1.0);
    o.geometry = vec4f(centre, 1.0, 0.0);
    return o;
  }
  if ((d.flags & 2u) == 0u) { return dropCulled(); }
  let alpha = strength * min(1.0, 0.35 + rainDiv(d.age, 0.12)) * d.fade * bright;
  if (alpha <= 0.01) { return dropCulled(); }
  let full = len * params.life.y * unit * 6.0;
  let streakLen = min(full, d.travelled);
  if (streakLen < 1.1 * unit) {
    let side = max(1.0, 0.7 * unit) * markScale;
    let halfSize = vec2f(side / 2.0);
    o.position = dropClip(d.pos + (corner * 2.0 - 1.0) * (halfSize + pad));
    o.info = vec4f(halfSize, alpha, 1.0);
    o.geometry = vec4f(d.pos, 1.0, 0.0);
    return o;
  }
  let halfWidth = max(1.0, 0.55 * unit) / 2.0;
  let tail = d.pos - d.dir * streakLen;
  let across = vec2f(-d.dir.y, d.dir.x);
  let along = -pad + corner.x * (streakLen + 2.0 * pad);
  let side = (corner.y * 2.0 - 1.0) * (halfWidth + pad);
  o.position = dropClip(tail + d.dir * along + across * side);
  o.info = vec4f(streakLen, halfWidth, alpha, 0.0);
  o.geometry = vec4f(tail, d.dir);
  return o;
}

// Coverage of one sample at simulation point p.
fn dropCoverage(p: vec2f, info: vec4f, geometry: vec4f) -> f32 {
  let d = p - geometry.xy;
  var c = 0.0;
  if (info.w > 0.5) {
    if (abs(d.x) < info.x && abs(d.y) < info.y) { c = info.z; }
  } else {
    let dir = geometry.zw;
    let along = dot(d, dir);
    let across = abs(dot(d, vec2f(-dir.y, dir.x)));
    if (along >= 0.0 && along < info.x && across < info.y) {
      c = info.z * clamp(info.y + 0.5 - across, 0.0, 1.0);
      if (along < 0.7 * info.x) { c = c * 0.55; }
    }
  }
  return select(c, 0.0, c <= 0.002);
}

@fragment
fn fs_drop(frag: DropOut) -> @location(0) vec4f {
  let n = dropSubsamples();
  let at = vec2i(floor(frag.position.xy));
  var sum = 0.0;
  for (var k = 0u; k < n * n; k = k + 1u) {
    let x = textureLoad(spots, vec2i(at.x, i32(k % n)), 0).r;
    let y = textureLoad(spots, vec2i(at.y, i32(DROP_SUBSAMPLES_MOST + k / n)), 0).r;
    sum = sum + dropCoverage(vec2f(x, y), frag.info, frag.geometry);
  }
  let cov = sum / f32(n * n);
  if (cov <= 0.0) { discard; }
  return vec4f(frag.tint * max(params.finish.w, 0.0) * cov, cov);
}
