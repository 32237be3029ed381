// Needlepoint cell pass: one cell's stitch worked out once, in three texels
// of the cell map (colour and code; box offset and jitter; size, turn, fade
// and coverage). The programs bind `params`, `src`, `field` and `moves`.
//! import "fx/cross_stitch/crossStitchShared.wgsl"
//! import "fx/cross_stitch/crossStitchField.wgsl"
//! import "shared/wgsl/seededNoise.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"

fn csEncode(c: vec3f) -> vec3f {
  return encodeDisplay(max(c, vec3f(0.0)));
}

// Every pixel of the cell at picture origin o (at most 64 a side): the sRGB
// average and the coverage.
fn needleAverage(o: vec2f, c: f32) -> vec4f {
  let size = csPictureSize();
  let lo = floor(o);
  let hi = min(ceil(o + c), size);
  let step = max(1.0, ceil(c / 64.0));
  var sum = vec3f(0.0);
  var alpha = 0.0;
  var n = 0.0;
  for (var y = lo.y; y < hi.y; y = y + step) {
    for (var x = lo.x; x < hi.x; x = x + step) {
      let t = textureLoad(src, vec2i(vec2f(x, y)), 0);
      let a = clamp(t.a, 0.0, 1.0);
      sum = sum + csEncode(clamp(t.rgb, vec3f(0.0), vec3f(1.0))) * a;
      alpha = alpha + a;
      n = n + 1.0;
    }
  }
  return vec4f(sum / max(0.001, alpha), alpha / max(1.0, n));
}

// (slot, rank) of the nearest thread to the sRGB average, slot -1 for paper
// or none.
fn nearestPaletteSlot(avg: vec3f) -> vec2i {
  var a = avg;
  let r = csLuma(a);
  let t = toneValue(r);
  if (r > 0.001) {
    a = clamp(a * t / r, vec3f(0.0), vec3f(1.0));
  }
  var dist = 1e20;
  if (params.stitch0.z > 0.5) {
    let tol = max(0.1, params.stitch0.y);
    let d = csEncode(params.bg.rgb) - a;
    dist = dot(d, d) / (tol * tol);
  }
  var best = vec2i(-1, 0);
  var rank = 0;
  for (var k = 0u; k < 3u * csTwo(); k = k + 1u) {
    let slot = csThread(k);
    if (slot.w > 0.5) {
      let d = csEncode(slot.rgb) - a;
      let e = dot(d, d);
      if (e < dist) {
        dist = e;
        best = vec2i(i32(k), rank);
      }
      rank = rank + 1;
    }
  }
  return best;
}

fn needleCell(cell: vec2f, part: u32, pc: f32) -> vec4f {
  let none = vec4f(0.0, 0.0, 0.0, -1.0);
  let c = params.cell.x;
  let po = cell * pc;
  if (!csCellAllowed(po, pc, false)) {
    return none;
  }
  let avg = needleAverage(po, pc);
  let slot = nearestPaletteSlot(avg.rgb);
  if (slot.x < 0 || avg.a <= 0.16) {
    return none;
  }
  let origin = cell * c;
  let lumTone = toneValue(csLuma(avg.rgb));
  let fs = csFieldAt(origin + c / 2.0, 1.0 - lumTone);
  let sew = csResew(cell);
  let sound = csSound(origin, fs.scale, pc);
  let size = min(sound.x * sew.y, 1.5);
  if (fs.fade <= 0.001 || size <= 0.001) {
    return none;
  }
  if (part == 1u) {
    let o = params.hdr.z;
    let jitter = vec2f(seededNoiseXY(cell.x, cell.y, 61.0 + o), seededNoiseXY(cell.x, cell.y, 67.0 + o)) - 0.5;
    return vec4f(fs.shift, jitter * c * 0.12);
  }
  if (part == 2u) {
    return vec4f(size, sew.x, fs.fade, avg.a);
  }
  let thread = csThread(u32(slot.x)).rgb;
  var colour = thread;
  if (fs.shade >= 0.0) {
    colour = fieldPaletteColor(field, fs.shade, params.cell.y);
  }
  colour = clamp(colour * sound.y, vec3f(0.0), vec3f(1.0)) * mix(1.0, max(params.hdr.x, 0.0), lumTone);
  let dark = dot(csEncode(thread), vec3f(0.299, 0.587, 0.114)) > 0.55;
  return vec4f(colour, f32(slot.x + 8 * slot.y) + select(0.0, 64.0, dark));
}

// The map texel at fragment position `frag`.
fn needleTexel(frag: vec2f, pc: f32) -> vec4f {
  let texel = floor(frag);
  let cell = vec2f(floor(texel.x / 3.0), texel.y);
  let part = u32(texel.x - 3.0 * cell.x);
  if (cell.x >= params.map.x || cell.y >= params.map.y) {
    return vec4f(0.0, 0.0, 0.0, -1.0);
  }
  return needleCell(cell, part, pc);
}
