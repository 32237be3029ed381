// Pixel code, the composite of one output pixel: the vignetted backdrop,
// the dot plate, then per visible cell (or merged 2x2 block) the divider,
// the box with its glow and the glyph. Layers lay rgb = mix(rgb, colour, a)
// and alpha = max(alpha, a) over transparent black.
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/matrixNoise.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

fn pcLay(acc: vec4f, rgb: vec3f, a: f32) -> vec4f {
  return vec4f(mix(acc.rgb, rgb, a), max(acc.a, a));
}

// Coverage of `glyph` at local point `l` of its square, drawn at `em`. The
// glyph is a whole number below the ramp's length plus 2.
fn pcCoverage(pc: PixelCodeParams, atlas: texture_2d<f32>, samp: sampler, glyph: f32, l: vec2f, em: f32) -> f32 {
  let t = 0.5 + (l - 0.5) * (pc.atlas.w / em);
  if (any(t < vec2f(0.0)) || any(t > vec2f(1.0))) { return 0.0; }
  let tiles = glyphAtlasLayout(pc.atlas.x, pc.atlas.y, pc.atlas.z);
  return glyphCoverage(atlas, samp, tiles, wholeToU32(max(glyph, 0.0)), t);
}

// The grid's columns and rows are whole numbers no larger than a texture's
// side (the node refuses larger grids), and cell coordinates whole and
// clamped below them, so wholeToU32x2 gives their i32 value.
fn pcCellAt(pc: PixelCodeParams, p: vec2f) -> vec2i {
  return vec2i(wholeToU32x2(clamp(floor(p / pc.size.z), vec2f(0.0), pc.grid.xy - 1.0)));
}

fn pcLoad(tex: texture_2d<f32>, pc: PixelCodeParams, c: vec2i) -> vec4f {
  return textureLoad(tex, clamp(c, vec2i(0), vec2i(wholeToU32x2(pc.grid.xy)) - 1), 0);
}

