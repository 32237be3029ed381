// Display pass, one fragment per output pixel: the memory at the output's
// size in a material (smooth, Bayer dither, two glyph fields, halftone
// dots, scan lines) over a ground (black, ghost, paper, duotone), decoded
// to linear light and premultiplied by the source's coverage.
//
// The three texture reads (current, memory, glyph) share one sampling call
// site in a loop the compiler cannot unroll.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/kinetic_trace/traceCommon.wgsl"
//! import "fx/kinetic_trace/traceBytes.wgsl"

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
@group(0) @binding(2) var effect_tex: texture_2d<f32>;
@group(0) @binding(3) var current_tex: texture_2d<f32>;
@group(0) @binding(4) var glyph_tex: texture_2d<f32>;
@group(0) @binding(5) var src: texture_2d<f32>;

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
    case 0u: { v = textureLoad(current_tex, c, 0); }
    case 1u: { v = textureLoad(effect_tex, c, 0); }
    default: { v = textureLoad(glyph_tex, c, 0); }
  }
  return byteTexel4(v);
}

// The trace sample at texture coordinate tc (y down).
fn sampleAt(which: u32, tc: vec2f) -> vec4f {
  let p = lattice2(tc * vec2f(sizeOf(which)) - 0.5);
  let base = floor(p);
  let w = p - base;
  let b = vec2i(base);
  return lerpFused2d(texelOf(which, b), texelOf(which, b + vec2i(1, 0)), texelOf(which, b + vec2i(0, 1)),
                     texelOf(which, b + vec2i(1, 1)), w, true);
}

fn maxOf(c: vec3f) -> f32 {
  return max(c.r, max(c.g, c.b));
}

fn hueOf(c: vec3f, density: f32) -> vec3f {
  let d = max(density, 0.001);
  var h = vec3f(0.0);
  for (var i = 0u; i < opaque_count(3u); i = i + 1u) { h[i] = exactQuotient(c[i], d); }
  return h;
}

fn decodeUnit(v: f32) -> f32 {
  let c = clamp(v, 0.0, 1.0);
  if (c <= 0.04045) { return exactQuotient(c, 12.92); }
  return reproduciblePower(exactQuotient(c + 0.055, 1.055), 2.4);
}

