// Dither block mix, second pass: the cost of pair k for block b at entry
// b x pairs + k, in rows of 4096 entries.
//! import "fx/dither/ditherShared.wgsl"
//! import "fx/dither/ditherPalette.wgsl"

@group(0) @binding(1) var<uniform> ext: DitherExt;
@group(0) @binding(2) var labTex: texture_2d<f32>;
@group(0) @binding(3) var palTex: texture_2d<f32>;
@group(0) @binding(4) var pairTex: texture_2d<f32>;

const COST_ROW: u32 = 4096u;

@fragment
fn fs_cost(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let pixel = vec2u(floor(frag.xy));
  let entry = pixel.y * COST_ROW + pixel.x;
  let pairs = textureDimensions(pairTex).x;
  let cols = u32(ext.read.z);
  let rows = u32(ext.read.w);
  let bx = (cols + 7u) / 8u;
  let by = (rows + 7u) / 8u;
  if (entry >= bx * by * pairs) {
    return vec4f(0.0);
  }
  let block = entry / pairs;
  let pair = textureLoad(pairTex, vec2i(i32(entry % pairs), 0), 0);
  let lp = ditherPalLab(palTex, i32(pair.x)).xyz;
  let lq = ditherPalLab(palTex, i32(pair.y)).xyz;
  let origin = vec2u(block % bx, block / bx) * 8u;
  var cost = 0.0;
  var count = 0.0;
  for (var y = origin.y; y < min(origin.y + 8u, rows); y = y + 1u) {
    for (var x = origin.x; x < min(origin.x + 8u, cols); x = x + 1u) {
      let lab = textureLoad(labTex, vec2i(vec2u(x, y)), 0);
      if (lab.w >= 0.5) {
        cost = cost + ditherSegDist(lab.xyz, lp, lq);
        count = count + 1.0;
      }
    }
  }
  let d = lq - lp;
  return vec4f(DITHER_PAIR_LENGTH_BIAS * dot(d, d) * count + cost, 0.0, 0.0, 1.0);
}
