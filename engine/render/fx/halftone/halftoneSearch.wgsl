// Halftone at rest: the search both pixel programs run. Every output pixel
// visits the lattice cells around it, keeps the dot that covers it most and
// sums the soft halos of the dots it passes; the program says where a cell's
// dot comes from.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneShared.wgsl"
//! import "fx/halftone/halftoneSource.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

// Below a pixel scale of 1 the program averages n x n sub-samples per pixel.
const HALFTONE_FOOTPRINT: bool = true;

struct HtSearch {
  p: vec2f,        // full-scale sample place
  u: vec2f,        // p in un-rotated lattice space
  k: vec2f,        // the nearest cell
  limit: vec2f,    // cells searched either side
  h: f32,          // halo spread
  bestAlpha: f32,
  bestInk: vec3f,
  halo: vec3f,
}

fn htSearchAt(x: vec2f) -> HtSearch {
  return htSearchFrom(x, htTurn(), htLimits());
}

// The same with the screen angle's cosine and sine and the search limits
// given.
fn htSearchFrom(x: vec2f, turn: vec2f, limit: vec2f) -> HtSearch {
  let sigma = params.gain.w;
  let s = params.spacing;
  let p = snapFullScale(x, sigma);
  let u = htUnrotateBy(p, turn);
  let o = htLatticeOrigin();
  let k = round((u - o) / s);
  let h = htHaloSpread();
  return HtSearch(p, u, k, limit, h, 0.0, params.bg.rgb, vec3f(0.0));
}

// The cells searched either side (x, y): htLimits clamps the limits to whole
// numbers 1 to 30, a NaN to 1, so they need no conversion.
fn htSearchReach(search: HtSearch) -> vec2i {
  return vec2i(wholeToU32x2(search.limit));
}

fn htSearchAdd(search: ptr<function, HtSearch>, mark: HtDot) {
  if (!mark.live) { return; }
  let d = distance((*search).u, mark.centre);
  if (d > mark.reach) { return; }
  let alpha = dotAlpha(mark, d);
  if (htSearchTakesInk(*search, alpha)) { htSearchTake(search, alpha, d, mark.radius, mark.ink); }
}

// Whether a dot of cover alpha changes the search, so that its ink is read:
// true exactly when htSearchTake below changes the search.
fn htSearchTakesInk(search: HtSearch, alpha: f32) -> bool {
  return alpha > search.bestAlpha || search.h > 0.0;
}

// A dot of cover alpha at distance d: the best so far, and its halo.
fn htSearchTake(search: ptr<function, HtSearch>, alpha: f32, d: f32, radius: f32, ink: vec3f) {
  if (alpha > (*search).bestAlpha) {
    (*search).bestAlpha = alpha;
    (*search).bestInk = ink;
  }
  let h = (*search).h;
  if (h > 0.0) {
    (*search).halo = (*search).halo + ink * params.inkGlow * exp(-max(d - radius, 0.0) / max(h, 0.001)) * (1.0 - alpha);
  }
}

fn htSearchMark(search: HtSearch) -> vec4f {
  let bestAlpha = search.bestAlpha;
  let paper = params.bg.a * clamp(sourceCoverage(search.p), 0.0, 1.0);
  return vec4f(mix(params.bg.rgb, search.bestInk, bestAlpha) + search.halo, paper * (1.0 - bestAlpha) + bestAlpha);
}

// Sub-samples per side of a pixel.
fn htFootprint() -> i32 {
  let sigma = params.gain.w;
  var n = 1;
  if (HALFTONE_FOOTPRINT && sigma < 1.0) { n = i32(min(4.0, ceil(1.0 / sigma))); }
  return n;
}
