// Crosshatch, raster programs: the source has the output's size.
//! import "fx/crosshatch/crosshatchCore.wgsl"

// Sub-samples below pixel scale 1; switched off for the programs used at
// scale 1 and above.
const CROSSHATCH_FOOTPRINT: bool = true;

struct CrosshatchParams {
  fg: vec4f,
  bg: vec4f,
  tone: vec4f,
  hatch: vec4f,
  style: vec4f,
  resolution: vec2f,
  pixelScale: f32,
  emissiveGain: f32,
  inkGlow: f32,
  lineOffset: f32,
  redraw: vec4f,
  loops: vec4f,
}

@group(0) @binding(0) var<uniform> params: CrosshatchParams;
// The layer directions, texel k for layer k, from `fs_crosshatch_dirs`.
@group(0) @binding(3) var hatchDirs: texture_2d<f32>;

fn crosshatchHatch() -> Hatch {
  return Hatch(params.fg, params.bg, params.tone, params.hatch, params.style, params.resolution,
               params.pixelScale, params.emissiveGain, params.inkGlow, params.lineOffset, params.redraw,
               params.loops, false, params.resolution);
}

// The directions depend on the parameters alone: worked out once a frame,
// over a 5 x 1 target, rather than once per pixel.
@fragment
fn fs_crosshatch_dirs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let dirs = crosshatchDirs(crosshatchHatch());
  return vec4f(dirs[min(u32(frag.x), 4u)], 0.0, 0.0);
}

@fragment
fn fs_crosshatch(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  var dirs: array<vec2f, 5>;
  for (var k = 0u; k < 5u; k = k + 1u) {
    dirs[k] = textureLoad(hatchDirs, vec2i(i32(k), 0), 0).xy;
  }
  return crosshatchShadeWith(crosshatchHatch(), frag.xy, CROSSHATCH_FOOTPRINT, dirs);
}
