// What the CRT screen keeps between frames: the grime on the glass and the
// room light on it, drawn again when the frame's size or their setting
// changes (the room light every frame of a Powered On drift).
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/signalNoise.wgsl"
//! import "fx/crt_screen/crtParams.wgsl"

fn pane(x: f32, a: f32, b: f32, soft: f32) -> f32 {
  return smoothstep(a - soft, a + soft, x) * (1.0 - smoothstep(b - soft, b + soft, x));
}

fn windowAnchor(style: i32) -> vec2f {
  if (style == 3) {
    return vec2f(0.50, 0.14);
  }
  if (style == 4) {
    return vec2f(0.70, 0.30);
  }
  return vec2f(0.78, 0.30);
}

fn windowMask(style: i32, u: f32, v: f32) -> f32 {
  if (style == 1) {
    return (pane(u, 0.700, 0.778, 0.010) + 0.92 * pane(u, 0.796, 0.874, 0.010)) *
           (pane(v, 0.100, 0.250, 0.014) + 0.82 * pane(v, 0.272, 0.420, 0.014));
  }
  if (style == 2) {
    return (pane(u, 0.716, 0.782, 0.009) + 0.90 * pane(u, 0.800, 0.866, 0.009)) * pane(v, 0.040, 0.880, 0.070);
  }
  if (style == 3) {
    return pane(v, 0.090, 0.190, 0.045) * pane(u, 0.120, 0.900, 0.120);
  }
  if (style == 4) {
    let a = (u - 0.70) / 0.26;
    let b = (v - 0.30) / 0.34;
    return exp(-(a * a + b * b) * 1.1);
  }
  let e = (v - 0.24) / 0.36;
  return (0.70 * pane(u, 0.630, 0.668, 0.009) + 0.62 * pane(u, 0.684, 0.716, 0.009) +
          1.00 * pane(u, 0.735, 0.812, 0.013) + 0.88 * pane(u, 0.828, 0.944, 0.013)) *
         (0.34 + 0.66 * exp(-(e * e)));
}

// A degree 4 least-squares fit of a reference room's light, per channel.
fn roomLevel(u: f32, v: f32) -> vec3f {
  let k00 = vec3f(0.25127, 0.25787, 0.14334);
  let k01 = vec3f(0.81977, 1.36835, 1.99295);
  let k02 = vec3f(-0.84394, -2.00265, -2.99360);
  let k03 = vec3f(0.13255, 1.10508, 1.30808);
  let k04 = vec3f(0.00136, -0.32142, -0.16704);
  let k10 = vec3f(2.45870, 2.95540, 2.91117);
  let k11 = vec3f(-5.88468, -7.18204, -7.85798);
  let k12 = vec3f(3.81077, 5.13523, 5.23486);
  let k13 = vec3f(0.14420, -0.27331, 0.35024);
  let k20 = vec3f(-6.40136, -7.62565, -6.25516);
  let k21 = vec3f(7.37189, 8.76701, 8.94218);
  let k22 = vec3f(-4.27918, -4.69628, -5.56826);
  let k30 = vec3f(7.80838, 9.18190, 6.78899);
  let k31 = vec3f(-1.08868, -1.73178, -0.99699);
  let k40 = vec3f(-3.87079, -4.43990, -3.41509);
  return k00 + v * (k01 + v * (k02 + v * (k03 + v * k04))) + u * (k10 + v * (k11 + v * (k12 + v * k13))) +
         u * u * (k20 + v * (k21 + v * k22)) + u * u * u * (k30 + v * k31) + u * u * u * u * k40;
}

fn reflectionField(uv: vec2f, strength: f32, streaks: f32, style: i32, windowSize: f32, tintColor: vec3f) -> vec3f {
  let u = clamp(uv.x, 0.0, 1.0);
  let v = clamp(uv.y, 0.0, 1.0);
  var level = roomLevel(u, v);
  if (streaks > 0.001) {
    let sx = u + (v - 0.5) * 0.06;
    let a = windowAnchor(style);
    let s = max(windowSize, 0.05);
    let core = a + (vec2f(sx, v) - a) / s;
    let halo = a + (vec2f(sx, v) - a) / (1.45 * s);
    let light = windowMask(style, core.x, core.y) + windowMask(style, halo.x, halo.y) * 0.42;
    level = level + light * 0.20 * streaks * vec3f(1.06, 1.0, 0.90);
  }
  let mean = max((tintColor.r + tintColor.g + tintColor.b) / 3.0, 0.0001);
  level = level * ((tintColor / mean) / vec3f(0.93827, 1.04938, 1.01235));
  return mix(vec3f(1.0), clamp(level, vec3f(0.0), vec3f(1.0)), strength);
}

