// Stardust: one candidate star per lattice cell, lit where the picture's tone
// falls in the chosen zone or where it has edges, twinkling, drifting and
// cycling colours in whole cycles per loop, over faint falling dust, an
// optional dimmed underlay and a dark plate that follow the picture's matte.
// The program declares SD_PASS_OVER: whether stars and motes that cannot
// reach the pixel are passed over before they are reckoned.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct StardustParams {
  lattice: vec2f,       // cell pitch in output pixels
  frame: vec4f,         // width, height, loop phase, pixel scale
  particle0: vec4f,     // density, particle size, search ring, threshold 0..254
  particle1: vec4f,     // underlay, twinkle speed, shimmer, drift
  style: vec4f,         // dust, palette, mode, cycle
  motion: vec4f,        // cycle speed, animate, seed, background opacity
  colorA: vec4f,
  colorB: vec4f,
  finishParams: vec4f,  // transparent, emissive gain, cell pitch in source texels
  tone: vec4f,          // zone, band low, band high, loop length (s)
  plate: vec4f,
  holoBlue: vec4f,
  holoCyan: vec4f,
  holoMagenta: vec4f,
  holoWhite: vec4f,
  cycleWhite: vec4f,
  flash: vec4f,
  loops: vec4f,         // x: the dust search ring
}

@group(0) @binding(0) var<uniform> params: StardustParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var picture: texture_2d<f32>;

const SD_TAU: f32 = 6.28318530718;
const SD_INV_TAU: f32 = 0.15915494309189535;
const SD_LUMA = vec3f(0.299, 0.587, 0.114);

fn hashUint(x: u32) -> u32 {
  var v = (x ^ (x >> 16u)) * 0x7feb352du;
  v = (v ^ (v >> 15u)) * 0x846ca68bu;
  return v ^ (v >> 16u);
}

fn hashCell(c: vec2i, channel: u32) -> f32 {
  let seed = u32(max(0.0, params.motion.z));
  let h = ((bitcast<u32>(c.x) + 1u) * 0x9e3779b1u) ^ ((bitcast<u32>(c.y) + 1u) * 0x85ebca77u) ^
          ((channel + 1u) * 0xc2b2ae3du) ^ ((seed + 1u) * 0x27d4eb2fu);
  return f32(hashUint(h)) / 4294967295.0;
}

fn srcAt(p: vec2f) -> vec4f {
  let dims = vec2i(textureDimensions(src));
  return textureLoad(src, clamp(vec2i(floor(p)), vec2i(0), dims - 1), 0);
}

fn pictureAt(p: vec2i) -> vec4f {
  let dims = vec2i(textureDimensions(picture));
  return textureLoad(picture, clamp(p, vec2i(0), dims - 1), 0);
}

// Light of a square star of `size` at raster scale `s`, against the canvas.
fn starArea(z: f32) -> f32 {
  if (z >= 1.0) { return z * z + 0.2; }
  return 0.3 * (z + 1.0) * (z + 1.0);
}

fn starLight(size: f32, s: f32) -> f32 {
  if (s == 1.0) { return 1.0; }
  return s * s * starArea(size / s) / starArea(size);
}

fn squareCoverage(d: vec2f, size: f32) -> f32 {
  let r = max(abs(d.x), abs(d.y));
  return 1.0 - smoothstep(max(0.0, size * 0.5 - 0.5), size * 0.5 + 0.5, r);
}

fn toneResponse(lum: f32) -> f32 {
  let zone = i32(params.tone.x + 0.5);
  let threshold = clamp(params.particle0.w / 255.0, 0.0, 0.99);
  var r = 0.0;
  if (zone == 0) {
    r = max(0.0, (lum - threshold) / (1.0 - threshold));
  } else if (zone == 6) {
    let low = params.tone.y;
    let high = params.tone.z;
    r = smoothstep(low - 0.1, low + 0.1, lum) * (1.0 - smoothstep(high - 0.1, high + 0.1, lum));
  } else {
    let gate = select(clamp((lum - threshold) / 0.06, 0.0, 1.0), 1.0, threshold <= 0.0);
    if (zone == 1) {
      r = (1.0 - smoothstep(0.45, 0.8, lum)) * gate;
    } else if (zone == 2) {
      r = (1.0 - smoothstep(0.22, 0.48, lum)) * gate;
    } else if (zone == 3) {
      r = smoothstep(0.18, 0.4, lum) * (1.0 - smoothstep(0.6, 0.82, lum)) * gate;
    } else if (zone == 4) {
      r = smoothstep(0.55, 0.85, lum) * gate;
    } else {
      r = gate;
    }
  }
  if (r <= 0.0) { return 0.0; }
  return pow(r, 0.7);
}

