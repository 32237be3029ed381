// Marks analysis: one fragment per cell samples 3 x 3 document pixels of its
// cell with a Sobel at each, and files the cell: (zone, intensity, coverage,
// tangent x), (average colour, tangent y) and the sound moves' growth.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/glyph_matrix/matrixField.wgsl"
//! import "fx/glyph_matrix/matrixSample.wgsl"
//! import "fx/glyph_matrix/matrixMarks.wgsl"

@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var shift_tex: texture_2d<f32>;

struct CellOut {
  @location(0) info: vec4f,
  @location(1) rgb: vec4f,
  @location(2) growth: vec4f,
}

fn marksShown(c: vec3f) -> vec3f {
  if (marksDisplay()) { return encodeDisplay(c); }
  return c;
}

@fragment
fn fs_analyze(@builtin(position) frag: vec4f) -> CellOut {
  let cell = floor(frag.xy);
  var out: CellOut;
  out.info = vec4f(0.0);
  out.rgb = vec4f(0.0);
  out.growth = vec4f(1.0, 0.0, 0.0, 0.0);
  if (!marksValidCell(cell)) { return out; }

  let s = marksScale();
  let shift = textureLoad(shift_tex, vec2i(0, i32(cell.y)), 0).x;
  // marksSourceScale(src_tex), from the row pass.
  let scale = textureLoad(shift_tex, vec2i(1, 2), 0).x;
  if (movesActive(moves)) {
    let origin = vec2f(repro_add(repro_mul(cell.x, mp.cell.x), shift), repro_mul(cell.y, mp.cell.y));
    let n = origin / max(mp.resolution, vec2f(1.0));
    out.growth = vec4f(movesGrowth(moves, marksFeatures(src_tex, moves, origin, scale), n), 0.0, 0.0, 0.0);
  }
  let cw = i32(round(mp.cell.x / s));
  let ch = i32(round(mp.cell.y / s));
  let startX = i32(round(repro_add(cell.x * f32(cw), shift / s)));
  let startY = i32(cell.y) * ch;
  let W = i32(round(mp.resolution.x / s));
  let H = i32(round(mp.resolution.y / s));
  let two = marksTwo();
  let one = two / 2;

  var colourSum = vec3f(0.0);
  var alphaSum = 0.0;
  var maxEdge = 0.0;
  var gradient = vec2f(0.0);
  var count = 0.0;
  for (var j = 0; j <= two; j = j + 1) {
    let y = clamp(startY + ((2 * j + 1) * ch) / 6, 0, H - 1);
    for (var i = 0; i <= two; i = i + 1) {
      let x = clamp(startX + ((2 * i + 1) * cw) / 6, 0, W - 1);
      let inside = x > 0 && y > 0 && x < W - 1 && y < H - 1;
      // The sample itself is the middle tap: one read in the tap loop, which
      // runs over the middle alone at the picture's edge.
      let reach = select(0, one, inside);
      var c = vec4f(0.0);
      var taps: array<f32, 9>;
      for (var dy = -reach; dy <= reach; dy = dy + 1) {
        for (var dx = -reach; dx <= reach; dx = dx + 1) {
          let tap = matrixSample(src_tex, vec2f(vec2i(x + dx, y + dy)), scale);
          if (dx == 0 && dy == 0) { c = tap; }
          taps[(dy + 1) * 3 + dx + 1] = marksLuma(marksShown(tap.rgb));
        }
      }
      var gx = 0.0;
      var gy = 0.0;
      var magnitude = 0.0;
      if (inside) {
        let tl = taps[0];
        let t = taps[1];
        let tr = taps[2];
        let l = taps[3];
        let r = taps[5];
        let bl = taps[6];
        let b = taps[7];
        let br = taps[8];
        // The four sums 2 m + a + c (right, left, below, above) from one
        // staged step in a loop the compiler cannot unroll.
        var sums = vec4f(0.0);
        for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
          let m = select(select(select(t, b, k == 2u), l, k == 1u), r, k == 0u);
          let a = select(select(tl, bl, k == 2u), tr, k == 0u);
          let c = select(select(select(tr, br, k == 2u), bl, k == 1u), br, k == 0u);
          sums[k] = repro_add(exact_fma(2.0, m, a), c);
        }
        gx = sums.x - sums.y;
        gy = sums.z - sums.w;
        magnitude = length(vec2f(gx, gy));
      }
      colourSum = colourSum + marksShown(c.rgb) * c.a;
      alphaSum = alphaSum + c.a;
      maxEdge = max(maxEdge, magnitude * c.a);
      gradient = gradient + vec2f(gx, gy) * c.a;
      count = count + 1.0;
    }
  }
  if (alphaSum <= 0.0001) { return out; }

  let coverage = alphaSum / count;
  var average = colourSum / alphaSum;
  let g2 = matrixDivide2(gradient, vec2f(alphaSum));
  let q = repro_add(repro_mul(g2.x, g2.x), repro_mul(g2.y, g2.y));
  let g = sqrt(q);
  var len = 0.0;
  if (g > 0.0) { len = repro_add(g, matrixDivide(exact_fma(-g, g, q), 2.0 * g)); }
  var tangent = vec2f(0.0);
  if (len > 0.0001) { tangent = matrixDivide2(vec2f(-g2.y, g2.x), vec2f(len)); }

  let edgeValue = min(1.0, maxEdge / 3.0);
  let tone = marksTone(marksLuma(average));
  let intensity = select(tone, edgeValue, marksPackedFlag(mp.flags.x, 1.0));
  let zone = marksZoneForIntensity(intensity);
  if (marksDisplay()) { average = decodeDisplay(average); }
  out.info = vec4f(zone, intensity, coverage, tangent.x);
  out.rgb = vec4f(average, tangent.y);
  if (mp.grid.z >= 0.5) {
    out.info = roundHalf4(out.info);
    out.rgb = roundHalf4(out.rgb);
  }
  return out;
}
