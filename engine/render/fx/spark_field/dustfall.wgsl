// The dustfall look: the subject dissolves into dust, strands fall from it
// through the veil, with fine grain, sparkles and rare flared stars; adds
// light (alpha 0). Lab coordinates run up the frame.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct Params {
  amount: vec4f,
  body: vec4f,       // body dust, shadow depth, edge feather, edge aware
  fall: vec4f,       // trail, fall length, fall speed, streams
  fall2: vec4f,      // drift, bottom mist, shelter
  dust: vec4f,       // fine dust, dust size, shimmer speed, sparkles
  spark: vec4f,      // sparkle size, blink hardness, blink speed, bright stars
  base: vec4f,
  starColor: vec4f,
  look: vec4f,       // iridescence, glint saturation, veil sheen
}

@group(0) @binding(0) var<uniform> sh: Shared;
@group(0) @binding(1) var<uniform> u: Params;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var mask_tex: texture_2d<f32>;
@group(0) @binding(4) var veil_tex: texture_2d<f32>;
@group(0) @binding(5) var wide_tex: texture_2d<f32>;
@group(0) @binding(6) var samp: sampler;

fn dfTone(uv: vec2f) -> f32 {
  return sfGraded(sfLuma(textureSampleLevel(src, samp, uv, 0.0).rgb), sh.tone.x, sh.tone.y);
}

fn dfEmission(uv: vec2f) -> f32 {
  if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) { return 0.0; }
  var m = 1.0;
  if (sh.tone.z > 0.5) {
    let f = u.body.z;
    m = smoothstep(0.46 - 0.42 * f, 0.54 + 0.28 * f, textureSampleLevel(mask_tex, samp, uv, 0.0).r);
    let band = 4.0 * m * (1.0 - m);
    if (u.body.w > 0.001 && band > 0.02) {
      let d = 2.0 / sh.frame.xy;
      let g = vec2f(dfTone(uv + vec2f(d.x, 0.0)) - dfTone(uv - vec2f(d.x, 0.0)),
                    dfTone(uv + vec2f(0.0, d.y)) - dfTone(uv - vec2f(0.0, d.y)));
      let ie = smoothstep(0.03, 0.25, length(g));
      m = clamp(m + (ie - 0.5) * band * u.body.w, 0.0, 1.0);
    }
  }
  return pow(dfTone(uv), u.body.y) * mix(sh.scene.w, 1.0, m);
}

fn dfStrand(c: f32, v: f32, veil: f32, seed: u32, t: f32) -> f32 {
  let col = i32(c);
  let r = sfHash(vec2i(col, 0), seed * 13u + 1u);
  let weight = sfHash(vec2i(col, 1), seed * 13u + 1u).x;
  let gp = (v + t * u.fall.z * 0.2 * (0.7 + 0.6 * r.x)) * (2.5 + 4.5 * r.y) + 37.0 * r.z;
  let g0 = floor(gp);
  let gv = mix(sfHash(vec2i(col, i32(g0)), seed * 13u + 3u).x, sfHash(vec2i(col, i32(g0) + 1), seed * 13u + 3u).x,
               smoothstep(0.0, 1.0, gp - g0));
  let streams = u.fall.w;
  let gate = smoothstep(1.0 - streams - 0.25, 1.0 - streams + 0.15, gv);
  return mix(0.18, 1.0, gate) * (0.6 + 0.6 * weight) * smoothstep(0.3 * r.w, 0.3 * r.w + 0.16, veil);
}

fn dfSparkle(pos: vec2f, turn: vec2f, n: f32, salt: u32, mg: f32, D: f32, speed: f32, sharp: f32, sizeK: f32,
             gain: f32, t: f32) -> vec3f {
  let r = vec2f(turn.x * pos.x + turn.y * pos.y, -turn.y * pos.x + turn.x * pos.y) * n;
  let cell = vec2i(floor(r));
  let a = sfHash(cell, salt);
  let b = sfHash(cell, salt + 1u);
  let q = fract(r) - (a.yz * (1.0 - 2.0 * mg) + mg);
  let d2 = dot(q, q) * (0.5 + b.y);
  if (a.x < 1.0 - clamp(D, 0.0, 1.0)) { return vec3f(0.0); }
  let twk = pow(0.5 + 0.5 * sin(t * speed * 6.2831 + 71.0 * a.x), sharp);
  var glint = 0.0;
  if (b.x >= 0.6) { glint = u.look.x; }
  let colour = mix(u.base.rgb, sfHsv(a.w, u.look.y, 1.0), glint);
  return colour * exp(-sizeK * d2) * (0.35 + 0.65 * twk) * gain * (0.45 + 1.1 * b.z);
}

