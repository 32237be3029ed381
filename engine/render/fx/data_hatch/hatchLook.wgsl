// Data hatching, one sub-sample of the readout at an output point: plate,
// hatch marks, mid- and shadow-band marks, tone bars and the HUD axis, in
// sRGB values, with telemetry, field motion and sound moves acting per
// cell. Both main programs call `hatchOutput` on the bindings below;
// `canvas` is true when the source is the document canvas at its own size.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/data_hatch/hatchShared.wgsl"

@group(0) @binding(0) var<uniform> hatch: HatchParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var src_tex: texture_2d<f32>;
@group(0) @binding(4) var glyphs_tex: texture_2d<f32>;
@group(0) @binding(5) var atlas_tex: texture_2d<f32>;
@group(0) @binding(6) var atlas_sampler: sampler;

const HATCH_TAU: f32 = 6.28318530718;


fn hatchLoad(src: texture_2d<f32>, p: vec2i) -> vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  return textureLoad(src, clamp(p, vec2i(0), last), 0);
}

// The layer's coverage at an output point, 0 below 10/255.
fn hatchMatte(h: HatchParams, src: texture_2d<f32>, p: vec2f, canvas: bool) -> f32 {
  var a: f32;
  let ps = h.atlas.y;
  if (!canvas) {
    a = hatchBytes(hatchLoad(src, vec2i(floor(p)))).a;
  } else if (ps <= 1.0) {
    a = hatchBytes(hatchLoad(src, vec2i(floor(p / ps)))).a;
  } else {
    let q = p / ps - 0.5;
    let o = floor(q);
    let f = q - o;
    let i = vec2i(o);
    let a00 = hatchBytes(hatchLoad(src, i)).a;
    let a10 = hatchBytes(hatchLoad(src, i + vec2i(1, 0))).a;
    let a01 = hatchBytes(hatchLoad(src, i + vec2i(0, 1))).a;
    let a11 = hatchBytes(hatchLoad(src, i + vec2i(1, 1))).a;
    a = mix(mix(a00, a10, f.x), mix(a01, a11, f.x), f.y);
  }
  return select(a, 0.0, a < 10.0 / 255.0);
}

// Move features of a cell: its byte colour at the top-left corner and, when
// the moves ask for edges, the luma gradient one pixel around it.
fn hatchFeatures(h: HatchParams, src: texture_2d<f32>, cell: vec2f, canvas: bool) -> vec4f {
  var origin = vec2i(floor(cell * h.geom.x));
  if (canvas && h.atlas.w > 0.0) { origin = vec2i(cell * h.atlas.w); }
  let c = hatchBytes(hatchLoad(src, origin));
  var edge = 0.0;
  if (h.cells.w > 0.5) {
    let w = vec3f(0.2126, 0.7152, 0.0722);
    let l = dot(hatchBytes(hatchLoad(src, origin - vec2i(1, 0))).rgb, w);
    let r = dot(hatchBytes(hatchLoad(src, origin + vec2i(1, 0))).rgb, w);
    let u = dot(hatchBytes(hatchLoad(src, origin - vec2i(0, 1))).rgb, w);
    let d = dot(hatchBytes(hatchLoad(src, origin + vec2i(0, 1))).rgb, w);
    edge = clamp(2.6 * length(vec2f(l - r, u - d)), 0.0, 1.0);
  }
  return movesFeatures(srgbToLinear3(c.rgb), edge);
}

// Coverage of atlas tile `index` at a point in tile pixels: a manual
// bilinear of the alpha of the four nearest texels.
fn hatchGlyph(h: HatchParams, atlas: texture_2d<f32>, index: f32, pos: vec2f, fieldOn: bool) -> f32 {
  let tile = h.glyph.y;
  if (fieldOn && (pos.x < 0.0 || pos.y < 0.0 || pos.x >= tile || pos.y >= tile)) { return 0.0; }
  let i = u32(clamp(index, 0.0, max(h.atlas.x - 1.0, 0.0)));
  let cols = u32(max(h.glyph.z, 1.0));
  let origin = vec2f(f32(i % cols), f32(i / cols)) * tile;
  let q = clamp(pos - 0.5, vec2f(0.0), vec2f(tile - 1.0));
  let o = floor(q);
  let f = q - o;
  let o1 = min(o + 1.0, vec2f(tile - 1.0));
  let a00 = textureLoad(atlas, vec2i(origin + o), 0).a;
  let a10 = textureLoad(atlas, vec2i(origin + vec2f(o1.x, o.y)), 0).a;
  let a01 = textureLoad(atlas, vec2i(origin + vec2f(o.x, o1.y)), 0).a;
  let a11 = textureLoad(atlas, vec2i(origin + o1), 0).a;
  return mix(mix(a00, a10, f.x), mix(a01, a11, f.x), f.y);
}

