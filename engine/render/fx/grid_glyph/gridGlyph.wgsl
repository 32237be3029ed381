// Grid glyph, main program: the source picture has another size than the
// output, so cells read it at its own size (canvas reading).
//! import "fx/grid_glyph/gridGlyphLook.wgsl"

override GG_CANVAS: bool = true;
