// Tone geometry, canvas programs: the source is the document canvas at its
// own size; cells are spaced in output pixels, their taps read in source
// texels.
//! import "fx/tone_geometry/toneGeometryCore.wgsl"

struct ToneGeometryParams {
  ink: vec4f,
  bg: vec4f,
  resolution: vec2f,
  tone: vec2f,
  tone2: vec2f,
  grid: vec2f,
  modes: vec2f,
  bands0: vec2f,
  bands1: vec2f,
  density0: vec2f,
  density1: vec2f,
  line0: vec2f,
  line1: vec2f,
  ring: vec2f,
  bar: vec2f,
  motion0: vec2f,
  motion1: vec2f,
  motion2: vec2f,
  motion3: vec2f,
  flags0: vec2f,
  flags1: vec2f,
  source: vec2f,   // spacing in source texels, source texels per output pixel
}

@group(0) @binding(0) var<uniform> params: ToneGeometryParams;

fn tgLanes() -> Tg {
  return Tg(params.ink, params.bg, params.resolution, params.tone, params.tone2, params.grid, params.modes, params.bands0,
            params.bands1, params.density0, params.density1, params.line0, params.line1, params.ring, params.bar,
            params.motion0, params.motion1, params.motion2, params.motion3, params.flags0, params.flags1,
            params.source, true);
}

@fragment
fn fs_tone_geometry(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return tgMark(tgLanes(), frag.xy);
}

@fragment
fn fs_tone_geometry_fine(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return tgFine(tgLanes(), frag.xy);
}

@fragment
fn fs_tone_geometry_cells(@builtin(position) at: vec4f) -> @location(0) vec4f {
  return tgCellsEntry(tgLanes(), at.xy);
}
