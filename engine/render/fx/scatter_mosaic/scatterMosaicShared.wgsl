// Scatter mosaic: the frame block, the indexable hash every random choice
// is drawn from, the ordered dither and the two-tone rules.
//! import "shared/wgsl/zelk/color.wgsl"

struct SmParams {
  size: vec4f,   // output width, height, grid columns, rows
  cell: vec4f,   // cell size (output px), cell width, cell height, seed base
  tone: vec4f,   // contrast, threshold bias, dither strength, colour mix
  place: vec4f,  // chunk, edge scatter, floaters, melt
  drift: vec4f,  // drift, loop phase, re-deal ticks, 0
  fg: vec4f,     // ink, linear; 1 when the ink is transparent
  bg: vec4f,     // paper, linear; plate alpha
  hdr: vec4f,    // emissive gain, seam, output px per picture px (0 at scale 1)
}

@group(0) @binding(0) var<uniform> sm: SmParams;

const SM_BAYER = array<u32, 64>(
  0u, 32u, 8u, 40u, 2u, 34u, 10u, 42u, 48u, 16u, 56u, 24u, 50u, 18u, 58u, 26u,
  12u, 44u, 4u, 36u, 14u, 46u, 6u, 38u, 60u, 28u, 52u, 20u, 62u, 30u, 54u, 22u,
  3u, 35u, 11u, 43u, 1u, 33u, 9u, 41u, 51u, 19u, 59u, 27u, 49u, 17u, 57u, 25u,
  15u, 47u, 7u, 39u, 13u, 45u, 5u, 37u, 63u, 31u, 55u, 23u, 61u, 29u, 53u, 21u);

// mulberry32 of a mixed address, in 0..1.
fn smHash(a: i32, b: i32, c: i32) -> f32 {
  let seed = bitcast<u32>(i32(sm.cell.w));
  let s = bitcast<u32>(a) * 374761393u + bitcast<u32>(b) * 668265263u + bitcast<u32>(c) * 362437u + seed * 1013904223u;
  let t1 = s + 0x6d2b79f5u;
  let t2 = (t1 ^ (t1 >> 15u)) * (1u | t1);
  let t3 = (t2 + ((t2 ^ (t2 >> 7u)) * (61u | t2))) ^ t2;
  return f32(t3 ^ (t3 >> 14u)) / 4294967296.0;
}

fn smBayer(c: i32, r: i32) -> f32 {
  let x = ((c % 8) + 8) % 8;
  let y = ((r % 8) + 8) % 8;
  return f32(SM_BAYER[y * 8 + x]);
}

fn smDarkness(c: vec4f) -> f32 {
  return (1.0 - clamp(luminance(c.rgb), 0.0, 1.0)) * clamp(c.a, 0.0, 1.0);
}

fn smDark(d: f32) -> f32 {
  return clamp((d - 0.5) * sm.tone.x + 0.5 + sm.tone.y, 0.0, 1.0);
}

fn smOn(dark: f32, c: i32, r: i32) -> bool {
  return dark > 0.5 + ((smBayer(c, r) + 0.5) / 64.0 - 0.5) * sm.tone.z;
}
