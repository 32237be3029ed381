// Grid glyph, main program: the source picture has another size than the
// output, so cells read it at its own size (canvas reading).
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/grid_glyph/gridGlyphLook.wgsl"

struct GridGlyphParams {
  size: vec4f,
  tone: vec4f,
  glyph0: vec4f,
  glyph1: vec4f,
  mask0: vec4f,
  anim: vec4f,
  palette0: vec4f,
  palette1: vec4f,
  palette2: vec4f,
  palette3: vec4f,
  palette4: vec4f,
  fg: vec4f,
  bg: vec4f,
  signal0: vec4f,
  profile: vec4f,
  canvasCell: f32,
  loops: vec4f,
}

@group(0) @binding(0) var<uniform> gg: GridGlyphParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var<uniform> moves: MovesParams;

@fragment
fn fs_gridglyph(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let v = GgValues(gg.size, gg.tone, gg.glyph0, gg.glyph1, gg.mask0, gg.anim, gg.palette0, gg.palette1, gg.palette2,
                   gg.palette3, gg.palette4, gg.fg, gg.bg, gg.signal0, gg.profile, gg.canvasCell, gg.loops);
  return ggLook(v, src_tex, field, moves, frag.xy, true);
}