fn holoColour(pick: f32) -> vec3f {
  if (pick >= 0.93) { return params.holoWhite.rgb; }
  if (pick >= 0.75) { return params.holoMagenta.rgb; }
  if (pick >= 0.5) { return params.holoCyan.rgb; }
  return params.holoBlue.rgb;
}

// The cycle's share of colour B at phase P; -1 while the cycle is off.
fn cycleAmount(P: f32) -> f32 {
  let code = i32(params.style.w + 0.5);
  let L = params.tone.w;
  let speed = params.motion.x;
  if (code == 1) {
    let ticks = 2.0 * max(1.0, round(speed * L));
    return floor(P * ticks) % 2.0;
  }
  if (code == 2) {
    return 0.5 + 0.5 * sin(SD_TAU * max(1.0, round(speed * L)) * P);
  }
  return -1.0;
}

// The hologram colour, or the cycle colour while the cycle runs.
fn paletteColour(pick: f32, lum: f32, amount: f32) -> vec3f {
  if (amount < 0.0) { return holoColour(pick) * (0.35 + 0.65 * lum); }
  var c = mix(params.colorA.rgb, params.colorB.rgb, amount);
  if (pick > 0.96) { c = c * 0.35 + params.cycleWhite.rgb * 0.65; }
  return min(c * (0.35 + 0.65 * lum) * (0.75 + 0.5 * pick), vec3f(1.0));
}

// Whether pixel p lies beyond anything the star of the cell centred at
// `centre` can cover while no sound move moves or swells it: the drift
// moves a star at most 1.1 drift from its centre and the size grows at most
// 1.3 (jitter) x 1.8 (flash), and coverage is 0 from half the size plus
// half a pixel out. The margins cover the rounding of the star's own
// steps, so a star passed over here is one whose coverage reads 0.
// A size that is not positive covers every pixel, so only a positive pixel
// scale passes stars over; nor does a loop too long for the drift's angle
// to stay finite, as the drift is then NaN and covers every pixel too.
fn beyondStar(p: vec2f, centre: vec2f, ps: f32) -> bool {
  if (!SD_PASS_OVER || moves.head.y > 0.001 || !(ps > 0.0) || !(abs(params.tone.w) < 1e37)) { return false; }
  let far = max(abs(p.x - centre.x), abs(p.y - centre.y));
  let drift = 1.1 * abs(params.particle1.w * ps) * 1.01;
  let size = abs(params.particle0.y * ps) * 1.3 * 1.8 * 1.001;
  return far > drift + size * 0.5 + 0.5 + 0.05 + far * 1e-5;
}

// Whether pixel p lies beyond anything the mote of dust cell c can cover:
// a mote sits from 0.12 to 0.88 of its cell across and anywhere in its cell
// down (its fall wraps within the cell), it is at most 1.5 pixel scales
// wide, and its coverage is 0 from half its size plus half a pixel out. The
// margin covers the rounding of the mote's own steps, the fall's included.
fn beyondMote(c: vec2i, p: vec2f, D: f32) -> bool {
  let ps = params.frame.w;
  if (!SD_PASS_OVER || !(ps > 0.0)) { return false; }
  let slack = (12.0 * abs(params.tone.w) + 2.0 * D + abs(p.x) + abs(p.y)) * 1e-5;
  let reach = 0.75 * ps * 1.001 + 0.5 + 0.05 + slack;
  let cf = vec2f(c);
  return p.x < (cf.x + 0.12) * D - reach || p.x > (cf.x + 0.88) * D + reach || p.y < cf.y * D - reach ||
         p.y > (cf.y + 1.0) * D + reach;
}

