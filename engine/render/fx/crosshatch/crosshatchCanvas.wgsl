// Crosshatch, canvas programs: the source is the document canvas at its own
// size, read in its own pixels.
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
  src: vec4f,          // source width, height
  loops: vec4f,
}

@group(0) @binding(0) var<uniform> params: CrosshatchParams;

@fragment
fn fs_crosshatch(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let h = Hatch(params.fg, params.bg, params.tone, params.hatch, params.style, params.resolution,
                params.pixelScale, params.emissiveGain, params.inkGlow, params.lineOffset, params.redraw,
                params.loops, true, params.src.xy);
  return crosshatchShade(h, frag.xy, CROSSHATCH_FOOTPRINT);
}
