// Marks draw: every output pixel searches the ring of cells around it and
// composites their marks (glyphs from the atlas, or drawn symbols) over the
// background plate. `fs_marks` draws one sample per pixel (the glow-only
// picture when the profile word is 3); `fs_marks_fine` averages up to 4 x 4
// samples below a pixel scale of 1.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "fx/glyph_matrix/marksDrawCell.wgsl"
//! import "fx/glyph_matrix/matrixField.wgsl"
//! import "fx/glyph_matrix/matrixSample.wgsl"
//! import "fx/glyph_matrix/matrixMarks.wgsl"

@group(0) @binding(8) var growth_tex: texture_2d<f32>;

fn sampleLook(position: vec2f, glowOnly: bool) -> vec4f {
  let wp = marksMovedPoint(position);
  let R = marksSearchRing();
  let baseRow = floorReciprocalDivideBy(wp.y, mp.cell.y, marksFrameQuotient(1));
  var colour = marksPlate(matrixSampleAlpha(src_tex, floor(position / marksScale()), marksFrameQuotient(2)), glowOnly);
  let columnStep = marksFrameQuotient(0);
  for (var dr = -R; dr <= R; dr = dr + 1) {
    let row = baseRow + f32(dr);
    let rowShift = marksRowShiftAt(row);
    let baseCol = floorReciprocalDivideBy(wp.x - rowShift, mp.cell.x, columnStep);
    for (var dc = -R; dc <= R; dc = dc + 1) {
      let cell = vec2f(baseCol + f32(dc), row);
      if (!marksValidCell(cell)) { continue; }
      let info = textureLoad(cells_tex, marksCellTexel(cell), 0);
      colour = marksCellOver(colour, cell, info, marksFieldAt(field, cell, info.y), wp, R, rowShift, glowOnly,
                             growth_tex);
    }
  }
  return colour;
}

@fragment
fn fs_marks(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return sampleLook(frag.xy, mp.flags.w > 2.5);
}

@fragment
fn fs_marks_fine(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = marksFineCount();
  let glowOnly = mp.flags.w > 2.5;
  let samples = marksFineSamples(n);
  var acc = vec4f(0.0);
  for (var k = 0; k < samples; k = k + 1) {
    acc = marksFineAdd(acc, sampleLook(frag.xy + marksFineOffset(k, n), glowOnly));
  }
  return marksFineMean(acc, n);
}
