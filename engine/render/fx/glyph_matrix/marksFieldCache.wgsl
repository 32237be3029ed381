// Marks field cache: the field's per-cell work, once per cell, for the draw
// that scatters (its ring reads seven cells a side).
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "fx/glyph_matrix/matrixField.wgsl"
//! import "fx/glyph_matrix/matrixMarks.wgsl"

@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var cells: texture_2d<f32>;

struct CachedField {
  @location(0) tone: vec4f,
  @location(1) geometry: vec4f,
}

@fragment
fn fs(@builtin(position) frag: vec4f) -> CachedField {
  let cell = floor(frag.xy);
  let fld = marksFieldAt(field, cell, textureLoad(cells, vec2i(cell), 0).y);
  var out: CachedField;
  out.tone = vec4f(fld.f, fld.zoneTone, fld.alpha, fld.scale);
  let flip = bitcast<f32>(bitcast<u32>(abs(fld.flipY)) | select(0u, 0x80000000u, fld.flipBack > 0.5));
  out.geometry = vec4f(fld.rot, flip, fld.scatter);
  return out;
}
