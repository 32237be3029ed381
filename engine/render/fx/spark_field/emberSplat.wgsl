// The ember look: each lit cell as a dash or a sparkle, the fill glow, the
// beaded outline, the galaxy and the stars; premultiplied, alpha 0.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "fx/spark_field/emberCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(1) var cells_tex: texture_2d<f32>;
@group(0) @binding(2) var prep_tex: texture_2d<f32>;
@group(0) @binding(3) var mid_tex: texture_2d<f32>;
@group(0) @binding(4) var wide_tex: texture_2d<f32>;
@group(0) @binding(5) var sky_tex: texture_2d<f32>;
@group(0) @binding(6) var look_sampler: sampler;

fn epRead(t: texture_2d<f32>, uv: vec2f) -> vec4f {
  return textureSampleLevel(t, look_sampler, uv, 0.0);
}

@fragment
fn fs_splat(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let px = frag.xy;
  let size = params.frame.xy;
  let unit = params.frame.z;
  let tick = floatToU32(params.grid.z);
  let pr = epRead(prep_tex, uv);
  let md = epRead(mid_tex, uv);
  let wd = epRead(wide_tex, uv);
  let warped = params.warp.x != 0.0 || params.warp.y != 0.0;
  var l = emToLattice(px);
  if (warped) { l.y += emWarpRows(px, emRelShade(md, wd)); }
  let row0 = i32(floor(l.y));
  let cols = i32(params.grid.x);
  let rows = i32(params.grid.y);
  var c = vec3f(0.0);
  let pointSize = max(params.point.x, 0.5);
  let dash = max(params.point.y, 1.0);
  for (var dr = -1; dr <= 1; dr++) {
    let r = row0 + dr;
    if (r < 0 || r >= rows) { continue; }
    let shift = emRowShift(r);
    let col0 = i32(floor(l.x + shift));
    for (var dc = -1; dc <= 1; dc++) {
      let cc = col0 + dc;
      if (cc < 0 || cc >= cols) { continue; }
      let cell = textureLoad(cells_tex, vec2i(cc, r), 0);
      let i = cell.r;
      if (i < 0.002) { continue; }
      let d = vec2f(l.x + shift - (f32(cc) + 0.5 + cell.b), l.y - (f32(r) + 0.5 + cell.a)) * params.lattice.xy;
      let h = sfHash(vec2i(cc, r), tick * 2u + 2u);
      if (h.x < params.motion.y * min(1.0, 1.5 * i)) {
        let s = 0.55 * pointSize;
        let r2 = dot(d, d) / (s * s);
        if (r2 < 14.0) {
          c += (params.coreOther.rgb * exp(-1.6 * r2) * 1.4 + exp(-7.0 * r2)) * min(i, 1.5) * params.point.z;
        }
      } else {
        var tint = params.colorNow.rgb;
        var core = params.coreNow.rgb;
        if (h.y < params.motion.z) {
          tint = params.colorOther.rgb;
          core = params.coreOther.rgb;
        }
        let s = pointSize * (0.8 + 0.4 * h.z);
        let e = vec2f(d.x / (s * dash), d.y / s);
        let r2 = dot(e, e);
        if (r2 < 14.0) {
          let body = mix(tint, core, clamp(0.02 + 0.14 * i, 0.0, 0.4));
          c += (body * exp(-1.4 * r2) * 0.7 + core * exp(-6.0 * r2) * i * params.point.w) * i * params.point.z;
        }
      }
    }
  }
  c *= mix(smoothstep(0.35, 0.65, md.g), 1.0, clamp(max(params.grade.z, params.scene.w), 0.0, 1.0));

  let m = pr.g;
  let inside = emInside(md.g);
  if (m > 0.002 && params.tone.w > 0.0) {
    let local = wd.b / max(wd.g, 0.04);
    let own = mix(local, pr.b / max(pr.g, 0.05), inside);
    let rel = (own + 0.035) / (local + 0.035);
    let shade = max(0.0, mix(1.0, rel, params.tone.x));
    let lo = 0.06 + 0.30 * params.tone.y;
    let lit = smoothstep(lo, lo + 0.28, own) * (0.55 + own);
    c += params.colorNow.rgb * pow(max(m * shade * mix(1.0, lit, params.tone.y), 0.0), params.tone.z) *
         params.tone.w * params.point.z;
  }

  if (params.outline.x > 0.0 && params.mode.x < 0.5) {
    let texel = 1.0 / vec2f(textureDimensions(mid_tex));
    let gx = epRead(mid_tex, uv + vec2f(texel.x, 0.0)).g - epRead(mid_tex, uv - vec2f(texel.x, 0.0)).g;
    let gy = epRead(mid_tex, uv + vec2f(0.0, texel.y)).g - epRead(mid_tex, uv - vec2f(0.0, texel.y)).g;
    let g = vec2f(gx, gy) / (2.0 * size * texel);
    let gl = length(g);
    if (gl > 0.002) {
      let sd = (md.g - 0.5) / gl;
      let lw = params.outline.y;
      let w = max(lw / 2.0, 0.4);
      let edge = smoothstep(0.002, 0.01, gl) * params.outline.x;
      c += (params.colorNow.rgb + 0.25 * params.coreNow.rgb) * exp(-sd * sd / (w * w)) * edge * params.outline.w;
      let pitch = max(2.4 * lw, 3.0);
      let radius = max(0.9 * lw, 0.8);
      if (abs(sd) < 1.5 * pitch && params.outline.z > 0.0) {
        let n = g / gl;
        let base = vec2i(floor(px / pitch));
        for (var j = -1; j <= 1; j++) {
          for (var k = -1; k <= 1; k++) {
            let gc = base + vec2i(k, j);
            let gp = (vec2f(gc) + 0.5) * pitch;
            let off = dot(gp - px, n) + sd;
            if (abs(off) > 0.5 * pitch) { continue; }
            let onEdge = gp - n * off;
            let r2 = dot(px - onEdge, px - onEdge) / (radius * radius);
            if (r2 < 12.0) {
              c += (params.colorNow.rgb * exp(-1.2 * r2) * 1.4 + params.coreNow.rgb * exp(-5.0 * r2) * 1.2) *
                   (0.6 + 0.8 * sfHash(gc, tick * 2u + 5u).x) * edge * params.outline.z;
            }
          }
        }
      }
    }
  }

  let galaxy = params.sky.x;
  if (galaxy > 0.0) {
    let s = epRead(sky_tex, uv);
    let gate = galaxy * (1.0 - m) * smoothstep(1.05, 0.55, uv.y);
    c += mix(params.colorNow.rgb, params.coreNow.rgb, clamp(s.g, 0.0, 1.0) * 0.5) * s.r * gate * 0.42;
    if (gate > 0.01 && s.r > 0.03) {
      let pitch = max(6.5 * unit, 3.0);
      let drift = vec2f(params.stars.y, params.stars.z) * params.frame.w;
      let q = (px - drift) / pitch;
      let gc = vec2i(floor(q));
      let h = sfHash(gc, 0x5a1u);
      if (h.x <= 0.75 * s.r) {
        let at = (vec2f(gc) + 0.15 + 0.7 * h.yz) * pitch + drift;
        let w = h.w;
        let ss = (0.45 + 0.9 * w * w) * unit;
        let r2 = dot(px - at, px - at) / (ss * ss);
        if (r2 < 10.0) {
          c += mix(params.colorNow.rgb, params.coreNow.rgb, 0.35 + 0.55 * w) * exp(-1.5 * r2) *
               (0.45 + 0.55 * sfHash(gc, tick / 6u + 9u).x) * gate;
        }
      }
    }
  }

  let starGate = (1.0 - m) * (1.0 - smoothstep(0.28, 0.6, pr.r)) * smoothstep(1.0, 0.3, px.y / size.y);
  if (params.stars.x > 0.0 && starGate >= 0.01) {
    let pitch = max(params.stars.w, 4.0);
    let drift = vec2f(params.stars.y, params.stars.z) * params.frame.w;
    let q = (px - drift) / pitch;
    let base = vec2i(floor(q));
    var raise = 1.0;
    if (galaxy > 0.0) { raise = 1.0 + 4.0 * epRead(sky_tex, uv).r * galaxy; }
    for (var j = -1; j <= 1; j++) {
      for (var k = -1; k <= 1; k++) {
        let gc = base + vec2i(k, j);
        let h = sfHash(gc, 0x777u);
        if (h.x > params.stars.x * 0.5 * raise) { continue; }
        let at = (vec2f(gc) + 0.15 + 0.7 * h.yz) * pitch + drift;
        let tw = sfHash(gc, tick * 2u + 3u).x;
        let bright = (0.25 + 0.75 * tw * tw) * (0.5 + h.w);
        let w = tw;
        let ss = (0.7 + 1.4 * w * w) * unit;
        var dd = (px - at) / ss;
        if (h.w > 0.72) { dd.x /= 2.4; }
        let r2 = dot(dd, dd);
        if (r2 < 12.0) {
          c += mix(params.colorNow.rgb, params.coreNow.rgb, 0.25 + 0.5 * h.y) * (exp(-1.3 * r2) + exp(-6.0 * r2)) *
               bright;
        }
      }
    }
  }
  return vec4f(c * params.grade.w, 0.0);
}
