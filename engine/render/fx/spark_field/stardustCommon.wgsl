// The stardust look's block and its star lights, which the star table pass
// and the stardust pass share; the importer declares `sh` and `u`.
//! import "fx/spark_field/sparkCommon.wgsl"

struct Params {
  amount: vec4f,   // amount, 0 (the cleared texel under a first draw)
  subject: vec4f,  // person fill, fill tone, fill base, silhouette glow
  place: vec4f,    // weights on highlights, midtones, edges, dark areas
  dust: vec4f,     // density, size, twinkle speed
  star: vec4f,     // density, size, blink hardness, blink speed
  edge: vec4f,     // rim strength, rim width, fringe
  colS: vec4f,
  colM: vec4f,
  colH: vec4f,
  colA: vec4f,
  look: vec4f,     // remap, accent, fog
  look2: vec4f,    // -, star glow
}

fn sdColour(w: f32, pick: f32, tip: f32, accent: f32, mixed: f32) -> vec3f {
  if (w < pick) { return mix(u.colM.rgb, u.colH.rgb, mixed); }
  if (w < pick + tip * accent) { return u.colA.rgb; }
  return u.colH.rgb;
}

// The star table's texel of cell `sc`: texel 0 is the cell one before the
// frame's first in each axis.
const SD_STAR_ORIGIN = vec2i(-1);

fn sdStarTexel(sc: vec2i) -> vec2i { return sc - SD_STAR_ORIGIN; }

fn sdStarCell(texel: vec2i) -> vec2i { return texel + SD_STAR_ORIGIN; }

// The first of a star cell's two hashes: its place, light and colour pick.
fn sdStarHash(sc: vec2i, seed: u32) -> vec4f { return sfHash(sc, seed * 7u + 3u); }

// The blink and colour of the star of cell `sc` (star grid), which depend on
// the cell alone, from its first hash `sa`: (blink, colour).
fn sdStarLightOf(sc: vec2i, sa: vec4f, seed: u32) -> vec4f {
  let sb = sfHash(sc, seed * 7u + 4u);
  let sharp = mix(1.5, 8.0, u.star.z);
  let stw = pow(0.5 + 0.5 * sin(sh.frame.w * u.star.w * 6.2831 + 99.0 * sa.x), sharp);
  return vec4f(stw, sdColour(sa.w, 0.55, 0.4, u.look.y, sb.x));
}

fn sdStarLight(sc: vec2i, seed: u32) -> vec4f { return sdStarLightOf(sc, sdStarHash(sc, seed), seed); }
