// Number field survey, candidates: one texel per grid cell (x column, y
// row) = (jittered centre in canvas px, resting tone, 1 when the cell earns
// a point). The jitter is the sequential generator's pair of draws for the
// cell in column-major order, reached in closed form.
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/lcg.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var src: texture_2d<f32>;

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let gx = u32(frag.x);
  let gy = u32(frag.y);
  let rows = u32(max(nf.size.w, 1.0));
  let k = 2u * (gx * rows + gy) + 1u;
  let x0 = nfSeed(nf) * 2654435761u;
  let rx = nfUnit(lcgAt(x0, k));
  let ry = nfUnit(lcgAt(x0, k + 1u));
  let cell = nf.grid.x;
  let jitter = nf.grid.y;
  let cx = repro_add(repro_mul(f32(gx) + 0.5, cell), repro_mul(repro_mul(rx - 0.5, cell), jitter));
  let cy = repro_add(repro_mul(f32(gy) + 0.5, cell), repro_mul(repro_mul(ry - 0.5, cell), jitter));
  let p = vec2f(cx, cy);
  let c = nfTexel(src, nf, p);
  let tone = nfToneOf(nf, c);
  let inside = cx >= 0.0 && cx < nf.size.x && cy >= 0.0 && cy < nf.size.y;
  let candidate = inside && tone >= nf.sizes.w && c.a >= NF_MIN_ALPHA;
  return vec4f(cx, cy, tone, select(0.0, 1.0, candidate));
}
