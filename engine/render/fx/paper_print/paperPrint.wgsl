// Paper print, scale-1 program: the source has the output's size.
//! import "fx/paper_print/paperPrintCore.wgsl"

struct PaperPrintParams {
  paperCol: vec4f,
  midCol: vec4f,
  shadowCol: vec4f,
  accentCol: vec4f,
  resolution: vec2f,
  tone: vec2f,
  tone2: vec2f,
  block: vec2f,
  zones0: vec2f,
  zones1: vec2f,
  scan: vec2f,
  vline: vec2f,
  finish0: vec2f,
  finish1: vec2f,
  finish2: vec2f,
  flags: vec2f,
  pixelScale: f32,
  press: vec4f,
  pressPhase: vec2f,
  landingSteps: f32,
}

@group(0) @binding(0) var<uniform> params: PaperPrintParams;

@fragment
fn fs_paper_print(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let pr = Print(params.paperCol, params.midCol, params.shadowCol, params.accentCol, params.resolution, params.tone,
                 params.tone2, params.block, params.zones0, params.zones1, params.scan, params.vline, params.finish0,
                 params.finish1, params.finish2, params.flags, params.pixelScale, params.press, params.pressPhase,
                 params.landingSteps, false, params.block.x);
  return paperShade(pr, frag.xy);
}
