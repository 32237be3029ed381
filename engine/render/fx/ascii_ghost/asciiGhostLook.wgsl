// Ascii ghost, the composition of one output pixel in the order of a 2D
// canvas: the plate, the photo through its saturate and contrast filter,
// the bloom screened on, then the type of the 15 nearest cells (more under
// coherent scatter), added or laid over glyph by glyph. Compositing runs on
// premultiplied colour, in display values when the look asks. Each cell's
// glyph comes from the table of the cells' pass, or is worked out in place
// where the program has no table for the grid.
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/ascii_ghost/asciiGhostShared.wgsl"
//! import "fx/ascii_ghost/asciiGhostCell.wgsl"

fn agSaturate(rgb: vec3f, amount: f32) -> vec3f {
  let l = luminance(rgb);
  return vec3f(l) + (rgb - vec3f(l)) * amount;
}

fn agContrast(rgb: vec3f, amount: f32) -> vec3f {
  return (rgb - 0.5) * amount + 0.5;
}

fn agClampShown(ag: AgParams, rgb: vec3f) -> vec3f {
  if (ag.hdr.y > 0.5) { return clamp(rgb, vec3f(0.0), vec3f(1.0)); }
  return max(rgb, vec3f(0.0));
}

// Every cell's glyph, row by row, when the cells' pass made the table for
// this grid; shorter, the glyphs are worked out here.
@group(0) @binding(8) var<storage, read> ag_table: array<AgCell>;

fn agHasTable(ag: AgParams) -> bool {
  return arrayLength(&ag_table) >= u32(ag.size.z) * u32(ag.size.w);
}

fn agCellOf(ag: AgParams, fp: FieldParams, mp: MovesParams, cells: texture_2d<f32>, col: f32, row: f32) -> AgCell {
  if (agHasTable(ag)) { return ag_table[u32(row) * u32(ag.size.z) + u32(col)]; }
  return agCell(ag, fp, mp, textureLoad(cells, vec2i(i32(col), i32(row)), 0), col, row);
}

// `source` is the picture under the pixel (already read by the entry).
fn agCompose(ag: AgParams, fp: FieldParams, mp: MovesParams, source: vec4f, cells: texture_2d<f32>,
             bloom: texture_2d<f32>, atlas: texture_2d<f32>, samp: sampler, pixel: vec2f, uv: vec2f) -> vec4f {
  let cover = source.a;
  if (cover < 10.0 / 255.0) { return vec4f(0.0); }
  var acc = vec4f(agShown(ag, ag.bg.rgb) * ag.bg.a, ag.bg.a);
  if (ag.layers.w > 0.5) { acc = vec4f(0.0); }

  if (ag.layers.x > 0.0) {
    let c = agClampShown(ag, agContrast(agSaturate(agShown(ag, source.rgb), ag.color.z), ag.color.w));
    let a = clamp(ag.layers.x, 0.0, 1.0);
    acc = vec4f(c * a, a) + acc * (1.0 - a);
  }
  if (ag.layers.y > 0.0) {
    let b = textureSampleLevel(bloom, samp, uv, 0.0);
    let c = agClampShown(ag, agSaturate(b.rgb / max(b.a, 0.0001) * 1.5, ag.color.z));
    let a = clamp(ag.layers.y, 0.0, 1.0);
    acc = vec4f(a * c * (1.0 - acc.rgb) + acc.rgb, a + acc.a * (1.0 - a));
  }

  let tiles = glyphAtlasLayout(ag.atlas.x, ag.atlas.y, ag.atlas.z);
  let counts = ag.size.zw;
  let own = vec2f(floor(pixel.x / ag.cell.y), floor(pixel.y / ag.cell.z));
  var reachX = 2;
  var reachY = 1;
  if (fieldActive(fp) && fp.f2.y > 0.001) {
    reachX = reachX + i32(ceil(fp.f2.y * 2.0));
    reachY = reachY + i32(ceil(fp.f2.y * 1.5));
  }
  var lo = vec2i(-reachX, -reachY);
  var hi = vec2i(reachX, reachY);
  // Glyphs that sit still on their cells, read from the table: walk only
  // the cells whose tile can reach the pixel (a pixel of margin and more).
  // Worked out in place, every cell of the window is walked.
  let still = mp.head.y <= 0.001 && !fieldActive(fp) && agHasTable(ag);
  if (still) {
    let reach = 0.5 * ag.cell.w + 1.0;
    let first = floor(vec2f((pixel.x - reach) / ag.cell.y - 0.5, (pixel.y - reach) / ag.cell.z - 0.55));
    let last = ceil(vec2f((pixel.x + reach) / ag.cell.y - 0.5, (pixel.y + reach) / ag.cell.z - 0.55));
    lo = max(lo, vec2i(first - own));
    hi = min(hi, vec2i(last - own));
  }
  for (var dy = lo.y; dy <= hi.y; dy = dy + 1) {
    for (var dx = lo.x; dx <= hi.x; dx = dx + 1) {
      let col = own.x + f32(dx);
      let row = own.y + f32(dy);
      if (col < 0.0 || row < 0.0 || col >= counts.x || row >= counts.y) { continue; }
      if (still) {
        // A still glyph's place and size, as its cell's record holds them.
        let centre = vec2f((col + 0.5) * ag.cell.y, (row + 0.55) * ag.cell.z);
        let local = (pixel - centre) / max(ag.cell.w, 0.0001) + 0.5;
        if (any(local < vec2f(0.0)) || any(local > vec2f(1.0))) { continue; }
      }
      let rec = agCellOf(ag, fp, mp, cells, col, row);
      let alpha = rec.place.w;
      if (alpha <= 0.002) { continue; }
      let local = (pixel - rec.place.xy) / max(rec.place.z, 0.0001) + 0.5;
      if (any(local < vec2f(0.0)) || any(local > vec2f(1.0))) { continue; }
      let inkAlpha = glyphCoverage(atlas, samp, tiles, u32(rec.ink.w), local) * alpha;
      if (inkAlpha <= 0.002) { continue; }
      let ink = rec.ink.rgb;
      if (ag.layers.z > 0.5) {
        acc = vec4f(acc.rgb + ink * inkAlpha, min(1.0, acc.a + inkAlpha));
      } else {
        acc = vec4f(ink * inkAlpha, inkAlpha) + acc * (1.0 - inkAlpha);
      }
    }
  }

  var colour = acc.rgb / max(acc.a, 0.0001);
  if (ag.hdr.y > 0.5) {
    colour = decodeDisplay(min(colour, vec3f(1.0))) + max(colour - 1.0, vec3f(0.0)) * max(ag.hdr.x - 1.0, 0.0);
  }
  return vec4f(colour, clamp(acc.a * cover, 0.0, 1.0));
}
