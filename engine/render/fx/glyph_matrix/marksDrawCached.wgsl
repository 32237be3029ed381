// Marks draw over the field cache: the draw of marksDraw.wgsl with the
// field's per-cell values read from the two cache targets, the picture read
// with documentSample and the cell search by plain division. No glow-only
// picture.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/documentSample.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/glyph_matrix/matrixField.wgsl"
//! import "fx/glyph_matrix/matrixSample.wgsl"
//! import "fx/glyph_matrix/matrixMarks.wgsl"

@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var src_tex: texture_2d<f32>;
@group(0) @binding(3) var cells_tex: texture_2d<f32>;
@group(0) @binding(4) var rgb_tex: texture_2d<f32>;
@group(0) @binding(5) var atlas_tex: texture_2d<f32>;
@group(0) @binding(6) var atlas_sampler: sampler;
@group(0) @binding(7) var<uniform> moves: MovesParams;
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

fn marksSearchRing() -> i32 {
  var r = 1;
  if (mp.grid.x > 1.25 || abs(mp.motion.y) > min(mp.cell.x, mp.cell.y) * 0.5) { r = 2; }
  if (field.f2.y > 0.001) { r = 3; }
  return r;
}

fn sampleLook(position: vec2f) -> vec4f {
  let s = marksScale();
  var wp = position;
  if (movesShift(moves)) {
    let start = wp;
    for (var k = 0; k < marksTwo(); k = k + 1) {
      let origin = floor(wp / mp.cell) * mp.cell;
      wp = start - movesOffset(moves, marksFeatures(src_tex, moves, origin), origin / mp.resolution, mp.cell.y,
                               mp.resolution);
    }
  }
  let R = marksSearchRing();
  let baseRow = floor(wp.y / mp.cell.y);

  let src = documentSample(src_tex, floor(position / s), marksSourceScale(src_tex));
  var matte = clamp(src.a, 0.0, 1.0);
  if (matte < 10.0 / 255.0) { matte = 0.0; }
  var colour = vec4f(mp.bg.rgb, clamp(mp.bg.a, 0.0, 1.0) * matte);

  for (var dr = -R; dr <= R; dr = dr + 1) {
    let row = baseRow + f32(dr);
    let rowShift = marksRowShift(row);
    let baseCol = floor((wp.x - rowShift) / mp.cell.x);
    for (var dc = -R; dc <= R; dc = dc + 1) {
      let cell = vec2f(baseCol + f32(dc), row);
      if (!marksValidCell(cell)) { continue; }
      let ci = vec2i(cell);
      let info = textureLoad(cells_tex, ci, 0);
      let rgb = textureLoad(rgb_tex, ci, 0);
      let tangent = vec2f(info.w, rgb.w);
      var zone = info.x;
      let fld = marksCachedField(ci, info.y);
      if (fld.on) { zone = marksZoneForIntensity(fld.zoneTone); }
      if (!marksZoneVisible(zone)) { continue; }

      let cellOrigin = vec2f(cell.x * mp.cell.x + rowShift, cell.y * mp.cell.y);
      let centre = marksCenterShifted(cell, tangent, rowShift);
      var point = wp;
      if (movesActive(moves)) {
        let cap = clamp((f32(R) + 0.35) / max(0.72 * marksZoneScale(zone) * mp.grid.x, 0.001), 1.0, 1.5);
        let growth = min(max(textureLoad(growth_tex, ci, 0).x, 1.0), cap);
        if (growth > 1.0) {
          let c = centre + fld.scatter;
          point = c + (wp - c) / growth;
        }
      }
      var ink: f32;
      if (mp.grid.z < 0.5) {
        ink = marksGlyphCoverageAt(atlas_tex, atlas_sampler, field, cell, zone, centre, point, fld);
      } else {
        ink = marksSymbolCoverageAt(cell, zone, centre, point, fld);
      }
      var alpha = clamp(ink, 0.0, 1.0) * fld.alpha;
      if (alpha <= 0.0001) { continue; }
      let inkBase = marksZoneMix(zone);
      let audioInk = movesSizeFactor(moves, marksFeatures(src_tex, moves, cellOrigin), inkBase,
                                     cellOrigin / mp.resolution);
      alpha = alpha * clamp(audioInk / max(inkBase, 0.05), 0.0, 1.0);
      if (alpha <= 0.0001) { continue; }
      var markColour = marksColor(rgb.rgb, audioInk, marksEmissive(zone));
      if (fld.shade >= 0.0) { markColour = fieldPaletteColor(field, fld.shade, mp.hdr.z) * marksEmissive(zone); }
      colour = marksOver(colour, markColour, alpha);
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
  let n = i32(min(4.0, ceil(1.0 / marksScale())));
  var sum = vec3f(0.0);
  var alpha = 0.0;
  for (var y = 0; y < n; y = y + 1) {
    for (var x = 0; x < n; x = x + 1) {
      let offset = (vec2f(f32(x), f32(y)) + 0.5) / f32(n) - 0.5;
      let c = sampleLook(frag.xy + offset);
      sum = sum + c.rgb * c.a;
      alpha = alpha + c.a;
    }
  }
  return vec4f(sum / max(alpha, 0.00001), alpha / f32(n * n));
}
