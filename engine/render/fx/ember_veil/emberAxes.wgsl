// Ember veil composite axes: what a look sample works out from its column
// or its row alone, once per column and row instead of once per pixel. Row 0
// holds the columns' uv and texel positions (source, lights, bloom), row 1
// the rows'; rows 2 and 3 the grain positions of the columns and the rows;
// rows 4 to 9 the glow passes' (emberGlowAxes, its row 0 at row 4).

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "fx/ember_veil/emberShared.wgsl"
//! import "fx/ember_veil/emberSample.wgsl"

@group(0) @binding(0) var<uniform> params: EmberParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var lights_tex: texture_2d<f32>;
@group(0) @binding(3) var bloom_tex: texture_2d<f32>;

// What the glow passes work out from a column or row alone, at glow size
// (the glow's three targets share one size; this reads bloom's): row 0
// holds the columns' texel positions of the centre tap (also the vertical
// leg's position across) and the taps at +1.385, -1.385 and +3.230 steps of
// the horizontal leg, row 1 in x that at -3.230 steps and in y a moved
// tap's position across for the vertical leg; rows 2 and 3 the same for the
// rows. A moved tap's step across is 0 * radius: +0, so the centre's
// position, for a finite radius, NaN for an infinite one. Rows 4 and 5 hold
// in x the light field's texel positions that the glow source reads at its
// columns and rows. x is the fragment coordinate of that column or row.
fn emberGlowAxes(x: f32, row: u32) -> vec4f {
  if (row >= 4u) {
    // As the glow source reads the light field: at its own uv.
    let lights = textureDimensions(lights_tex, 0)[row - 4u];
    let uv = residualDivideFusedLooped(x, f32(max(1u, lights / 4u)));
    return vec4f(exact_fma(uv, f32(lights), -0.5), 0.0, 0.0, 0.0);
  }
  let a = row >> 1u;
  let dim = f32(textureDimensions(bloom_tex, 0)[a]);
  let size = max(dim, 1.0);
  let uv = residualDivideFusedLooped(x, size);
  let radius = max(0.5, params.scene.w);
  let dir = residualDivideFusedLooped(radius, size);
  // The step across, 0 * radius out of the compiler's sight (no folding to 0).
  let dir0 = residualDivideFusedLooped(opq(0.0) * radius, size);
  // The centre, then the taps from the second on (+o, -o per spacing).
  var at = vec4f(0.0);
  var last = 0.0;
  for (var k = 0u; k < opaque_count(5u); k++) {
    let o = select(3.230, 1.385, k < 3u) * dir;
    let moved = select(select(uv - o, uv + o, (k & 1u) == 1u), uv, k == 0u);
    let p = exact_fma(moved, dim, -0.5);
    if (k < 4u) {
      at[k] = p;
    } else {
      last = p;
    }
  }
  return select(vec4f(last, exact_fma(uv + 1.385 * dir0, dim, -0.5), 0.0, 0.0), at, (row & 1u) == 0u);
}

@fragment
fn fs_axes(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let row = u32(pos.y);
  if (row >= 4u) { return emberGlowAxes(pos.x, row - 4u); }
  let a = row & 1u;
  let dims = vec3f(f32(textureDimensions(src, 0)[a]), f32(textureDimensions(lights_tex, 0)[a]),
                   f32(textureDimensions(bloom_tex, 0)[a]));
  let scale = params.frame.w;
  // pos.x is the fragment coordinate of that column or row.
  let e = emberAxis(emberDivide(pos.x, params.frame[a]), pos.x, dims, emberDivide(1.0, scale), scale,
                    emberChurn(params.frame, params.hdr));
  return select(vec4f(e.grain, 0.0, 0.0, 0.0), vec4f(e.uv, e.src, e.lights, e.bloom), row < 2u);
}
