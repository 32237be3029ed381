// Holo motes' own randoms, which hang on a mote's index alone: its lattice
// jitter and its three hashes, one table texel per mote as in the mote
// table. They are worked out once and kept while the table keeps its size;
// the mote table works out in place a mote whose texel is unmarked (never
// written: 0).
//! import "fx/holo/holoShared.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

struct MoteSeeds {
  @location(0) jitter: vec4f,  // jx, jy, h1, h2
  @location(1) rest: vec2f,    // h3, the mark 1
}

@fragment
fn fs_mote_seeds(@builtin(position) frag: vec4f) -> MoteSeeds {
  let id = holoMoteId(frag);
  var hv = array<f32, 6>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  var seed = (f32(id) + 0.5) * 0.754877666;
  for (var i = 0u; i < opaque_count(6u); i = i + 1u) {
    hv[i] = holoSeedHash(&seed, i, HOLO_SEED_FACTOR[i], HOLO_SEED_ADDEND[i]);
  }
  return MoteSeeds(vec4f(hv[1], hv[2], hv[3], hv[4]), vec2f(hv[5], 1.0));
}
