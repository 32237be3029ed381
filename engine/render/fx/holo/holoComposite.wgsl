// Holo composite: the motes' scene with its horizontal signal smear over the
// haze (or the dimmed source), through the exposure curve and the vignette;
// the emissive gain lifts only what the motes add.
//! import "fx/holo/holoShared.wgsl"
//! import "fx/holo/holoSample.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"

@group(0) @binding(0) var<uniform> params: HoloParams;
@group(0) @binding(1) var scene_tex: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(3) var holo_sampler: sampler;
@group(0) @binding(4) var holo_axes: texture_storage_2d<rgba32float, read>;  // holoAxes.wgsl

fn holoExposed(c: vec3f, exposure: f32, v: f32) -> vec3f {
  return srgbToLinear3(clamp((vec3f(1.0) - exp(-c * exposure)) * v, vec3f(0.0), vec3f(1.0)));
}

@fragment
fn fs_composite(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2i(wholeToU32x2(floor(frag.xy)));
  let near = textureLoad(holo_axes, vec2i(at.x, 0));
  let column = textureLoad(holo_axes, vec2i(at.x, 1));
  let row = textureLoad(holo_axes, vec2i(at.y, 2));
  let uv = vec2f(column.z, row.x);
  let sceneSize = vec2i(textureDimensions(scene_tex));
  let sceneRow = holoAxis(row.y, sceneSize.y);
  let rowFlags = wholeToU32(row.z);
  let flagged = (rowFlags & HOLO_SCENE_ROW_ALONE) != 0u;
  let aboveFinite = (rowFlags & HOLO_SCENE_ABOVE_FINITE) != 0u;
  // The scene at the pixel, then its four smear taps: one read in a loop
  // of a fixed count, which the compiler unrolls (a count it cannot see
  // costs more a pixel than the copies cost to build).
  var scene = vec3f(0.0);
  var streak = vec3f(0.0);
  for (var k = 0u; k < 5u; k = k + 1u) {
    let i = k - 1u;
    let weight = select(1.0, 0.6, i >= 2u);
    let code = select(select(select(near.x, near.y, k == 1u), select(near.z, near.w, k == 3u), k >= 2u), column.x,
                      k == 4u);
    let c = holoAxis(code, sceneSize.x);
    let s = holoSampleRgbAt(scene_tex, c.texels, sceneRow.texels, vec2f(c.w, sceneRow.w), flagged, aboveFinite);
    if (k == 0u) {
      scene = s;
    } else {
      streak = streak + weight * s;
    }
  }
  scene = scene + streak * 0.22 * params.dust.z;

  let srcSize = vec2i(textureDimensions(src));
  let srcColumn = holoAxis(column.y, srcSize.x);
  let srcRow = holoAxis(row.w, srcSize.y);
  let p = holoSampleAt(src, srcColumn.texels, srcRow.texels, vec2f(srcColumn.w, srcRow.w),
                       (rowFlags & HOLO_SOURCE_ROW_ALONE) != 0u);
  let halo = 0.6 + 0.4 * smoothstep(1.2, 0.0, 2.0 * length(uv - 0.5));
  let dimTint = vec3f(0.45, 0.62, 0.72);
  let bgDim = params.finish.z;
  let dim = params.focus.w;
  let background = params.haze.rgb * halo + p.rgb * bgDim * dim * dimTint;
  let transparent = params.alpha.x > 0.5;
  var plate = background;
  if (transparent) {
    plate = select(vec3f(0.0), p.rgb * bgDim * dimTint, dim > 0.5);
  }
  let d = 2.0 * length((uv - 0.5) * vec2f(1.15, 1.0));
  let v = 1.0 - params.finish.y * smoothstep(0.7, 1.6, d);
  let exposure = params.sweep.w;
  let paper = holoExposed(plate, exposure, v);
  // Where the scene leaves the plate's bits as they are, its curve is the
  // plate's.
  let litIn = scene + plate;
  var lit = paper;
  if (any(bitcast<vec3u>(litIn) != bitcast<vec3u>(plate))) { lit = holoExposed(litIn, exposure, v); }
  let colour = paper + (lit - paper) * max(params.hdr.x, 0.0);
  var a = clamp(1.0 - exp(-holoLuma(scene) * exposure * 2.0), 0.0, 1.0);
  if (!transparent) {
    return roundHalf4(vec4f(colour, mix(a, params.alpha.y, clamp(p.a, 0.0, 1.0))));
  }
  if (dim > 0.5) { a = max(a, p.a * bgDim); }
  return roundHalf4(vec4f(colour, a));
}