fn bayerRank(x: i32, y: i32) -> f32 {
  var table = array<f32, 16>(0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
  return table[((y % 4 + 4) % 4) * 4 + ((x % 4 + 4) % 4)];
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
  let coverage = textureLoad(src, vec2i(srcPix), 0).a;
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
    let lo = clamp(vec2i(floor(near - 0.01)), vec2i(0), memorySize - 1);
    let hi = clamp(vec2i(floor(near + 0.01)) + 1, vec2i(0), memorySize - 1);
    var blank = true;
    for (var y = lo.y; y <= hi.y; y = y + 1) {
      for (var x = lo.x; x <= hi.x; x = x + 1) {
        blank = blank && all(textureLoad(effect_tex, vec2i(x, y), 0).rgb == vec3f(0.0));
      }
    }
    if (blank) { return round_half4(vec4f(0.0, 0.0, 0.0, clamp(coverage, 0.0, 1.0))); }
  }

  let proc = exactQuotient2(pos.xy * procSize, outSize);
  let rel = exactQuotient2(proc, procSize);
  let uv = vec2f(rel.x, 1.0 - rel.y);
  let frag = vec2f(proc.x, procSize.y - proc.y);
  let scale = params.material.x;
  let fill = params.material.y;

  // Where the memory is read: glyph cells and dots read at their centre.
  var readPoint = uv;
  var cellCoord = vec2f(0.0);
  var local = vec2f(0.0);
  if (material == 2 || material == 3) {
    let cell = vec2f(max(4.0, 0.62 * scale), max(7.0, scale));
    cellCoord = lattice2(exactQuotient2(uv * procSize, cell));
    readPoint = clamp(exactQuotient2((floor(cellCoord) + 0.5) * cell, procSize), vec2f(0.0), vec2f(1.0));
  } else if (material == 4) {
    let centre = procSize / 2.0;
    let dxy = uv * procSize - centre;
    let pattern = vec2f(HALFTONE_COS * dxy.x + HALFTONE_SIN * dxy.y, -HALFTONE_SIN * dxy.x + HALFTONE_COS * dxy.y) +
                  centre;
    let cell = max(6.0, scale);
    cellCoord = lattice2(exactQuotient2(pattern, vec2f(cell)));
    local = fract(cellCoord) - 0.5;
    let e = (floor(cellCoord) + 0.5) * cell - centre;
    let back = vec2f(HALFTONE_COS * e.x - HALFTONE_SIN * e.y, HALFTONE_SIN * e.x + HALFTONE_COS * e.y) + centre;
    readPoint = clamp(exactQuotient2(back, procSize), vec2f(0.0), vec2f(1.0));
  }

  var source = vec4f(0.0);
  var memory = vec3f(0.0);
  var glyph = 0.0;
  var energy = 0.0;
  let reads = select(2u, 3u, material == 2 || material == 3);
  for (var i = 0u; i < opaque_count(reads); i = i + 1u) {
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
    if (i == 2u) { glyph = smoothUnit(0.16, 0.72, s.r); }
  }

  let density = maxOf(memory);
  let hue = hueOf(memory, density);
  var effect = memory;
  if (material == 1) {
    let cell = max(1.0, 0.18 * scale);
    let c = floor(lattice2(exactQuotient2(frag, vec2f(cell))));
    let threshold = (bayerRank(i32(c.x), i32(c.y)) + 0.5) / 16.0;
    let e = clamp(density * fill, 0.0, 1.0);
    effect = hue * select(0.0, 1.0, e >= threshold) * mixUnit(0.56, 1.0, e);
  } else if (material == 2 || material == 3) {
    effect = hue * glyph * mixUnit(0.48, 1.0, correctedRoot(energy));
  } else if (material == 4) {
    let e = clamp(density * fill, 0.0, 1.0);
    let radius = 0.48 * correctedRoot(e);
    let edge = min(0.16, exactQuotient(1.4, max(6.0, scale)));
    var dot = 0.0;
    if (e >= 0.001) {
      let r = correctedRoot(exact_fma(local.x, local.x, local.y * local.y));
      dot = 1.0 - smoothUnit(max(0.0, radius - edge), max(0.001, radius), r);
    }
    effect = hue * dot * mixUnit(0.58, 1.0, e);
  } else if (material >= 5) {
    let spacing = max(2.0, 0.48 * scale);
    let distance = abs(fract(lattice2(exactQuotient2(frag, vec2f(spacing))).y) - 0.5);
    let line = 1.0 - smoothUnit(0.22, 0.48, distance);
    effect = hue * clamp(density * fill, 0.0, 1.0) * mixUnit(0.16, 1.0, line);
  }

  let eDensity = maxOf(effect);
  var colour = effect;
  if (ground == 1) {
    colour = 1.0 - (1.0 - 0.14 * source.rgb) * (1.0 - effect);
  } else if (ground == 2) {
    colour = mix3(vec3f(0.91, 0.90, 0.84), mix3(vec3f(0.04), hueOf(effect, eDensity), 0.68),
                  clamp(0.95 * eDensity, 0.0, 1.0));
  } else if (ground == 3) {
    colour = mix3(params.paperColor.rgb, params.inkColor.rgb, clamp(1.08 * eDensity, 0.0, 1.0));
  }
  let a = clamp(coverage, 0.0, 1.0);
  var linear = vec3f(0.0);
  for (var i = 0u; i < opaque_count(3u); i = i + 1u) { linear[i] = decodeUnit(colour[i]) * a; }
  return round_half4(vec4f(linear, a));
}