// The hashes of the four corners come from one call site in a loop the
// compiler cannot unroll, so the hash is compiled once.
fn vnoise(p: vec2f, seed: f32) -> f32 {
  let i = floor(p);
  let f = p - i;
  var h: array<f32, 4>;
  for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
    let x = select(i.x, i.x + 1.0, (k & 1u) == 1u);
    let y = select(i.y, i.y + 1.0, k >= 2u);
    h[k] = signalHash(x, y, seed);
  }
  let w = f * f * (3.0 - 2.0 * f);
  return mix(mix(h[0], h[1], w.x), mix(h[2], h[3], w.x), w.y);
}

// (multiplier, added light) of dust, motes and scratches on the glass.
fn glassGrime(p: vec2f, h: f32, amount: f32) -> vec2f {
  let s = max(h / 720.0, 0.35);
  var scales = array<vec3f, 3>(vec3f(150.0, 7.0, 0.55), vec3f(48.0, 29.0, 0.30), vec3f(18.0, 71.0, 0.15));
  var cloud = 0.0;
  for (var i = 0u; i < u32(params.loops.z); i = i + 1u) {
    let o = scales[i % 3u];
    cloud = cloud + vnoise(p / (o.x * s), o.y) * o.z;
  }
  let smudge = smoothstep(0.50, 0.90, cloud);
  var mul = 1.0 - 0.14 * smudge * amount;
  var add = 0.05 * smoothstep(0.70, 0.99, cloud) * amount;

  let cell = 30.0 * s;
  let g = floor(p / cell);
  let wander = 9.0 * s * sin(0.0042 * p.y) + 18.0 * s * sin(0.0011 * p.y);
  let band = 46.0 * s;
  let lane = floor((p.x + wander) / band);
  // Every hash of the motes (cell g) and of the scratches (lane) from one
  // call site.
  var at = array<vec3f, 8>(vec3f(g, 17.0), vec3f(g, 23.0), vec3f(g, 41.0), vec3f(g, 59.0), vec3f(g, 83.0),
                           vec3f(lane, 3.0, 91.0), vec3f(lane, 5.0, 97.0), vec3f(lane, 11.0, 103.0));
  var hashes: array<f32, 8>;
  for (var k = 0u; k < opaque_count(8u); k = k + 1u) {
    hashes[k] = signalHash(at[k].x, at[k].y, at[k].z);
  }
  if (hashes[0] > 0.62 - 0.30 * smudge) {
    let centre = (g + vec2f(hashes[1], hashes[2])) * cell;
    let r = hashes[3];
    let radius = (1.1 + 5.2 * r * r) * s;
    let m = 1.0 - smoothstep(0.35 * radius, radius, length(p - centre));
    if (hashes[4] > 0.62) {
      add = add + 0.16 * m * amount;
    } else {
      mul = mul - 0.30 * m * amount;
    }
  }

  if (hashes[5] > 0.88) {
    let centre = (lane + hashes[6]) * band;
    let width = (0.5 + 0.9 * hashes[7]) * s;
    let line = 1.0 - smoothstep(0.3 * width, width, abs(p.x + wander - centre));
    let along = smoothstep(0.42, 0.72, vnoise(vec2f(7.0 * lane, p.y / (90.0 * s)), 131.0));
    add = add + 0.11 * line * along * amount;
    mul = mul - 0.05 * line * along * amount;
  }
  return vec2f(mul, add);
}

// The grime fs_crt multiplies and adds at this output pixel.
@fragment
fn fs_crtGrime(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return vec4f(glassGrime(frag.xy, params.resolution.y, clamp(params.grime, 0.0, 1.0)), 0.0, 0.0);
}

// The room light at output pixel p, its sheen moved when Powered On.
fn roomAt(p: vec2f) -> vec3f {
  let uv = p / params.resolution;
  var fieldUv = uv;
  if (params.drift > 0.001) {
    fieldUv = uv + vec2f(params.sheenX, params.sheenY) / params.resolution;
  }
  return reflectionField(fieldUv, clamp(params.reflection, 0.0, 1.0), clamp(params.streaks, 0.0, 1.0),
                         i32(round(params.windowStyle)), clamp(params.windowSize, 0.1, 4.0),
                         clamp(params.tintColor.rgb, vec3f(0.0), vec3f(1.0)));
}

// The room light fs_crt burns in at this output pixel.
@fragment
fn fs_crtRoom(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return vec4f(roomAt(frag.xy), 0.0);
}
