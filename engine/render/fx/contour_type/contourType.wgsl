// Contour type, the page: each output pixel takes the strongest glyph of
// the marks within two columns and one row of its cell (after the Shift
// moves' warp), sized by the field motion and the sound moves, typed in ink
// over the paper that the layer's coverage lays down.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct TypeParams {
  size: vec4f,
  grid: vec4f,
  fg: vec4f,
  bg: vec4f,
  ink: vec4f,
}

@group(0) @binding(0) var<uniform> typeParams: TypeParams;
@group(0) @binding(1) var<uniform> moves: MovesParams;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var marks: texture_2d<f32>;
@group(0) @binding(4) var cells: texture_2d<f32>;
@group(0) @binding(5) var gradients: texture_2d<f32>;
@group(0) @binding(6) var atlas: texture_2d<f32>;
@group(0) @binding(7) var atlas_sampler: sampler;

fn ctSixtyFourths(v: f32) -> f32 {
  return round(clamp(v, 0.0, 1.0) * 63.0) / 63.0;
}

// (luma, saturation, warmth, edge) of a cell, for the moves.
fn ctFeatures(c: vec2i) -> vec4f {
  let last = vec2i(typeParams.grid.xy) - 1;
  let p = clamp(c, vec2i(0), last);
  let cell = textureLoad(cells, p, 0);
  let m = textureLoad(gradients, p, 0).x;
  return vec4f(ctSixtyFourths(cell.x), ctSixtyFourths(cell.z), ctSixtyFourths(cell.w),
               ctSixtyFourths(clamp(m * 1.6, 0.0, 1.0)));
}

fn ctGlyphAlpha(local: vec2f, glyph: f32, size: f32) -> f32 {
  let uv = local / max(1.0, 2.0 * size) + 0.5;
  if (any(uv < vec2f(0.0)) || any(uv > vec2f(1.0))) { return 0.0; }
  let cols = max(typeParams.grid.z, 1.0);
  let rows = max(typeParams.grid.w, 1.0);
  let g = u32(max(glyph, 0.0));
  let c = u32(cols);
  let tile = vec2f(f32(g % c), f32(g / c));
  return textureSampleLevel(atlas, atlas_sampler, (tile + uv) / vec2f(cols, rows), 0.0).a;
}

@fragment
fn fs_type(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = frag.xy;
  let outSize = typeParams.size.xy;
  let cellSize = typeParams.size.zw;
  let counts = vec2i(typeParams.grid.xy);
  let h = typeParams.size.w;
  var lookup = p;
  if (movesShift(moves)) {
    let cs = max(cellSize, vec2f(1.0));
    let steps = i32(typeParams.ink.y);
    for (var k = 0; k < steps; k = k + 1) {
      let origin = floor(lookup / cs) * cs;
      let index = vec2i(round(origin / cs));
      lookup = p - movesOffset(moves, ctFeatures(index), origin / outSize, h, outSize);
    }
  }
  let base = vec2i(floor(lookup / cellSize));
  let live = movesActive(moves);
  let fieldOn = fieldActive(field);
  let reachX = i32(typeParams.ink.z);
  let reachY = i32(typeParams.ink.w);
  var coverage = 0.0;
  var shade = 0.0;
  var best = -1.0;
  for (var dy = -reachY; dy <= reachY; dy = dy + 1) {
    for (var dx = -reachX; dx <= reachX; dx = dx + 1) {
      let c = base + vec2i(dx, dy);
      if (any(c < vec2i(0)) || any(c >= counts)) { continue; }
      let mark = textureLoad(marks, c, 0);
      if (mark.z < 0.5) { continue; }
      let centre = vec2f((f32(c.x) + 0.5) * cellSize.x, (f32(c.y) + 0.55) * cellSize.y);
      var opacity = mark.y;
      var scale = 1.0;
      var cellShade = opacity;
      let features = ctFeatures(c);
      if (fieldOn) {
        let n = centre / outSize;
        let pumped = fieldPump(field, clamp(opacity, 0.0, 1.0), 0.0);
        let value = fieldAt(field, n.x, n.y, field.f1.x, pumped);
        let blended = select(pumped, fieldBlendUnit(field, pumped, value), field.f0.x > 0.5);
        cellShade = select(fieldPump(field, features.x, 0.0), value, field.f0.y > 0.5 && field.f0.y < 1.5);
        let gap = fieldGapFactors(field, value);
        let keep = gap.x * fieldRevealFactors(field, n.x, n.y, blended, 0.0).x;
        let factor = clamp(blended / max(0.05, pumped), 0.55, 1.7);
        scale = clamp(gap.y * factor, 0.6, 1.7);
        opacity = clamp(opacity * keep, 0.0, 1.0);
        if (opacity <= 0.004) { continue; }
      }
      var hit = 0.0;
      if (live) {
        let f = movesSizeFactor(moves, features, 0.625, centre / outSize) * 1.6;
        if (f > 0.004) {
          hit = ctGlyphAlpha(lookup - centre, mark.x, h * clamp(f, 0.55, 1.7) * scale) * clamp(opacity * f, 0.0, 1.0);
        }
      } else {
        hit = ctGlyphAlpha(lookup - centre, mark.x, h * scale) * opacity;
      }
      coverage = max(coverage, hit);
      if (hit > 0.0) {
        let rank = round(hit * 4096.0);
        if (rank > best) {
          best = rank;
          shade = cellShade;
        }
      }
    }
  }
  let inkAlpha = clamp(coverage, 0.0, 1.0);
  let baseAlpha = textureLoad(cells, clamp(base, vec2i(0), counts - 1), 0).y;
  let paperAlpha = clamp(typeParams.bg.a, 0.0, 1.0) * clamp(baseAlpha, 0.0, 1.0);
  var ink = typeParams.fg.rgb;
  if (field.f3.w > 0.5) { ink = fieldPaletteColor(field, shade, 0.0); }
  ink = ink * max(typeParams.ink.x, 0.0);
  let behind = paperAlpha * (1.0 - inkAlpha);
  let outAlpha = inkAlpha + behind;
  if (outAlpha <= 0.0001) { return vec4f(typeParams.bg.rgb, outAlpha); }
  return vec4f((ink * inkAlpha + typeParams.bg.rgb * behind) / max(outAlpha, 0.0001), outAlpha);
}
