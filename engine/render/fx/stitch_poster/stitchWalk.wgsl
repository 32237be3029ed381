// The first subject cell at or after a start index, wrapping, read from the
// block tables (first subject cell of each run of 64 cells, and of each run
// of 64 blocks; -1 for none) instead of one cell at a time: at most a few
// hundred reads whatever the grid. The programs bind `cell_tex`, `blocks_tex`
// and `supers_tex`.
//! import "fx/stitch_poster/stitchShared.wgsl"

const WALK_SIDE: u32 = 64u;
// Texels a row of a table target holds.
const WALK_TABLE_WIDTH: u32 = 256u;

fn walkTable(t: texture_2d<f32>, i: u32) -> i32 {
  return i32(textureLoad(t, vec2i(i32(i % WALK_TABLE_WIDTH), i32(i / WALK_TABLE_WIDTH)), 0).r);
}

// Index of the table texel under a fragment.
fn walkTableIndex(frag: vec2f) -> u32 {
  let t = vec2u(floor(frag));
  return t.y * WALK_TABLE_WIDTH + t.x;
}

// The first subject cell at or after i, or -1.
fn walkFrom(i: u32, n: u32) -> i32 {
  let nb = (n + WALK_SIDE - 1u) / WALK_SIDE;
  let ns = (nb + WALK_SIDE - 1u) / WALK_SIDE;
  let b0 = i / WALK_SIDE;
  for (var c = i; c < min((b0 + 1u) * WALK_SIDE, n); c = c + 1u) {
    if (stitchIsSubject(stitchCellAt(c))) {
      return i32(c);
    }
  }
  let s0 = b0 / WALK_SIDE;
  for (var b = b0 + 1u; b < min((s0 + 1u) * WALK_SIDE, nb); b = b + 1u) {
    let first = walkTable(blocks_tex, b);
    if (first >= 0) {
      return first;
    }
  }
  for (var s = s0 + 1u; s < ns; s = s + 1u) {
    let first = walkTable(supers_tex, s);
    if (first >= 0) {
      return first;
    }
  }
  return -1;
}

// The walk from `start`: forward one cell at a time in effect, wrapping to
// the first cell; the start itself when no cell is a subject cell.
fn walkToSubject(start: u32, n: u32) -> u32 {
  let ahead = walkFrom(start, n);
  if (ahead >= 0) {
    return u32(ahead);
  }
  let first = walkFrom(0u, n);
  return select(start, u32(first), first >= 0);
}
