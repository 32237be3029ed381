// Ember veil composite axes: what a look sample works out from its column
// or its row alone, once per column and row instead of once per pixel. Row 0
// holds the columns' uv and texel positions (source, lights, bloom), row 1
// the rows'; rows 2 and 3 the grain positions of the columns and the rows.

//! import "fx/ember_veil/emberShared.wgsl"
//! import "fx/ember_veil/emberSample.wgsl"

@group(0) @binding(0) var<uniform> params: EmberParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var lights_tex: texture_2d<f32>;
@group(0) @binding(3) var bloom_tex: texture_2d<f32>;

@fragment
fn fs_axes(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let row = u32(pos.y);
  let a = row & 1u;
  let dims = vec3f(f32(textureDimensions(src, 0)[a]), f32(textureDimensions(lights_tex, 0)[a]),
                   f32(textureDimensions(bloom_tex, 0)[a]));
  let scale = params.frame.w;
  // pos.x is the fragment coordinate of that column or row.
  let e = emberAxis(emberDivide(pos.x, params.frame[a]), pos.x, dims, emberDivide(1.0, scale), scale,
                    emberChurn(params.frame, params.hdr));
  return select(vec4f(e.grain, 0.0, 0.0, 0.0), vec4f(e.uv, e.src, e.lights, e.bloom), row < 2u);
}
