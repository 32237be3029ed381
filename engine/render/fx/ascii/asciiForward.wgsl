// Ascii, the forward glyph path: one instanced quad per cell, moved by
// scatter, wind, wobble, the field and sound moves, turned, shrunk and
// flipped, blended premultiplied over the plate. At rest every quad covers
// its cell exactly, so a still frame equals the inverse path's.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/marks.wgsl"
//! import "shared/wgsl/marksPlacement.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/ascii/asciiShade.wgsl"

@group(0) @binding(0) var<uniform> ascii: AsciiParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var cell_tex: texture_2d<f32>;
@group(0) @binding(3) var atlas_tex: texture_2d<f32>;
@group(0) @binding(4) var atlas_sampler: sampler;
@group(0) @binding(5) var spill_near_tex: texture_2d<f32>;
@group(0) @binding(6) var spill_far_tex: texture_2d<f32>;
@group(0) @binding(7) var<uniform> displace: DisplaceParams;
@group(0) @binding(8) var<uniform> moves: MovesParams;
@group(0) @binding(9) var shape_tex: texture_2d<f32>;

struct GlyphVertex {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) color: vec4f,
  @location(1) @interpolate(flat) quad: vec4f,
  @location(2) @interpolate(flat) turn: vec4f,
}

@vertex
fn vs_glyph(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> GlyphVertex {
  var out: GlyphVertex;
  out.position = markCulled();
  out.color = vec4f(0.0);
  out.quad = vec4f(0.0);
  out.turn = vec4f(1.0, 0.0, 1.0, 0.0);
  let counts = max(ascii.counts, vec2f(1.0));
  let cols = max(u32(ascii.counts.x), 1u);
  let cell = vec2u(instance % cols, instance / cols);
  if (f32(cell.y) >= ascii.counts.y) { return out; }
  let s = asciiShadeCell(ascii, field, cell_tex, spill_near_tex, spill_far_tex, shape_tex, vec2i(cell));
  if (s.skip) { return out; }
  let cellSize = ascii.resolution / counts;
  let origin = vec2f(cell) * cellSize;
  let n = vec2f(cell) / max(vec2f(1.0), counts - 1.0);
  let topLeft = origin + markDisplacement(displace, origin, cellSize) +
    fieldScatterOffset(field, n.x, n.y, field.f1.x, cellSize) + vec2f(0.0, s.drop * cellSize.y) +
    movesOffset(moves, s.features, n, cellSize.y, ascii.resolution);
  let mark = Mark(topLeft, cellSize, vec4f(s.rot, f32(s.glyph), s.alpha, s.flip), vec4f(s.color, s.alpha));
  if (markOffscreen(mark, ascii.resolution)) { return out; }
  var scale = s.gapScale;
  if (movesActive(moves)) { scale = movesSizeFactor(moves, s.features, 0.625 * s.gapScale, n) * 1.6; }
  var reach = vec2f(0.0);
  if (ascii.flags.z < 1.0) {
    let sub = f32(asciiSubSamples(ascii));
    let radius = 0.5 - 0.5 / sub;
    let c = abs(cos(s.rot));
    let sn = abs(sin(s.rot));
    let w = max(cellSize.x, 0.001);
    let h = max(cellSize.y, 0.001);
    reach = radius * vec2f(c / w + sn / h, sn / w + c / h) /
      max(vec2f(abs(scale), abs(scale * s.flip)), vec2f(0.001));
  }
  let unit = markUnit(vertex);
  out.position = markClip(markCorner(mark, unit * (1.0 + 2.0 * reach) - reach, scale), ascii.resolution);
  out.color = vec4f(s.color, s.alpha);
  out.quad = vec4f(topLeft, cellSize);
  out.turn = vec4f(scale, s.rot, s.flip, f32(s.glyph));
  return out;
}

// The place of an output position in the glyph's own square, undoing the
// quad's turn, flip and scale.
fn glyphPlace(v: GlyphVertex, pixel: vec2f) -> vec2f {
  var p = (pixel - v.quad.xy) / max(v.quad.zw, vec2f(0.000001)) - 0.5;
  let c = cos(v.turn.y);
  let s = sin(v.turn.y);
  p = vec2f(p.x * c + p.y * s, -p.x * s + p.y * c);
  var flip = v.turn.z;
  if (abs(flip) < 0.000001) { flip = 0.000001; }
  p.y = p.y / flip;
  return p / max(v.turn.x, 0.000001) + 0.5;
}

@fragment
fn fs_glyph(v: GlyphVertex) -> @location(0) vec4f {
  if (v.color.a <= 0.001) { discard; }
  let glyph = u32(v.turn.w);
  let n = asciiSubSamples(ascii);
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    var offset = vec2f(0.0);
    if (n > 1u) { offset = (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5; }
    let pixel = v.position.xy + offset;
    let local = glyphPlace(v, pixel);
    if (n > 1u && (any(local < vec2f(0.0)) || any(local > vec2f(1.0)))) { continue; }
    let a = clamp(asciiCoverage(ascii, atlas_tex, atlas_sampler, glyph, local) * v.color.a, 0.0, 1.0);
    sum = sum + vec4f(v.color.rgb * a * asciiScanline(ascii, pixel.y), a);
  }
  let out = sum / f32(n * n);
  if (out.a <= 0.001 && n == 1u) { discard; }
  if (sum.a <= 0.0) { discard; }
  return out;
}
