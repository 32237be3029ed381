// Display pass, one fragment per output pixel: the memory at the output's
// size in a material (smooth, Bayer dither, two glyph fields, halftone
// dots, scan lines) over a ground (black, ghost, paper, duotone), decoded
// to linear light and premultiplied by the source's coverage.
//
// The three texture reads (current, memory, glyph) share one sampling call
// site in a loop the compiler cannot unroll; so do the point quotients, the
// roots and the other quotients, each.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/bayer.wgsl"
//! import "fx/kinetic_trace/traceCommon.wgsl"
//! import "fx/kinetic_trace/traceBytes.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct DisplayParams {
  sizes: vec4f,     // procW, procH, output width, output height
  source: vec4f,    // source width, source height, 0, 0
  material: vec4f,  // mark size, fill, ground, material
  look: vec4f,      // ink style, memory gain, 0, 0
  inkColor: vec4f,
  paperColor: vec4f,
}

@group(0) @binding(0) var<uniform> params: DisplayParams;
@group(0) @binding(1) var<uniform> moves: MovesParams;
// The memory, the current frame and the source are read as storage
// textures, every read inside them; the glyphs may be a host picture,
// which is only sampled.
@group(0) @binding(2) var effect_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(3) var current_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(4) var glyph_tex: texture_2d<f32>;
@group(0) @binding(5) var src: texture_storage_2d<rgba16float, read>;

const HALFTONE_COS: f32 = 0.9659258127212524;
const HALFTONE_SIN: f32 = 0.258819043636322;

// 0 current, 1 memory, 2 glyphs.
fn sizeOf(which: u32) -> vec2i {
  switch which {
    case 0u: { return vec2i(textureDimensions(current_tex)); }
    case 1u: { return vec2i(textureDimensions(effect_tex)); }
    default: { return vec2i(textureDimensions(glyph_tex)); }
  }
}

fn texelOf(which: u32, p: vec2i) -> vec4f {
  let c = clamp(p, vec2i(0), sizeOf(which) - 1);
  var v: vec4f;
  switch which {
    case 0u: { v = textureLoad(current_tex, c); }
    case 1u: { v = textureLoad(effect_tex, c); }
    default: { v = textureLoad(glyph_tex, c, 0); }
  }
  return byteTexel4(v);
}

// The trace sample at texture coordinate tc (y down), its four texels
// through one load site.
fn sampleAt(which: u32, tc: vec2f) -> vec4f {
  let p = lattice2(tc * vec2f(sizeOf(which)) - 0.5);
  let base = floor(p);
  let w = p - base;
  let b = vec2i(base);
  var t: array<vec4f, 4>;
  for (var i = 0u; i < opaque_count(4u); i = i + 1u) { t[i] = texelOf(which, b + vec2i(i32(i & 1u), i32(i >> 1u))); }
  return lerpFused2d(t[0], t[1], t[2], t[3], w, true);
}

fn maxOf(c: vec3f) -> f32 {
  return max(c.r, max(c.g, c.b));
}

