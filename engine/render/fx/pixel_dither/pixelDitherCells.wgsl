// Pixel dither reduce pass: the toned, alpha-weighted average colour and the
// coverage of the source under every block, one texel per block. With
// toneRead.x set the source is the ungraded input of a step whose look
// grades it per channel, and the graded, toned channels come from
// pixelDitherTone.wgsl's table, copied into a buffer of one word per
// binary16 value (a NaN's from the tone curve of its grade). The source is
// read as a storage texture: every texel read is inside it.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "fx/pixel_dither/pixelDitherReduce.wgsl"
//! import "graph/look/lookHalfTexel.wgsl"

@group(0) @binding(0) var<uniform> reduce: ReduceParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var<storage, read> toneTable: array<f32>;
@group(0) @binding(3) var<uniform> toneRead: vec4f;  // x: read toneTable
@group(0) @binding(4) var gradeTable: texture_2d<f32>;

fn pdChannel(c: f32) -> f32 {
  if ((bitcast<u32>(c) & 0x7fffffffu) <= 0x7f800000u) { return toneTable[table_index(c)]; }
  return pdTone(textureLoad(gradeTable, table_texel(c), 0).r, reduce);
}

// mode 0: as read, 1: the tone curve, 2: the table. A constant mode at each
// call keeps the choice out of the texel loop.
fn pdToned(c: vec3f, mode: u32) -> vec3f {
  if (mode == 2u) { return vec3f(pdChannel(c.r), pdChannel(c.g), pdChannel(c.b)); }
  if (mode == 0u) { return c; }
  let t = reduce.tone;
  return vec3f(gridToneCurve(c.r, t.x, t.y, t.z), gridToneCurve(c.g, t.x, t.y, t.z), gridToneCurve(c.b, t.x, t.y, t.z));
}

struct PdSums {
  colour: vec3f,  // toned, alpha-weighted
  alpha: f32,
  count: f32,
}

fn pdSum(lo: vec2i, hi: vec2i, mode: u32) -> PdSums {
  var sum = vec3f(0.0);
  var alphaSum = 0.0;
  var count = 0.0;
  for (var y = lo.y; y < hi.y; y = y + 1) {
    for (var x = lo.x; x < hi.x; x = x + 1) {
      let c = textureLoad(src, vec2i(x, y));
      let a = clamp(c.a, 0.0, 1.0);
      sum = sum + pdToned(c.rgb, mode) * a;
      alphaSum = alphaSum + a;
      count = count + 1.0;
    }
  }
  return PdSums(sum, alphaSum, count);
}

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let cell = floor(frag.xy);
  let b = reduce.block.x;
  let start = vec2f(exact_fma(cell.x, b, 0.0), exact_fma(cell.y, b, 0.0));
  let end = vec2f(exact_fma(cell.x, b, b), exact_fma(cell.y, b, b));
  let extent = vec2i(reduce.resolution);
  let lo = max(vec2i(floor(start)), vec2i(0));
  let hi = min(extent, vec2i(floor(end)));
  var r: PdSums;
  if (toneRead.x > 0.5) {
    r = pdSum(lo, hi, 2u);
  } else if (reduce.block.y < 0.5) {
    r = pdSum(lo, hi, 0u);
  } else {
    r = pdSum(lo, hi, 1u);
  }
  if (r.count == 0.0 || r.alpha / max(1.0, r.count) <= 0.16) { return vec4f(0.0); }
  return round_half4(vec4f(r.colour / max(0.001, r.alpha), r.alpha / max(1.0, r.count)));
}