// The premultiplied light of cell c's star at pixel p.
fn cellStar(c: vec2i, p: vec2f, P: f32, amount: f32) -> vec4f {
  let W = params.frame.x;
  let H = params.frame.y;
  let ps = params.frame.w;
  let L = params.tone.w;
  let angle = SD_TAU * P;
  let cf = vec2f(c) + 0.5;
  let centre = cf * params.lattice;
  if (centre.x < 0.0 || centre.y < 0.0 || centre.x >= W || centre.y >= H) { return vec4f(0.0); }
  if (beyondStar(p, centre, ps)) { return vec4f(0.0); }
  let pitch = params.finishParams.zw;
  let at = cf * pitch;
  let s = srcAt(at);
  if (s.a <= 0.001) { return vec4f(0.0); }
  let lum = dot(s.rgb, SD_LUMA);
  let rightLum = dot(srcAt(at + vec2f(pitch.x, 0.0)).rgb, SD_LUMA);
  let downLum = dot(srcAt(at + vec2f(0.0, pitch.y)).rgb, SD_LUMA);

  let response = toneResponse(lum);
  let edge = min(1.0, (abs(lum - rightLum) + abs(lum - downLum)) / (42.0 / 255.0)) * 1.5;
  let mode = i32(params.style.z + 0.5);
  var base = response;
  if (mode == 1) { base = max(response, min(1.0, edge)); }
  if (mode == 2) { base = edge; }
  if (base <= 0.01) { return vec4f(0.0); }

  let phase = hashCell(c, 0u) * SD_TAU;
  let phase2 = hashCell(c, 1u) * SD_TAU;
  let pick = hashCell(c, 2u);
  let sizeJitter = 0.7 + 0.6 * hashCell(c, 3u);
  let speed = 0.6 + 0.9 * hashCell(c, 4u);

  let shimmer = params.particle1.z;
  let rate = params.particle1.y * 3.0 * speed;
  let cycles = select(0.0, max(1.0, round(rate * L * SD_INV_TAU)), rate > 0.0);
  let twinkle = 1.0 - 0.6 * shimmer + 0.6 * shimmer * (0.5 + 0.5 * sin(angle * cycles + phase));
  let alpha = base * twinkle * s.a;
  if (alpha <= 0.02) { return vec4f(0.0); }

  let d = params.particle1.w * ps;
  var offset = vec2f(1.1 * d * sin(angle * max(1.0, round(0.9 * speed * L * SD_INV_TAU)) + phase2),
                     1.1 * d * cos(angle * max(1.0, round(0.7 * speed * L * SD_INV_TAU)) + phase));
  var audioSize = 1.0;
  if (moves.head.y > 0.001) {
    let features = movesFeatures(s.rgb, min(1.0, edge));
    let n = centre / vec2f(W, H);
    audioSize = 1.6 * movesSizeFactor(moves, features, 0.625, n);
    offset = offset + movesOffset(moves, features, n, max(4.0, params.lattice.y), vec2f(W, H));
  }

  let flash = shimmer > 0.3 && twinkle > 0.985 && pick > 0.75;
  let size = params.particle0.y * ps * sizeJitter * select(1.0, 1.8, flash) *
             clamp(sqrt(max(audioSize, 0.0)), 0.4, 1.9);
  let coverage = squareCoverage(p - centre - offset, size);
  if (coverage <= 0.001) { return vec4f(0.0); }

  var colour = paletteColour(pick, lum, amount);
  if (params.style.y > 0.5) { colour = s.rgb * 1.25; }
  if (flash) { colour = params.flash.rgb; }
  let a = min(1.0, alpha * coverage * audioSize) * starLight(size, ps);
  return vec4f(colour * a, a);
}

