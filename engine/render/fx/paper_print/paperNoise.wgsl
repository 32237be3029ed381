// Paper print's seeded noise, shared by the print and its tables.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

// fract(sin(x 12.9898 + (y 78.233 + seed 37.719)) 43758.5453) on a 1/65536 grid.
fn paperNoise(x: f32, y: f32, seed: f32) -> f32 {
  let a = exact_fma(x, 12.9898, exact_fma(y, 78.233, exact_fma(seed, 37.719, 0.0)));
  let h = fract(exact_fma(reproducibleSin(a), 43758.5453, 0.0));
  return floor(h * 65536.0) / 65536.0;
}

// The noises of block `cell` with seeds 17 and 53, and of its column (row 0)
// with seed 187, through one call site in a loop the compiler cannot unroll.
fn paperBlockNoises(cell: vec2f) -> vec3f {
  var out = vec3f(0.0);
  for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
    let y = select(cell.y, 0.0, i == 2u);
    let seed = select(select(17.0, 53.0, i == 1u), 187.0, i == 2u);
    out[i] = paperNoise(cell.x, y, seed);
  }
  return out;
}
