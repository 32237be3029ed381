// Riso composite: both plates over the paper at one output pixel, shared by
// the program at the picture's size (canvas false) and the canvas
// program, which keys everything it reads or hashes in canvas pixels and
// measures only the dots in the raster (canvas true). The entry passes the
// constant.
//! import "fx/riso/risoInk.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "fx/riso/risoMoves.wgsl"
//! import "fx/riso/risoField.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct RisoParams {
  ink1: vec4f,        // plate 1 ink, linear
  ink2: vec4f,        // plate 2 ink, linear
  paper: vec4f,       // paper, linear; a = paper opacity
  resolution: vec2f,  // output size
  finish: vec2f,      // paper texture, drift x in canvas pixels
  grid1: vec4f,       // plate 1 grid: min cell x, min cell y, columns, rows
  grid2: vec4f,       // plate 2 grid
  riso0: vec4f,       // spacing, split threshold, bleed, stipple
  riso1: vec4f,       // plate angles, drift x, drift y (output pixels)
  riso2: vec4f,       // separation, overlap, invert, search radius
  tone: vec4f,        // brightness, contrast, gamma, tone active
  hdr: vec4f,         // emissive gain, needs edge, pixel scale, pixel scale at one size
  print0: vec4f,      // speck amount, ticks per loop, loop phase, drift y in canvas pixels
  mask0: vec4f,       // target code, threshold, invert, softness
  back: vec4f,        // background, linear
  rotation: vec4f,    // cosine and sine of plate 1's angle, then plate 2's
}

@group(0) @binding(0) var<uniform> params: RisoParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var cells1: texture_2d<f32>;
@group(0) @binding(3) var cells2: texture_2d<f32>;
@group(0) @binding(4) var<uniform> moves: MovesParams;
@group(0) @binding(5) var<uniform> field: FieldParams;
@group(0) @binding(6) var<storage, read> risoDisplayTable: array<f32>;
// Each cell's centre from the cell pass, then its record's radius and
// coverage (rgba32float, the cell maps' size); the canvas program works its
// centres out in the raster instead. The record's offset (cells1, cells2) is
// 0 unless sound moves run. In stipple mode centres1 holds the shift table
// of the stipple cells.
@group(0) @binding(7) var centres1: texture_2d<f32>;
@group(0) @binding(8) var centres2: texture_2d<f32>;
// The paper's fibre and stain draws over their lattices (risoPaper.wgsl)
// and the lattices' origins, two to a vector.
@group(0) @binding(9) var paperLattices: texture_2d<f32>;
@group(0) @binding(10) var<uniform> fibreOrigins: vec4f;
@group(0) @binding(11) var<uniform> stainOrigins: vec4f;
// The paper's grain draws of each document pixel (risoPaper.wgsl); x of
// paperCover is 1 when the lattices hold every paper point of the frame.
@group(0) @binding(12) var paperGrains: texture_2d<f32>;
@group(0) @binding(13) var<uniform> paperCover: vec4f;
// The paper's colour of each document pixel (risoPaper.wgsl), when
// paperCover.y is 1 and the draws cover the frame.
@group(0) @binding(14) var paperColours: texture_2d<f32>;

fn sourceAt(p: vec2f) -> vec4f {
  return risoSourceAt(src, p, params.tone);
}

fn sourceMatte(p: vec2f) -> f32 {
  return clamp(sourceAt(p).a, 0.0, 1.0);
}