// The moves' features of cell `c`: its colour and, when a move needs
// edges, the luma differences of its neighbours.
fn pcFeatures(pc: PixelCodeParams, cells: texture_2d<f32>, c: vec2i) -> vec4f {
  var edge = 0.0;
  if (pc.plate.w > 0.5) {
    let dx = movesLuma(pcLoad(cells, pc, c - vec2i(1, 0)).rgb) - movesLuma(pcLoad(cells, pc, c + vec2i(1, 0)).rgb);
    let dy = movesLuma(pcLoad(cells, pc, c - vec2i(0, 1)).rgb) - movesLuma(pcLoad(cells, pc, c + vec2i(0, 1)).rgb);
    edge = clamp((abs(dx) + abs(dy)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(pcLoad(cells, pc, c).rgb, edge);
}

fn pcCentre(pc: PixelCodeParams, c: vec2f, size: f32) -> vec2f {
  return (c + 0.5 * size) * pc.size.z / max(pc.size.xy, vec2f(1.0));
}

// `matte` is the source alpha at the pixel; `scale1` draws the plate on the
// raster lattice.
// `noises` holds each cell's block pick, glyph and accent pick noises.
fn pcCompose(pc: PixelCodeParams, fp: FieldParams, mp: MovesParams, p0: vec2f, matteIn: f32, cells: texture_2d<f32>,
             mattes: texture_2d<f32>, noises: texture_2d<f32>, atlas: texture_2d<f32>, samp: sampler,
             scale1: bool) -> vec4f {
  let cs = pc.size.z;
  let movesOn = movesActive(mp);
  var p = p0;
  if (movesOn) {
    var guess = p0;
    for (var i = 0; i < i32(pc.bgOuter.w); i = i + 1) {
      let c = pcCellAt(pc, guess);
      let n = pcCentre(pc, vec2f(c), 1.0);
      guess = p0 - movesOffset(mp, pcFeatures(pc, cells, c), n, cs, pc.size.xy);
    }
    p = guess;
  }

  var acc = vec4f(0.0);
  let matte = select(matteIn, 0.0, matteIn < 10.0 / 255.0);
  let backdrop = pc.bgInner.w * matte;
  var plateRgb = vec3f(0.0);
  if (backdrop > 0.001) {
    let d = distance(p0, pc.size.xy * 0.5);
    let k = smoothstep(0.1 * min(pc.size.x, pc.size.y), 0.6 * length(pc.size.xy), d);
    plateRgb = mix(pc.bgInner.rgb, pc.bgOuter.rgb, k);
  }
  acc = pcLay(acc, plateRgb, backdrop);

  if (backdrop > 0.001 && pc.plate.y > 0.0) {
    let s = pc.plate.x;
    var lattice = pc.hdr.z;
    var unit = pc.hdr.w;
    if (scale1) {
      lattice = s;
      unit = 1.0;
    }
    let k = max(round((p - s * 0.5) / s), vec2f(0.0));
    let centre = k * lattice + lattice * 0.5;
    let dot = centre * unit;
    let inside = all(dot >= vec2f(0.0)) && all(dot < pc.size.xy);
    if (inside && pcLoad(mattes, pc, pcCellAt(pc, dot)).y < 0.5 && matrixNoise(centre, 7.0) >= 0.35) {
      let glyph = pc.plate.z + floor(2.0 * matrixNoise(centre, 13.0));
      let c = matrixNoise(centre, 21.0);
      var rgb = decodeDisplay(vec3f(140.0, 220.0, 240.0) / 255.0);
      var opacity = pc.plate.y * 0.85;
      if (c < 0.62) {
        rgb = decodeDisplay(vec3f(120.0, 200.0, 130.0) / 255.0);
        opacity = pc.plate.y;
      } else if (c < 0.86) {
        rgb = decodeDisplay(vec3f(220.0, 90.0, 90.0) / 255.0);
        opacity = pc.plate.y * 0.7;
      }
      let a = pcCoverage(pc, atlas, samp, glyph, 0.5 + (p - dot) / s, 0.7) * opacity;
      acc = pcLay(acc, rgb, a);
    }
  }

  let ci = pcCellAt(pc, p);
  var origin = vec2f(ci);
  var size = 1.0;
  let own = pcLoad(cells, pc, ci);
  let ownMatte = pcLoad(mattes, pc, ci);
  var tone = own.a;
  var alpha = select(0.0, ownMatte.x, ownMatte.y > 0.5);
  if (pc.blocks.x > 0.0) {
    let site = vec2i(wholeToU32x2(floor(vec2f(ci) / 2.0) * 2.0));
    if (f32(site.x) < pc.grid.x - 1.0 && f32(site.y) < pc.grid.y - 1.0) {
      let sf = vec2f(site);
      if (textureLoad(noises, site, 0).x < pc.blocks.x) {
        var visible = true;
        var toneSum = 0.0;
        var alphaSum = 0.0;
        for (var j = 0; j < 4; j = j + 1) {
          let c = site + vec2i(j % 2, j / 2);
          let m = pcLoad(mattes, pc, c);
          visible = visible && m.y > 0.5;
          toneSum = toneSum + pcLoad(cells, pc, c).a;
          alphaSum = alphaSum + m.x;
        }
        if (visible) {
          origin = sf;
          size = 2.0;
          tone = toneSum / 4.0;
          alpha = alphaSum / 4.0;
        }
      }
    }
  }

  if (alpha > 0.001) {
    let full = size * cs;
    let q = p - origin * cs;
    var local = clamp(q / full, vec2f(0.0), vec2f(1.0));
    let emissive = mix(1.0, pc.hdr.x, tone);
    let thickness = pc.style.y;
    if (thickness > 0.0 && pc.style.z > 0.0) {
      acc = pcLay(acc, pc.divider.rgb, pc.style.z * alpha);
    }
    if (all(q <= vec2f(full - thickness))) {
      acc = pcLay(acc, pc.fg.rgb * emissive, clamp(mix(pc.grid.z, pc.grid.w, tone), 0.0, 1.0) * alpha);
      if (pc.glow.w > 0.0 && tone >= pc.hdr.y) {
        acc = vec4f(acc.rgb + pc.glow.rgb * 0.85 * pc.glow.w * smoothstep(pc.hdr.y, 1.0, tone) * alpha, acc.a);
      }
    }

    let count = max(pc.style.w, 1.0);
    let picks = textureLoad(noises, vec2i(wholeToU32x2(origin)), 0);
    var index = floor(picks.y * count);
    let pick = picks.z;
    var ink = pc.accentC.rgb;
    if (pick < 0.3333) {
      ink = pc.accentA.rgb;
    } else if (pick < 0.6667) {
      ink = pc.accentB.rgb;
    }
    var fieldAlpha = 1.0;
    var clipped = false;
    if (fieldActive(fp)) {
      let nx = origin.x / max(1.0, pc.grid.x - 1.0);
      let ny = origin.y / max(1.0, pc.grid.y - 1.0);
      let fc = fieldCell(fp, nx, ny, origin.x, origin.y, tone, count, 0.0);
      index = clamp(f32(fc.glyphIndex), 0.0, count - 1.0);
      if (fc.back > 0.5) { index = count - 1.0 - index; }
      fieldAlpha = fc.alpha;
      let scatter = fieldScatterOffset(fp, nx, ny, fp.f1.x, vec2f(full));
      if (fc.rot != 0.0 || fc.flip < 1.0 || fc.gapScale != 1.0 || any(scatter != vec2f(0.0))) {
        var d = (local - 0.5) * full - scatter;
        if (fc.rot != 0.0) {
          let c = cos(fc.rot);
          let s = sin(fc.rot);
          d = vec2f(d.x * c + d.y * s, d.y * c - d.x * s);
        }
        d.y = d.y / max(0.05, fc.flip);
        d = d / max(0.05, fc.gapScale);
        local = d / full + 0.5;
        clipped = any(local < vec2f(0.0)) || any(local > vec2f(1.0));
      }
      if (fp.f3.w > 0.5) { ink = fieldPaletteColor(fp, fc.shade, 0.0); }
    }
    if (movesOn) {
      let n = pcCentre(pc, origin, size);
      let factor = 1.6 * movesSizeFactor(mp, pcFeatures(pc, cells, vec2i(wholeToU32x2(origin))), 0.625, n);
      local = 0.5 + (local - 0.5) / max(factor, 0.05);
      clipped = clipped || any(local < vec2f(0.0)) || any(local > vec2f(1.0));
    }
    if (!clipped) {
      let a = clamp(pc.style.x * (0.55 + 0.55 * tone) * alpha, 0.0, 1.0) *
        pcCoverage(pc, atlas, samp, index, local, 0.6) * fieldAlpha;
      acc = pcLay(acc, ink * emissive, a);
    }
  }

  var rgb = acc.rgb;
  if (pc.blocks.w > 0.5) {
    rgb = select(vec3f(0.0), rgb / acc.a, acc.a > 0.0001);
  }
  return roundHalf4(vec4f(rgb, acc.a));
}