// The falling dust mote of dust cell c at pixel p (premultiplied).
fn dustMote(c: vec2i, p: vec2f, D: f32, P: f32, amount: f32) -> vec4f {
  let dust = params.style.x;
  if (dust <= 0.0 || beyondMote(c, p, D) || hashCell(c, 20u) > dust) { return vec4f(0.0); }
  let L = params.tone.w;
  let ps = params.frame.w;
  let pick = hashCell(c, 21u);
  let speed = 3.0 + 9.0 * hashCell(c, 22u);
  let phase = SD_TAU * hashCell(c, 23u);
  let twinkleSpeed = 0.4 + 1.2 * hashCell(c, 24u);
  let x = (f32(c.x) + 0.12 + 0.76 * hashCell(c, 25u)) * D;
  let localY = (0.12 + 0.76 * hashCell(c, 26u)) * D;
  let fall = max(1.0, round(speed * L / D));
  let y = f32(c.y) * D + (((localY - P * fall * D) % D) + D) % D;
  let size = (0.4 + 1.1 * hashCell(c, 27u)) * ps;
  let coverage = squareCoverage(p - vec2f(x, y), size);
  if (coverage <= 0.001) { return vec4f(0.0); }
  let twinkle = 0.35 + 0.65 * (0.5 + 0.5 * sin(SD_TAU * P * max(1.0, round(twinkleSpeed * 2.0 * L * SD_INV_TAU)) + phase));
  let a = 0.35 * twinkle * coverage * starLight(size, ps);
  return vec4f(paletteColour(pick, 200.0 / 255.0, amount) * a, a);
}

@fragment
fn fs_stardust(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = frag.xy;
  let W = params.frame.x;
  let H = params.frame.y;
  let P = select(0.0, params.frame.z, params.motion.y > 0.5);
  let amount = cycleAmount(P);

  // The picture under the pixel: its own texel at the output's size, else
  // a bilinear mix.
  let pdims = vec2f(textureDimensions(picture));
  var under = vec4f(0.0);
  if (pdims.x == W && pdims.y == H) {
    under = pictureAt(vec2i(floor(p)));
  } else {
    let q = p * pdims / vec2f(W, H) - 0.5;
    let i = vec2i(floor(q));
    let f = q - floor(q);
    let top = mix(pictureAt(i), pictureAt(i + vec2i(1, 0)), f.x);
    let bottom = mix(pictureAt(i + vec2i(0, 1)), pictureAt(i + vec2i(1, 1)), f.x);
    under = mix(top, bottom, f.y);
  }
  let matte = clamp(under.a, 0.0, 1.0);

  let plateAlpha = select(params.motion.w, 0.0, params.finishParams.x > 0.5) * matte;
  var paper = params.plate.rgb * plateAlpha;
  var alpha = plateAlpha;
  let underlay = params.particle1.x;
  if (underlay > 0.0) {
    let u = under.a * underlay;
    let grey = dot(under.rgb, SD_LUMA);
    paper = (mix(vec3f(grey), under.rgb, 0.85) * 0.55) * u + paper * (1.0 - u);
    alpha = u + alpha * (1.0 - u);
  }

  var ink = vec3f(0.0);
  let D = sqrt(W * H / 170.0);
  let dustCell = vec2i(floor(p / D));
  let dustRing = i32(params.loops.x);
  for (var dy = -dustRing; dy <= dustRing; dy = dy + 1) {
    for (var dx = -dustRing; dx <= dustRing; dx = dx + 1) {
      let m = dustMote(dustCell + vec2i(dx, dy), p, D, P, amount) * matte;
      ink = ink + m.rgb;
      alpha = min(1.0, alpha + m.a);
    }
  }

  let cell = vec2i(floor(p / params.lattice));
  let ring = clamp(i32(trunc(params.particle0.z + 0.5)), 1, 6);
  var stars = vec4f(0.0);
  for (var dy = -ring; dy <= ring; dy = dy + 1) {
    for (var dx = -ring; dx <= ring; dx = dx + 1) {
      let s = cellStar(cell + vec2i(dx, dy), p, P, amount);
      stars = vec4f(stars.rgb + s.rgb, min(1.0, stars.a + s.a));
    }
  }
  ink = ink + stars.rgb;
  alpha = min(1.0, alpha + stars.a);

  let premultiplied = paper + ink * max(params.finishParams.y, 0.0);
  if (alpha <= 0.0001) { return vec4f(0.0); }
  return vec4f(premultiplied / alpha, alpha);
}
