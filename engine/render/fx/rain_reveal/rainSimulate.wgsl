// Rain reveal simulate kernel: one invocation per drop works out its state
// at the frame's phase and stores its record, so that the six vertices of
// its streak and of its splash only read it. Everything a drop is born with
// is a hash of (index, life number, seed); its lifetime is rounded so a
// whole number of lives fits the loop, and its position now is integrated
// from its birth in 24 steps.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var emit_tex: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> maxima: array<u32, 4>;
@group(0) @binding(3) var<storage, read_write> drops: array<DropRecord>;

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

fn dropRecord(d: Drop) -> DropRecord {
  var r: DropRecord;
  r.pos = d.pos;
  r.dir = d.dir;
  r.birth = d.birth;
  r.deathPos = d.deathPos;
  r.travelled = d.travelled;
  r.age = d.age;
  r.maxDrop = d.maxDrop;
  r.strength = d.strength;
  r.len = d.len;
  r.deathAge = d.deathAge;
  r.flags = select(0u, 1u, d.born) | select(0u, 2u, d.alive) | select(0u, 4u, d.splashed);
  r.fade = 0.0;
  if (d.alive) { r.fade = reproduciblePower(max(0.0, 1.0 - rainDiv(d.travelled, d.maxDrop)), 0.6); }
  return r;
}

@compute @workgroup_size(64)
fn cs_drops(@builtin(global_invocation_id) gid: vec3u) {
  let i = gid.x;
  if (i >= u32(params.timing.z) || i >= arrayLength(&drops)) { return; }
  let d = dropAt(i);
  drops[i] = dropRecord(d);
}
