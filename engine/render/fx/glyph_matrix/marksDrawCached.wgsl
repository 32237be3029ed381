// Marks draw over the field cache: the draw of marksDraw.wgsl with the
// field's per-cell values read from the two cache targets, the picture read
// with documentSample and the cell search by plain division. No glow-only
// picture.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/documentSample.wgsl"
//! import "fx/glyph_matrix/marksDrawCell.wgsl"
//! import "fx/glyph_matrix/matrixField.wgsl"
//! import "fx/glyph_matrix/matrixMarks.wgsl"

@group(0) @binding(8) var field_tone: texture_2d<f32>;
@group(0) @binding(9) var field_geometry: texture_2d<f32>;
@group(0) @binding(10) var growth_tex: texture_2d<f32>;

fn marksCachedField(ci: vec2i, intensity: f32) -> MarksField {
  let tone = textureLoad(field_tone, ci, 0);
  let geometry = textureLoad(field_geometry, ci, 0);
  var m: MarksField;
  m.on = true;
  m.f = tone.x;
  m.zoneTone = tone.y;
  m.alpha = tone.z;
  m.scale = tone.w;
  m.rot = geometry.x;
  let bits = bitcast<u32>(geometry.y);
  m.flipY = bitcast<f32>(bits & 0x7fffffffu);
  m.flipBack = select(0.0, 1.0, (bits & 0x80000000u) != 0u);
  m.scatter = geometry.zw;
  m.shade = -1.0;
  if (field.f3.w > 0.5) {
    m.shade = select(fieldPump(field, intensity, mp.hdr.z), m.f, field.f0.y > 0.5 && field.f0.y < 1.5);
  }
  return m;
}

fn sampleLook(position: vec2f) -> vec4f {
  let wp = marksMovedPoint(position);
  let R = marksSearchRing();
  let baseRow = floor(wp.y / mp.cell.y);
  var colour = marksPlate(documentSample(src_tex, floor(position / marksScale()), marksFrameQuotient(2)).a, false);
  for (var dr = -R; dr <= R; dr = dr + 1) {
    let row = baseRow + f32(dr);
    let rowShift = marksRowShiftAt(row);
    let baseCol = floor((wp.x - rowShift) / mp.cell.x);
    for (var dc = -R; dc <= R; dc = dc + 1) {
      let cell = vec2f(baseCol + f32(dc), row);
      if (!marksValidCell(cell)) { continue; }
      let ci = marksCellTexel(cell);
      let info = textureLoad(cells_tex, ci, 0);
      colour = marksCellOver(colour, cell, info, marksCachedField(ci, info.y), wp, R, rowShift, false, growth_tex);
    }
  }
  return colour;
}

@fragment
fn fs_marks(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return sampleLook(frag.xy);
}

@fragment
fn fs_marks_fine(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = marksFineCount();
  let samples = marksFineSamples(n);
  var acc = vec4f(0.0);
  for (var k = 0; k < samples; k = k + 1) {
    acc = marksFineAdd(acc, sampleLook(frag.xy + marksFineOffset(k, n)));
  }
  return marksFineMean(acc, n);
}
