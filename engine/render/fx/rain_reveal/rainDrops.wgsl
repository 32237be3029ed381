// Rain reveal drops: one instanced program draws every drop's streak (or,
// while it wells up, its speck) and, in the instances after them, its
// splash. A drop is no stored particle: its birth, lifetime and path are
// worked out here from its index, the seed and the loop phase alone, by
// rejection sampling on the emission map and 24 steps of integration from
// its birth. The field code runs only where RAIN_FIELD_ON is set.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"

const RAIN_FIELD_ON: bool = false;

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var emit_tex: texture_2d<f32>;
@group(0) @binding(3) var<storage, read> maxima: array<u32, 4>;

struct DropOut {
  @builtin(position) position: vec4f,
  @location(0) local: vec2f,
  @location(1) info: vec4f,
  @location(2) @interpolate(flat) tint: vec3f,
  @location(3) @interpolate(flat) geometry: vec4f,
}

fn dropHash(v: u32) -> u32 {
  var x = v;
  x = x ^ (x >> 16u);
  x = x * 0x7feb352du;
  x = x ^ (x >> 15u);
  x = x * 0x846ca68bu;
  x = x ^ (x >> 16u);
  return x;
}

fn dropDraw(index: u32, life: u32, seed: u32, salt: u32) -> f32 {
  let h = dropHash((index * 0x9e3779b9u) ^ dropHash((life * 0x85ebca6bu) ^ dropHash(seed * 0xc2b2ae35u + salt)));
  return f32(h >> 8u) / 16777216.0;
}

fn dropEmission(p: vec2f) -> vec4f {
  let cell = clamp(vec2i(floor(p / 2.0)), vec2i(0), vec2i(params.emit.xy) - 1);
  return textureLoad(emit_tex, cell, 0);
}

struct Drop {
  pos: vec2f,
  dir: vec2f,
  travelled: f32,
  age: f32,
  maxDrop: f32,
  strength: f32,
  len: f32,
  alive: bool,
  born: bool,
  deathAge: f32,
  deathPos: vec2f,
  splashed: bool,
  birth: vec2f,
}

fn dropAt(i: u32) -> Drop {
  var d: Drop;
  let seed = u32(params.timing.w);
  let L = max(params.timing.y, 0.05);
  let unit = params.finish.z;
  let speed = params.motion.z;
  let emerge = params.motion.w;
  let sim = params.size.zw;
  let v = 0.55 + 0.9 * dropDraw(i, 0u, seed, 1u);
  let travel = sim.y * (0.05 + 1.3 * reproduciblePower(dropDraw(i, 0u, seed, 2u), 2.5));
  d.maxDrop = max(1.0, travel * params.life.x);
  var terminal = rainDiv(d.maxDrop, max(speed * v, 0.0001));
  if (emerge > 0.01) { terminal = terminal + emerge * 0.6153846153846154; }
  let raw = max(0.05, terminal);
  let lives = max(1.0, round(rainDiv(L, raw)));
  let period = rainDiv(L, lives);
  let offset = dropDraw(i, 0u, seed, 3u) * period;
  let c = rainDiv(params.timing.x - offset, period);
  let base = floor(c);
  d.age = max(0.0, (c - base) * period);
  let n = i32(lives);
  let life = u32(((i32(base) % n) + n) % n);

  d.born = false;
  let wmax = bitcast<f32>(maxima[1]);
  if (wmax > 0.0) {
    for (var k = 0u; k < opaque_count(16u); k = k + 1u) {
      let salt = 7u * k + 101u;
      let p = vec2f(dropDraw(i, life, seed, salt) * sim.x, dropDraw(i, life, seed, salt + 1u) * sim.y);
      if (dropDraw(i, life, seed, salt + 2u) * wmax < dropEmission(p).g) {
        d.birth = p;
        d.born = true;
        break;
      }
    }
  }
  if (!d.born) { return d; }
  d.strength = 0.35 + 0.65 * dropEmission(d.birth).r;
  d.len = 0.4 + repro_mul(2.2 * dropDraw(i, life, seed, 4u), dropDraw(i, life, seed, 5u));
  let angle = params.motion.x + (dropDraw(i, life, seed, 6u) - 0.5) * params.motion.y;
  let baseDir = vec2f(rainSin(angle), rainCos(angle));

  let stepDt = rainDiv(d.age, 24.0);
  var pos = d.birth;
  var dir = baseDir;
  var travelled = 0.0;
  var dead = false;
  d.splashed = false;
  let follow = params.life.w;
  for (var s = 0u; s < opaque_count(24u); s = s + 1u) {
    let a = f32(s) * stepDt;
    dir = baseDir;
    var speedScale = 1.0;
    if (follow > 0.0) {
      let cell = dropEmission(pos);
      let sf = min(0.65, cell.a * follow) * reproducibleExp(-rainDiv(travelled, 45.0 * unit));
      if (sf > 0.02) {
        var tangent = vec2f(rainSin(cell.b), rainCos(cell.b));
        if (dot(tangent, baseDir) < 0.0) { tangent = -tangent; }
        speedScale = 1.0 - sf * (1.0 - min(1.0, dot(tangent, baseDir) + 0.15));
        let mixed = (1.0 - sf) * baseDir + sf * tangent;
        let m = rainLength(mixed);
        if (m > 0.0) { dir = vec2f(rainDiv(mixed.x, m), rainDiv(mixed.y, m)); }
      }
    }
    var ramp = 1.0;
    if (emerge > 0.01) {
      let r = rainDiv(a + stepDt, emerge);
      if (r < 1.0) { ramp = reproduciblePower(r, 1.6); }
    }
    let advance = repro_mul(repro_mul(repro_mul(repro_mul(speed, v), ramp), speedScale), stepDt);
    pos = pos + dir * advance;
    travelled = travelled + advance;
    let outside = pos.x < -12.0 * unit || pos.y < -12.0 * unit || pos.x > sim.x + 12.0 * unit ||
      pos.y > sim.y + 12.0 * unit;
    let floored = dir.y > 0.25 && pos.y > 0.965 * sim.y;
    if (travelled > d.maxDrop || outside || floored) {
      dead = true;
      d.splashed = floored && !(travelled > d.maxDrop || outside);
      d.deathAge = min(d.age, a + stepDt);
      d.deathPos = pos;
      break;
    }
  }
  if (!dead) { d.deathAge = period; }
  d.pos = pos;
  d.dir = dir;
  d.travelled = travelled;
  d.alive = !dead && travelled > 0.0;
  return d;
}