@fragment
fn fs_display(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let procSize = params.sizes.xy;
  let outSize = params.sizes.zw;
  let srcSize = params.source.xy;
  // At the source's own size the exact quotient is the fragment centre up
  // to far less than the half pixel that parts it from the texel edges.
  var srcPix = floor(pos.xy);
  if (any(srcSize != outSize)) { srcPix = floor(exactQuotient2(pos.xy * srcSize, outSize)); }
  srcPix = clamp(srcPix, vec2f(0.0), srcSize - 1.0);
  let coverage = textureLoad(src, vec2i(wholeToU32x2(srcPix))).a;
  // Sound moves are refused: the block is written as zeros.
  if (coverage <= 0.0 || moves.head.y > 3.0e38) { return vec4f(0.0); }

  // Smooth ink or the dither on the black ground, read where no memory
  // lies: every channel of the trace is 0, so the pixel is black at its
  // coverage. The memory's four texels are found from plain quotients,
  // within a hundredth of a texel of the exact read point, so every texel
  // the read could take is looked at.
  let material = i32(round(params.material.w));
  let ground = i32(round(params.material.z));
  if ((material == 0 || material == 1) && ground != 1 && ground != 2 && ground != 3) {
    let memorySize = sizeOf(1u);
    let near = (pos.xy * procSize / outSize) / procSize * vec2f(memorySize) - 0.5;
    let last = vec2f(memorySize - 1);
    let lo = vec2i(wholeTexels(near - 0.01, last));
    let hi = vec2i(wholeTexels(floor(near + 0.01) + 1.0, last));
    var blank = true;
    for (var y = lo.y; y <= hi.y; y = y + 1) {
      for (var x = lo.x; x <= hi.x; x = x + 1) {
        blank = blank && all(textureLoad(effect_tex, vec2i(x, y)).rgb == vec3f(0.0));
      }
    }
    if (blank) { return round_half4(vec4f(0.0, 0.0, 0.0, clamp(coverage, 0.0, 1.0))); }
  }

  let scale = params.material.x;
  let fill = params.material.y;
  let glyphs = material == 2 || material == 3;
  let glyphCell = vec2f(max(4.0, 0.62 * scale), max(7.0, scale));
  let dotCell = max(6.0, scale);
  let centre = procSize / 2.0;

  // The point quotients in order, through one call site: the fragment in
  // processing pixels, its place in the processing picture, then the
  // material's cell coordinate (Bayer cells, glyph cells, the turned dot
  // grid, scan lines) and, for glyphs and dots, where the cell's centre
  // lies. Glyph cells and dots read the memory at that centre.
  var points = array<vec2f, 4>(vec2f(0.0), vec2f(0.0), vec2f(0.0), vec2f(0.0));
  var pointCount = 2u;
  if (material >= 1) { pointCount = 3u; }
  if (glyphs || material == 4) { pointCount = 4u; }
  for (var k = 0u; k < opaque_count(pointCount); k = k + 1u) {
    var n = pos.xy * procSize;
    var d = outSize;
    if (k == 1u) {
      n = points[0];
      d = procSize;
    }
    if (k == 2u) {
      let uv = vec2f(points[1].x, 1.0 - points[1].y);
      let frag = vec2f(points[0].x, procSize.y - points[0].y);
      if (material == 1) {
        n = frag;
        d = vec2f(max(1.0, 0.18 * scale));
      } else if (glyphs) {
        n = uv * procSize;
        d = glyphCell;
      } else if (material == 4) {
        let dxy = uv * procSize - centre;
        n = vec2f(HALFTONE_COS * dxy.x + HALFTONE_SIN * dxy.y, -HALFTONE_SIN * dxy.x + HALFTONE_COS * dxy.y) + centre;
        d = vec2f(dotCell);
      } else {
        n = frag;
        d = vec2f(max(2.0, 0.48 * scale));
      }
    }
    if (k == 3u) {
      let cellCoord = lattice2(points[2]);
      if (glyphs) {
        n = (floor(cellCoord) + 0.5) * glyphCell;
      } else {
        let e = (floor(cellCoord) + 0.5) * dotCell - centre;
        n = vec2f(HALFTONE_COS * e.x - HALFTONE_SIN * e.y, HALFTONE_SIN * e.x + HALFTONE_COS * e.y) + centre;
      }
      d = procSize;
    }
    points[k] = exactQuotient2(n, d);
  }
  let rel = points[1];
  let uv = vec2f(rel.x, 1.0 - rel.y);
  var readPoint = uv;
  var cellCoord = vec2f(0.0);
  var local = vec2f(0.0);
  if (glyphs || material == 4) {
    cellCoord = lattice2(points[2]);
    readPoint = clamp(points[3], vec2f(0.0), vec2f(1.0));
  }
  if (material == 4) { local = fract(cellCoord) - 0.5; }

  var source = vec4f(0.0);
  var memory = vec3f(0.0);
  var glyphRed = 0.0;
  var energy = 0.0;
  // Only the ghost ground reads the source.
  let reads = select(2u, 3u, glyphs);
  for (var i = select(1u, 0u, ground == 1); i < opaque_count(reads); i = i + 1u) {
    var tc = vec2f(uv.x, 1.0 - uv.y);
    if (i == 1u) { tc = vec2f(readPoint.x, 1.0 - readPoint.y); }
    if (i == 2u) {
      energy = clamp(maxOf(memory) * fill, 0.0, 0.999);
      let index = floor(16.0 * energy);
      let l = clamp(fract(cellCoord), vec2f(0.025), vec2f(0.975));
      let row = select(0.0, 0.5, material == 2);
      let atlas = vec2f((index + l.x) / 16.0, row + 0.5 * l.y);
      tc = vec2f(atlas.x, 1.0 - atlas.y);
    }
    let s = sampleAt(i, tc);
    if (i == 0u) { source = s; }
    if (i == 1u) { memory = s.rgb * params.look.y; }
    if (i == 2u) { glyphRed = s.r; }
  }

  let density = maxOf(memory);
  let e = clamp(density * fill, 0.0, 1.0);
  // The roots the material needs, through one call site: the glyph
  // energy's, or the dot's radius and its distance from the cell centre.
  var roots = vec2f(0.0);
  let rootCount = select(select(0u, 1u, glyphs), 2u, material == 4);
  for (var j = 0u; j < opaque_count(rootCount); j = j + 1u) {
    var v = select(e, energy, glyphs);
    if (j == 1u) { v = exact_fma(local.x, local.x, local.y * local.y); }
    roots[j] = correctedRoot(v);
  }

  // Every other quotient in order, through one call site: the memory's hue
  // (three channels); the material's (the dot's edge, then its smoothstep,
  // or the glyph's or the scan line's smoothstep); on paper the effect's
  // hue (three); the decoding of the three channels. The effect is drawn
  // once the material's quotients are in, the ground once the effect's hue
  // is.
  var m = 0u;
  if (glyphs || material >= 5) { m = 1u; }
  if (material == 4) { m = select(1u, 2u, e >= 0.001); }
  let h2 = select(0u, 3u, ground == 2);
  var q = array<f32, 11>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  var effect = memory;
  var eDensity = 0.0;
  var colour = vec3f(0.0);
  for (var k = 0u; k < opaque_count(3u + m + h2 + 3u); k = k + 1u) {
    if (k == 3u + m) {
      let hue = vec3f(q[0], q[1], q[2]);
      if (material == 1) {
        let c = floor(lattice2(points[2]));
        let rank = bayer_rank4(vec2u(vec2i(c)));
        let threshold = (f32(rank) + 0.5) / 16.0;
        effect = hue * select(0.0, 1.0, e >= threshold) * mixUnit(0.56, 1.0, e);
      } else if (glyphs) {
        let t = clamp(q[3], 0.0, 1.0);
        effect = hue * (t * t * (3.0 - 2.0 * t)) * mixUnit(0.48, 1.0, roots[0]);
      } else if (material == 4) {
        var dot = 0.0;
        if (e >= 0.001) {
          let t = clamp(q[4], 0.0, 1.0);
          dot = 1.0 - t * t * (3.0 - 2.0 * t);
        }
        effect = hue * dot * mixUnit(0.58, 1.0, e);
      } else if (material >= 5) {
        let t = clamp(q[3], 0.0, 1.0);
        effect = hue * e * mixUnit(0.16, 1.0, 1.0 - t * t * (3.0 - 2.0 * t));
      }
      eDensity = maxOf(effect);
    }
    if (k == 3u + m + h2) {
      colour = effect;
      if (ground == 1) {
        colour = 1.0 - (1.0 - 0.14 * source.rgb) * (1.0 - effect);
      } else if (ground == 2) {
        colour = mix3(vec3f(0.91, 0.90, 0.84), mix3(vec3f(0.04), vec3f(q[3u + m], q[4u + m], q[5u + m]), 0.68),
                      clamp(0.95 * eDensity, 0.0, 1.0));
      } else if (ground == 3) {
        colour = mix3(params.paperColor.rgb, params.inkColor.rgb, clamp(1.08 * eDensity, 0.0, 1.0));
      }
    }
    var n = 0.0;
    var d = 1.0;
    if (k < 3u) {
      n = memory[k];
      d = max(density, 0.001);
    } else if (material == 4 && k == 3u) {
      // The dot's edge.
      n = 1.4;
      d = dotCell;
    } else if (k < 3u + m) {
      // A smoothstep's quotient from its edges and value; the dot's edges
      // come from its edge quotient.
      var edges = vec3f(0.16, 0.72, glyphRed);
      if (material >= 5) { edges = vec3f(0.22, 0.48, abs(fract(lattice2(points[2]).y) - 0.5)); }
      if (material == 4) {
        let radius = 0.48 * roots[0];
        let edge = min(0.16, q[3]);
        edges = vec3f(max(0.0, radius - edge), max(0.001, radius), roots[1]);
      }
      n = edges.z - edges.x;
      d = edges.y - edges.x;
    } else if (k < 3u + m + h2) {
      n = effect[k - 3u - m];
      d = max(eDensity, 0.001);
    } else {
      let c = clamp(colour[k - 3u - m - h2], 0.0, 1.0);
      let low = c <= 0.04045;
      n = select(c + 0.055, c, low);
      d = select(1.055, 12.92, low);
    }
    q[k] = exactQuotient(n, d);
  }

  let a = clamp(coverage, 0.0, 1.0);
  let decoded = 3u + m + h2;
  var linear = vec3f(0.0);
  for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
    var v = q[decoded + i];
    if (!(clamp(colour[i], 0.0, 1.0) <= 0.04045)) { v = reproduciblePower(v, 2.4); }
    linear[i] = v * a;
  }
  return round_half4(vec4f(linear, a));
}