// Straight-alpha "over" of a mark of colour `ink` and alpha a.
fn hatchOver(base: vec4f, ink: vec3f, a0: f32) -> vec4f {
  let a = clamp(a0, 0.0, 1.0);
  let alpha = a + base.a * (1.0 - a);
  return vec4f((ink * a + base.rgb * base.a * (1.0 - a)) / max(alpha, 0.0001), alpha);
}

// One sub-sample: linear colour and alpha.
fn hatchPixel(h: HatchParams, fp: FieldParams, mp: MovesParams, src: texture_2d<f32>, glyphs: texture_2d<f32>,
              atlas: texture_2d<f32>, p0: vec2f, canvas: bool) -> vec4f {
  let cellSize = h.geom.x;
  let outSize = h.geom.zw;
  let matte = hatchMatte(h, src, p0, canvas);
  let plate = vec4f(srgbToLinear3(h.bg.rgb), h.bg.a * matte);
  var p = p0;
  var features = vec4f(0.0);
  let moving = movesActive(mp);
  if (moving) {
    var cell = floor(p0 / cellSize);
    var landed = false;
    for (var step = 0; step < i32(h.loops.x); step = step + 1) {
      features = hatchFeatures(h, src, cell, canvas);
      let off = movesOffset(mp, features, cell * cellSize / outSize, cellSize, outSize);
      let q = p0 - off;
      let next = floor(q / cellSize);
      if (all(abs(next - cell) < vec2f(0.5))) {
        p = q;
        landed = true;
        break;
      }
      cell = next;
    }
    if (!landed || p.x < 0.0 || p.y < 0.0 || p.x >= outSize.x || p.y >= outSize.y) {
      return select(plate, vec4f(0.0), h.mode.y > 0.5);
    }
  }
  let grid = h.cells.xy;
  let cell = clamp(floor(p / cellSize), vec2f(0.0), grid - 1.0);
  let texel = hatchBytes(hatchCellTexel(h, src, cell, canvas));
  if (texel.a <= 0.01) { return vec4f(0.0); }
  let luma = hatchLuma(texel);
  let g = textureLoad(glyphs, vec2i(cell), 0);
  var code = g.r;
  let cellAlpha = g.g;
  let amount = h.anim.y;
  let phase = fract(max(0.0, h.anim.x));
  let cycles = max(1.0, floor(h.anim.z + 0.5));
  let ticks = max(1.0, floor(h.anim.w + 0.5));
  if (amount > 0.001 && (code == 2.0 || code == 3.0 || code == 5.0 || code == 6.0)) {
    if (hatchNoise(cell.x, cell.y, 223.0 + floor(phase * ticks)) < 0.25 * amount) {
      code = select(select(select(5.0, 6.0, code == 5.0), 2.0, code == 3.0), 3.0, code == 2.0);
    }
  }
  var color = vec4f(h.bg.rgb, h.bg.a * matte);
  let local = p - cell * cellSize;
  let centre = vec2f(cellSize * 0.5);
  var tone = luma;
  var mark = local;
  var fieldAlpha = 1.0;
  var fieldScale = 1.0;
  var palette = vec3f(-1.0);
  let fieldOn = fieldActive(fp);
  if (fieldOn) {
    let n = clamp((cell * cellSize + centre) / outSize, vec2f(0.0), vec2f(1.0));
    let t = fp.f1.x;
    let tv = fieldPump(fp, luma, phase);
    let f = fieldAt(fp, n.x, n.y, t, tv);
    tone = fieldBlendUnit(fp, tv, f);
    let gap = fieldGapFactors(fp, f);
    fieldAlpha = gap.x * fieldRevealFactors(fp, n.x, n.y, tone, 0.0).x;
    fieldScale = gap.y;
    let rot = fieldRotation(fp, f, cell.x, cell.y, t);
    let flip = fieldFlipFactors(fp, f, t);
    var m = local - centre - fieldScatterOffset(fp, n.x, n.y, t, vec2f(cellSize));
    let cs = cos(-rot);
    let sn = sin(-rot);
    m = vec2f(m.x * cs - m.y * sn, m.x * sn + m.y * cs) / max(0.05, fieldScale);
    m.y = m.y / max(0.05, flip.x);
    if (flip.y > 0.5) { m.x = -m.x; }
    mark = m + centre;
    if (fp.f3.w > 0.5) { palette = linearToSrgb3(fieldPaletteColor(fp, select(tv, f, fp.f0.y == 1.0), 0.0)); }
  }
  let tilePos = mark / cellSize * h.glyph.y;
  let usePalette = palette.x >= 0.0;
  var barShare = 0.0;
  if (tone < 0.12) {
    let ink = select(vec3f(48.0 / 255.0), palette, usePalette);
    color = hatchOver(color, ink, hatchGlyph(h, atlas, h.glyph.x, tilePos, fieldOn) * 0.4 * cellAlpha * fieldAlpha);
  } else if (tone < 0.18) {
    let ink = select(vec3f(125.0 / 255.0), palette, usePalette);
    color = hatchOver(color, ink, hatchGlyph(h, atlas, code + 1.0, tilePos, fieldOn) * 0.8 * cellAlpha * fieldAlpha);
  } else {
    var height = cellSize * h.geom.y * fieldScale;
    if (moving) { height = movesSizeFactor(mp, features, h.geom.y, cell * cellSize / outSize) * cellSize; }
    var stepBars = 0.0;
    if (amount > 0.001 && hatchNoise(cell.x, 7.0, 217.0) < amount) {
      let s = reproducibleSin(HATCH_TAU * (cycles * phase + hatchNoise(cell.x, 0.0, 211.0)));
      stepBars = select(select(0.0, -1.0, s < -0.5), 1.0, s > 0.5);
    }
    let top = cellSize * 0.5 - height * 0.5 + stepBars * height;
    let y = select(local.y, mark.y, fieldOn);
    if (y >= top && y < top + height) {
      var fill = h.colors2.rgb;
      if (tone >= 0.70) { fill = h.colors0.rgb; } else if (tone >= 0.40) { fill = h.colors1.rgb; }
      if (h.mode.x > 1.5) { fill = floor(texel.rgb * 255.0 * 0.9) / 255.0; }
      else if (h.mode.x > 0.5) { fill = texel.rgb; }
      if (usePalette) { fill = palette; }
      if (fieldOn) {
        color = mix(color, vec4f(fill, texel.a), fieldAlpha);
        barShare = fieldAlpha;
      } else {
        color = vec4f(fill, texel.a);
        barShare = 1.0;
      }
    }
    if (tone < 0.40 && hatchMono(h)) {
      let ink = select(vec3f(10.0 / 255.0), palette, usePalette);
      color = hatchOver(color, ink, hatchGlyph(h, atlas, code + 1.0, tilePos, fieldOn) * 0.5 * cellAlpha * fieldAlpha);
    }
  }
  var axis = false;
  if (h.mode.z > 0.5) {
    var x = outSize.x * h.mode.w;
    if (amount > 0.001) { x = outSize.x * fract(h.mode.w + cycles * phase); }
    let side = max(6.0 * h.atlas.y, 0.75 * cellSize);
    let stepY = 16.0 * cellSize;
    let yc = round(p0.y / stepY) * stepY;
    let reach = 4.0 * cellSize;
    if (yc >= reach && yc <= outSize.y - reach && abs(p0.x - x) <= side * 0.5 && abs(p0.y - yc) <= side * 0.5 &&
        matte > 0.01) {
      color = vec4f(1.0, 1.0, 1.0, matte);
      axis = true;
    }
  }
  let lit = mix(1.0, max(h.cells.z, 0.0), clamp(tone, 0.0, 1.0));
  let gain = select(mix(1.0, lit, barShare), 1.0, axis);
  return vec4f(srgbToLinear3(clamp(color.rgb, vec3f(0.0), vec3f(1.0))) * gain, color.a);
}

// The pixel: n x n sub-samples averaged, n = min(4, ceil(1 / pixel scale))
// below a pixel scale of 1.
fn hatchOutput(h: HatchParams, fp: FieldParams, mp: MovesParams, src: texture_2d<f32>, glyphs: texture_2d<f32>,
               atlas: texture_2d<f32>, frag: vec2f, canvas: bool) -> vec4f {
  let ps = h.atlas.y;
  var n = 1u;
  if (ps < 1.0) { n = u32(min(4.0, ceil(1.0 / ps))); }
  let base = floor(frag);
  var sum = vec4f(0.0);
  for (var j = 0u; j < n; j = j + 1u) {
    for (var i = 0u; i < n; i = i + 1u) {
      let o = (vec2f(f32(i), f32(j)) + 0.5) / f32(n) - 0.5;
      sum = sum + hatchPixel(h, fp, mp, src, glyphs, atlas, base + 0.5 + o, canvas);
    }
  }
  return sum / f32(n * n);
}