fn dropClip(p: vec2f) -> vec4f {
  let scale = params.size.xy / params.size.zw;
  let q = p * scale;
  return vec4f(q.x / params.size.x * 2.0 - 1.0, 1.0 - q.y / params.size.y * 2.0, 0.0, 1.0);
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
  let d = dropAt(i);
  if (!d.born || d.strength <= 0.0) { return dropCulled(); }
  let seed = u32(params.timing.w);
  let L = max(params.timing.y, 0.05);
  let unit = params.finish.z;
  let sim = params.size.zw;
  let scale = params.size.xy / sim;
  let pad = 1.0 / min(scale.x, scale.y);
  let corners = array<vec2f, 6>(vec2f(0.0, 0.0), vec2f(1.0, 0.0), vec2f(0.0, 1.0), vec2f(0.0, 1.0),
                                vec2f(1.0, 0.0), vec2f(1.0, 1.0));
  let corner = corners[vi % 6u];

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
    if (params.finish.y < 0.5 || !d.splashed || dropDraw(i, 0u, seed, 40u) >= 0.5) { return dropCulled(); }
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
  if (!d.alive) { return dropCulled(); }
  let fade = reproduciblePower(max(0.0, 1.0 - rainDiv(d.travelled, d.maxDrop)), 0.6);
  let alpha = strength * min(1.0, 0.35 + rainDiv(d.age, 0.12)) * fade * bright;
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
  let scale = params.size.xy / params.size.zw;
  let ps = params.ink.a;
  let n = select(u32(min(4.0, ceil(1.0 / ps))), 1u, ps >= 1.0);
  var sum = 0.0;
  for (var k = 0u; k < n * n; k = k + 1u) {
    let offset = (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
    let q = floor(frag.position.xy) + 0.5 + offset;
    let p = vec2f(rainDiv(q.x, scale.x), rainDiv(q.y, scale.y));
    sum = sum + dropCoverage(p, frag.info, frag.geometry);
  }
  let cov = sum / f32(n * n);
  if (cov <= 0.0) { discard; }
  return vec4f(frag.tint * max(params.finish.w, 0.0) * cov, cov);
}
