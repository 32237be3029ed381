// Ember veil lit table: for each light-table cell a pixel's walk can start
// from, which of the 9 x 5 lights the lights pass walks from there are
// bright enough to count (the lights pass's own brightness test on the same
// texels). Bit j * 9 + i stands for the light at (i, j) from the cell, bits
// 0 to 22 in x and 23 to 44 in y, each word an integer held exactly as a
// float. EMBER_WILD_BIT of y marks a window with a counting light that is
// not tame (emberLightTame): there the lights pass takes no reach masks.
// A window whose counting lights are all quick (emberLightQuick) holds
// -1 - y in place of y, and one whose counting lights are all quick under
// no sway (emberLightQuickStill) -1 - x in place of x.

//! import "fx/ember_veil/emberLightCounts.wgsl"

@group(0) @binding(0) var cells_tex: texture_storage_2d<rgba32float, read>;

@fragment
fn fs_lit(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let base = vec2i(floor(pos.xy));
  var words = vec2u(0u);
  var quick = vec2<bool>(true);
  for (var j = 0; j < 5; j++) {
    for (var i = 0; i < 9; i++) {
      let light = textureLoad(cells_tex, base + vec2i(i, j));
      if (!emberLightCounts(light)) { continue; }
      if (!emberLightTame(light)) {
        words.y = words.y | EMBER_WILD_BIT;
      }
      quick = quick & vec2<bool>(emberLightQuickStill(light), emberLightQuick(light));
      let k = u32(j * 9 + i);
      if (k < 23u) {
        words.x = words.x | (1u << k);
      } else {
        words.y = words.y | (1u << (k - 23u));
      }
    }
  }
  let w = vec2f(words);
  return vec4f(select(w, -1.0 - w, quick), 0.0, 0.0);
}