@fragment
fn fs_dustfall(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let seed = floatToU32(sh.tone.w);
  let t = sh.frame.w;
  let lu = uv.x;
  let lv = 1.0 - uv.y;
  let aspect = sh.frame.y / sh.frame.x;
  let E0 = dfEmission(uv) * u.body.x;
  let veil = textureSampleLevel(veil_tex, samp, uv, 0.0).r;
  let sway = u.fall2.x * (0.012 * sin(6.0 * lv + 5.0 * lu + 0.25 * t) + 0.005 * sin(17.0 * lv - 9.0 * lu - 0.4 * t));
  let g = (lu + sway) * 110.0;
  let c0 = floor(g);
  let strands = mix(dfStrand(c0, lv, veil, seed, t), dfStrand(c0 + 1.0, lv, veil, seed, t),
                    smoothstep(0.2, 0.8, g - c0));
  var fall = veil * strands * u.fall.x;
  let lit = textureSampleLevel(wide_tex, samp, uv, 0.0).b;
  fall = mix(fall, min(0.8 * veil * u.fall.x, E0), smoothstep(0.22, 0.5, lit) * min(u.body.x, 1.0) * u.fall2.z);
  let mist = u.fall2.y * pow(1.0 - lv, 3.0) * 0.85;
  let dFall = clamp(fall + mist, 0.0, 1.2);
  let dBody = E0;
  let dTot = clamp(dBody + dFall, 0.0, 1.4);
  var c = u.base.rgb * dTot * u.look.z * 0.42;

  let p = vec2f(lu, lv * aspect);
  let fallen = t * u.fall.z * 0.2 * aspect;
  let fineN = mix(700.0, 280.0, u.dust.y);
  let midN = mix(260.0, 90.0, u.spark.x);
  let sharp = mix(1.5, 7.0, u.spark.y);
  let base = seed * 11u;
  c += dfSparkle(p, vec2f(0.9563, 0.2924), fineN, base + 1u, 0.08, dBody * u.dust.x * 2.0, u.dust.z, 2.0, 16.0, 1.5, t);
  c += dfSparkle(p + vec2f(0.0, 0.45 * fallen), vec2f(0.9205, -0.3907), fineN, base + 3u, 0.08,
                 dFall * u.dust.x * 2.0, u.dust.z * 0.6, 2.0, 16.0, 1.3, t);
  c += dfSparkle(p, vec2f(0.8572, 0.515), midN, base + 5u, 0.15, dBody * u.dust.w * 1.4, u.spark.z, sharp, 42.0, 1.7, t);
  c += dfSparkle(p + vec2f(0.0, 0.8 * fallen), vec2f(0.9816, -0.1908), midN, base + 7u, 0.15,
                 dFall * u.dust.w * 1.1, u.spark.z * 0.7, sharp, 42.0, 1.5, t);

  let sn = mix(120.0, 40.0, u.spark.x);
  let most = clamp(u.spark.w, 0.0, 0.9);
  let starSharp = mix(2.0, 9.0, u.spark.y);
  let cellBase = vec2i(floor(p * sn));
  for (var j = -1; j <= 1; j++) {
    for (var i = -1; i <= 1; i++) {
      let cell = cellBase + vec2i(i, j);
      let a = sfHash(cell, base + 9u);
      if (a.x < 1.0 - most) { continue; }
      let at = vec2f(cell) + 0.28 + 0.44 * a.yz;
      let q = p * sn - at;
      if (dot(q, q) > 1.7) { continue; }
      let vd = textureSampleLevel(veil_tex, samp, vec2f(at.x / sn, 1.0 - at.y / sn / aspect), 0.0);
      let D = vd.g * u.body.x + vd.r * u.fall.x * 0.5;
      if (a.x < 1.0 - clamp(u.spark.w * D, 0.0, 0.9)) { continue; }
      let twk = pow(0.5 + 0.5 * sin(t * u.spark.z * 4.4 + 99.0 * a.x), starSharp);
      let big = a.w * a.w;
      let reach = mix(9.0, 3.2, big);
      let flare = exp(-abs(q.x) * reach) * exp(-220.0 * q.y * q.y) + exp(-abs(q.y) * reach) * exp(-220.0 * q.x * q.x);
      c += u.starColor.rgb * (1.6 * exp(-60.0 * dot(q, q)) + flare * (0.2 + 0.5 * big)) * twk;
    }
  }
  return vec4f(c * u.amount.x, 0.0);
}
