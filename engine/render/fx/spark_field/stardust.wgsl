// The stardust look: glitter and star dots on the picture's tones and edges,
// or a dense field on the subject's silhouette. Lab coordinates run up the
// frame; texture reads flip back.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "fx/spark_field/stardustCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> sh: Shared;
@group(0) @binding(1) var<uniform> u: Params;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var mask_tex: texture_2d<f32>;
@group(0) @binding(4) var samp: sampler;
@group(0) @binding(5) var stars_tex: texture_storage_2d<rgba32float, read>;

// The star light of cell `sc` (first hash `sa`) from the star table, or
// worked out for a cell outside it. With `whole` the table holds every cell
// the pass reads.
fn sdStar(sc: vec2i, sa: vec4f, seed: u32, whole: bool) -> vec4f {
  let at = sdStarTexel(sc);
  if (whole || (all(at >= vec2i(0)) && all(at < vec2i(textureDimensions(stars_tex))))) {
    return textureLoad(stars_tex, at);
  }
  return sdStarLightOf(sc, sa, seed);
}

fn sdTone(lab: vec2f) -> f32 {
  let c = textureSampleLevel(src, samp, vec2f(lab.x, 1.0 - lab.y), 0.0).rgb;
  return sfGraded(sfLuma(c), sh.tone.x, sh.tone.y);
}

// The stardust of the pixel at `uv`; `whole` as for sdStar.
fn sdShade(uv: vec2f, whole: bool) -> vec4f {
  let size = sh.frame.xy;
  let seed = floatToU32(sh.tone.w);
  let t = sh.frame.w;
  let lab = vec2f(uv.x, 1.0 - uv.y);
  let l0 = sdTone(lab);

  let ew = (1.2 + 3.0 * u.edge.y) / size;
  let gx = sdTone(lab + vec2f(ew.x, 0.0)) - sdTone(lab - vec2f(ew.x, 0.0));
  let gy = sdTone(lab + vec2f(0.0, ew.y)) - sdTone(lab - vec2f(0.0, ew.y));
  let e = smoothstep(0.05, 0.3, length(vec2f(gx, gy)));

  let hi = smoothstep(0.5, 0.8, l0);
  let mid = smoothstep(0.15, 0.32, l0) * (1.0 - smoothstep(0.5, 0.75, l0));
  let dk = 1.0 - smoothstep(0.08, 0.28, l0);
  let wt = u.place.x * hi + u.place.y * mid + u.place.z * e + u.place.w * 0.4 * dk;

  var c: vec3f;
  var alpha = 1.0;
  var w = wt;
  // The matte is read only with a person in use.
  if (sh.tone.z > 0.5) {
    let matte = textureSampleLevel(mask_tex, samp, uv, 0.0).r;
    let m = smoothstep(0.18, 0.48, matte);
    let tp = mix(1.0, 0.35 + 1.1 * l0, u.subject.y);
    c = u.colM.rgb * u.subject.z * (0.6 + 0.8 * tp) * m + u.colH.rgb * e * u.edge.x * m * 0.15;
    alpha = m;
    w = mix(wt * sh.scene.w, u.subject.x * tp, m);
  } else {
    let source = textureSampleLevel(src, samp, uv, 0.0).rgb;
    let pal = mix(mix(u.colS.rgb, u.colM.rgb, smoothstep(0.06, 0.5, l0)), u.colH.rgb, smoothstep(0.5, 0.92, l0));
    c = mix(source, pal, u.look.x) + u.colH.rgb * e * u.edge.x * (0.35 + 0.65 * l0) +
        u.colA.rgb * smoothstep(0.04, 0.28, max(0.0, gx) + max(0.0, gy)) * u.edge.z * 0.55;
  }

  let p = vec2f(lab.x, lab.y * size.y / size.x);

  // Glitter dust on a turned lattice.
  let dn = mix(420.0, 150.0, u.dust.y);
  let r = vec2f(0.9563 * p.x + 0.2924 * p.y, -0.2924 * p.x + 0.9563 * p.y) * dn;
  let cell = vec2i(floor(r));
  let a = sfHash(cell, seed * 7u + 1u);
  let b = sfHash(cell, seed * 7u + 2u);
  let q = fract(r) - (a.yz * 0.84 + 0.08);
  let d2 = dot(q, q) * (0.6 + 1.6 * b.y);
  if (a.x >= 1.0 - clamp(1.25 * u.dust.x * w, 0.0, 1.0)) {
    let tw = 0.5 + 0.5 * sin(t * u.dust.z * 6.2831 + 62.8 * a.x);
    let col = sdColour(a.w, 0.7, 0.3, u.look.y, b.x);
    c += col * exp(-30.0 * d2) * tw * tw * (0.5 + 0.9 * min(w, 1.2)) * (0.45 + 1.1 * b.z);
  }

  // Star dots. The star table's size on the CPU (star_cells) repeats this
  // count of cells to within rounding: the spare cell covers the difference.
  let sn = mix(150.0, 42.0, u.star.y);
  let threshold = 1.0 - clamp(0.9 * u.star.x * w, 0.0, 0.95);
  // With `whole` the cells lie from 0 (p >= 0, sn >= 1) to below the
  // table's side, whole numbers wholeToU32x2 takes.
  let at = floor(p * sn);
  var base = vec2i(wholeToU32x2(at));
  if (!whole) { base = vec2i(at); }
  for (var j = -1; j <= 1; j++) {
    for (var i = -1; i <= 1; i++) {
      let sc = base + vec2i(i, j);
      let sa = sdStarHash(sc, seed);
      if (sa.x < threshold) { continue; }
      let sq = p * sn - vec2f(sc) - (sa.yz * 0.44 + 0.28);
      let r2 = dot(sq, sq);
      if (r2 > 1.6) { continue; }
      let light = sdStar(sc, sa, seed, whole);
      let stw = light.x;
      let col = light.yzw;
      let core = exp(-55.0 * r2);
      let g = sq - vec2f(0.045, -0.03);
      let ghost = exp(-80.0 * dot(g, g));
      let halo = exp(-6.0 * r2) * u.look2.y * 0.42;
      c += (col * core + u.colA.rgb * ghost * 0.5) * stw * 1.5 + mix(u.colM.rgb, col, 0.6) * halo * stw;
    }
  }

  c += u.look.z * (0.16 * u.colM.rgb + 0.4 * u.colS.rgb);
  return vec4f(c, alpha) * u.amount.x;
}

// Drawn first into a cleared target, with no blend: the sum the blend over
// the cleared texel would make, adding its 0 times one minus alpha (a uniform
// 0, so the compiler can't fold the add away).
fn sdOverCleared(c: vec4f) -> vec4f {
  return c + u.amount.y * (1.0 - c.a);
}

// Cells outside the star table worked out in place.
@fragment
fn fs_stardust(@location(0) uv: vec2f) -> @location(0) vec4f {
  return sdShade(uv, false);
}

// Every cell from the star table.
@fragment
fn fs_stardustWhole(@location(0) uv: vec2f) -> @location(0) vec4f {
  return sdShade(uv, true);
}

@fragment
fn fs_stardustFirst(@location(0) uv: vec2f) -> @location(0) vec4f {
  return sdOverCleared(sdShade(uv, false));
}

@fragment
fn fs_stardustWholeFirst(@location(0) uv: vec2f) -> @location(0) vec4f {
  return sdOverCleared(sdShade(uv, true));
}