// The largest coverage of any dot of one plate that reaches frag.
fn risoDotCoverage(cellMap: texture_2d<f32>, centreMap: texture_2d<f32>, grid: vec4f, pair: vec2f, d: vec2f,
                   frag: vec2f, canvas: bool) -> f32 {
  let size = params.resolution;
  let spacing = params.riso0.x;
  let ps = params.hdr.z;
  let base = floor(risoGridPointPacked(frag - d, pair, size) / spacing);
  let r = i32(max(1.0, round(params.riso2.w)));
  let moving = movesActive(moves);
  let unit = ps == 1.0;
  var best = 0.0;
  for (var dy = -r; dy <= r; dy = dy + 1) {
    for (var dx = -r; dx <= r; dx = dx + 1) {
      let cell = base + vec2f(f32(dx), f32(dy));
      let at = cell - grid.xy;
      if (at.x < 0.0 || at.y < 0.0 || at.x >= grid.z || at.y >= grid.w) { continue; }
      // cell and grid.xy are whole, so at is a whole cell of the map.
      let texel = wholeToU32x2(at);
      let packed = textureLoad(centreMap, texel, 0);
      var record = vec4f(0.0, 0.0, packed.zw);
      if (moving) { record = textureLoad(cellMap, texel, 0); }
      if (record.z <= 0.0001) { continue; }
      var cellCentre = packed.xy;
      if (canvas) { cellCentre = risoWorldCenterPacked(cell, spacing, pair, size); }
      let centre = cellCentre + d + record.xy * spacing;
      // A quotient by 1 is its dividend.
      var reach = distance(frag, centre);
      var radius = record.z * spacing;
      if (!unit) {
        reach = reach / ps;
        radius = radius / ps;
      }
      best = max(best, risoDotAlpha(reach, radius, params.riso0.z) * record.w);
    }
  }
  return best;
}

fn risoSpeck(sheet: vec2f, draw: vec2f, offset: f32, canvas: bool) -> f32 {
  if (params.print0.x <= 0.001) { return 0.0; }
  let six = select(6u, 0u, params.resolution.x < 0.0);
  var at = sheet / params.hdr.z;
  if (canvas) { at = sheet; }
  let matte = sourceMatte(draw);
  if (matte <= 0.0) { return 0.0; }
  return risoSpeckleAlpha(at, offset, params.print0, six) * matte;
}

struct RisoInk {
  intensity: f32,
  covered: bool,
  at: vec2f,
}

fn risoLook(position: vec2f, canvas: bool) -> vec4f {
  let ps = params.hdr.z;
  let size = params.resolution;
  var sheet = size;
  if (canvas) { sheet = vec2f(textureDimensions(src)); }
  let doc = floor(position / ps) + 0.5;
  let frag = doc * ps;
  // Where the matte, the paper and the mask read: document pixels on the
  // canvas, else the output pixel itself.
  var matteAt = frag;
  if (canvas) { matteAt = doc; }
  let transparent = params.paper.a <= 0.001;
  let opaque = params.riso2.y > 0.5;
  let stipple = params.riso0.w > 0.5;
  let spacing = params.riso0.x;
  let nine = select(9u, 0u, size.x < 0.0);

  var p = frag;
  if (canvas) { p = doc; }
  if (stipple && movesActive(moves)) {
    // The moves' offset of this stipple cell, from the shift table.
    var shift = textureLoad(centres1, vec2i(floor(frag / max(spacing, 1.0))), 0).xy;
    if (canvas) { shift = shift / ps; }
    p = p - shift;
  }

  if (!risoMaskAllows(src, p, params.tone, params.back.rgb, params.mask0, nine)) {
    if (transparent) { return vec4f(0.0); }
    return vec4f(params.back.rgb, params.paper.a * sourceMatte(matteAt));
  }

  var drift = params.riso1.zw;
  if (canvas) { drift = vec2f(params.finish.y, params.print0.w); }
  var alpha1 = 0.0;
  var alpha2 = 0.0;
  if (stipple) {
    let two = select(2u, 0u, size.x < 0.0);
    var plates = array<RisoInk, 2>(RisoInk(0.0, false, p), RisoInk(0.0, false, p - drift));
    for (var k = 0u; k < two; k = k + 1u) {
      let sampleP = clamp(plates[k].at, vec2f(0.0), sheet - 1.0);
      let raw = sourceAt(sampleP);
      let covered = raw.a >= 10.0 / 255.0;
      var intensity = 0.0;
      if (covered) {
        intensity = risoSeparatedIntensity(raw.rgb, f32(k + 1u), params.riso2.x);
        if (params.riso2.z > 0.5) { intensity = 1.0 - intensity; }
      }
      var fld = RisoField(intensity, 1.0, 1.0);
      if (covered && risoFieldOn(field)) { fld = risoFieldAtCurrent(field, sampleP, sheet, intensity); }
      var a = 0.0;
      if (covered) {
        let at = plates[k].at;
        let threshold = risoNoise(at.x, at.y, select(101.0, 202.0, k == 1u)) * params.riso0.y * 1.5;
        a = risoStippleAlpha(fld.intensity, threshold, params.riso0.z) * fld.alpha;
      }
      if (k == 0u) { alpha1 = a; } else { alpha2 = a; }
    }
    if (transparent) {
      let matte = sourceAt(p).a;
      alpha1 = alpha1 * matte;
      alpha2 = alpha2 * matte;
    }
  } else {
    alpha1 = risoDotCoverage(cells1, centres1, params.grid1, params.rotation.xy, vec2f(0.0), frag, canvas);
    alpha2 = risoDotCoverage(cells2, centres2, params.grid2, params.rotation.zw, params.riso1.zw, frag, canvas);
    if (transparent) {
      let matte = sourceAt(matteAt).a;
      alpha1 = alpha1 * matte;
      alpha2 = alpha2 * matte;
    }
  }

  // Both plates' specks through one call site.
  let two = select(2u, 0u, size.x < 0.0);
  for (var k = 0u; k < two; k = k + 1u) {
    let second = k == 1u;
    let speck = risoSpeck(select(p, p - drift, second), p, select(0.0, 2.5, second), canvas);
    if (second) { alpha2 = max(alpha2, speck); } else { alpha1 = max(alpha1, speck); }
  }

  var paper = vec4f(0.0);
  if (!transparent) {
    let six = select(6u, 0u, size.x < 0.0);
    // Every document pixel lies below size / ps.
    let covered = paperCover.x > 0.5 && all(size / ps + 1.0 <= vec2f(textureDimensions(paperGrains)));
    let pixel = floor(position / ps);
    var colour = vec3f(0.0);
    if (covered && paperCover.y > 0.5 && all(size / ps + 1.0 <= vec2f(textureDimensions(paperColours)))) {
      colour = textureLoad(paperColours, wholeToU32x2(pixel), 0).rgb;
    } else {
      let at = vec2f(exact_fma(pixel.x, 1.0, 0.5), exact_fma(pixel.y, 1.0, 0.5));
      let origins = array<vec2f, 4>(fibreOrigins.xy, fibreOrigins.zw, stainOrigins.xy, stainOrigins.zw);
      colour = risoPaperColor(at, params.paper.rgb, params.finish.x, size / ps, six, paperLattices, origins,
                              paperGrains, covered, false);
    }
    paper = vec4f(colour, params.paper.a * sourceMatte(matteAt));
  }
  let c = risoComposite(paper, vec4f(params.ink1.rgb, alpha1), vec4f(params.ink2.rgb, alpha2), opaque);
  let rgb = clamp(c.rgb, vec3f(0.0), vec3f(1.0));
  let coverage = 1.0 - (1.0 - clamp(alpha1, 0.0, 1.0)) * (1.0 - clamp(alpha2, 0.0, 1.0));
  return vec4f(rgb * mix(1.0, max(params.hdr.x, 0.0), coverage), c.a);
}

// One look at ps >= 1, else the mean of n x n looks over the pixel; one
// call site, since the compiler inlines the whole look.
fn risoFootprint(position: vec2f, canvas: bool) -> vec4f {
  let ps = params.hdr.z;
  var n = 1u;
  if (ps < 1.0) { n = u32(min(4.0, ceil(1.0 / ps))); }
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    let o = (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5;
    sum = sum + risoLook(position + o, canvas);
  }
  return sum / f32(n * n);
}
