// The square-stitch look of one output point, for the same-size and the
// canvas programs; each finds the shifted point and its cell's verdict.
//! import "fx/cross_stitch/crossStitchShared.wgsl"
//! import "fx/cross_stitch/crossStitchField.wgsl"
//! import "shared/wgsl/seededNoise.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"

fn analysisColor(c: vec3f) -> vec3f {
  return select(c, encodeDisplay(c), params.hdr.w > 0.5);
}

// A cell's verdict at picture origin o: its average, or -1 when the mask
// keeps it bare.
fn csVerdict(o: vec2f, c: f32) -> vec4f {
  if (!csCellAllowed(o, c, params.hdr.w > 0.5)) {
    return vec4f(-1.0);
  }
  return csCellAverage(o, c);
}

// Index of the nearest thread to the analysis colour a, or -1 for paper
// or none.
fn nearestPaletteColor(a: vec3f) -> i32 {
  var best = -1;
  var dist = 1e20;
  if (params.stitch0.z > 0.5) {
    let tol = max(0.1, params.stitch0.y);
    let d = analysisColor(params.bg.rgb) - a;
    dist = dot(d, d) / (tol * tol);
  }
  let n = csTwo();
  for (var k = 0u; k < 3u * n; k = k + 1u) {
    let slot = csThread(k);
    if (slot.w > 0.5) {
      let d = analysisColor(slot.rgb) - a;
      let e = dot(d, d);
      if (e < dist) {
        dist = e;
        best = i32(k);
      }
    }
  }
  return best;
}

// The look at fragment position `frag`, whose shifted point p lies in a cell
// with `verdict`; pc is the cell size in picture pixels.
fn sampleLook(frag: vec2f, p: vec2f, verdict: vec4f, pc: f32) -> vec4f {
  let c = params.cell.x;
  let k = floor(p / c);
  let origin = k * c;
  let local = p - origin;

  let cover = csCover(frag);
  var cloth = vec4f(params.bg.rgb, cover);
  if (params.tone.w > 0.5) {
    cloth = vec4f(0.0);
  } else if (csOnGrid(local)) {
    cloth = vec4f(mix(cloth.rgb, params.grid.rgb, clamp(params.stitch0.x, 0.0, 1.0)), cloth.a);
  }

  if (verdict.a < 0.0) {
    return cloth;
  }

  var a = analysisColor(verdict.rgb);
  let r = csLuma(a);
  let t = toneValue(r);
  if (r > 0.001) {
    a = clamp(a * t / r, vec3f(0.0), vec3f(1.0));
  }
  let slot = nearestPaletteColor(a);
  if (slot < 0 || verdict.a <= 0.16) {
    return cloth;
  }

  let lumTone = toneValue(csLuma(analysisColor(verdict.rgb)));
  let fs = csFieldAt(origin + c / 2.0, 1.0 - lumTone);
  var d = local - vec2f(c / 2.0) - fs.shift;
  let sew = csResew(k);
  let cs = cos(sew.x);
  let sn = sin(sew.x);
  d = vec2f(d.x * cs + d.y * sn, -d.x * sn + d.y * cs);
  let sound = csSound(origin, fs.scale, pc);

  if (fs.fade <= 0.001 || max(abs(d.x), abs(d.y)) > c / 2.0 * sound.x * sew.y) {
    return cloth;
  }

  var thread = csThread(u32(slot)).rgb;
  if (fs.shade >= 0.0) {
    thread = fieldPaletteColor(field, fs.shade, params.cell.y);
  }
  let ps = params.hdr.y;
  let noise = 0.04 * (seededNoiseXY(floor(p.x * 0.5 / ps), floor(p.y * 0.5 / ps), 17.0) - 0.5);
  var stitch = clamp(analysisColor(thread) + noise, vec3f(0.0), vec3f(1.0));
  if (params.hdr.w > 0.5) {
    stitch = decodeDisplay(stitch);
  }
  stitch = clamp(stitch * sound.y, vec3f(0.0), vec3f(1.0)) * mix(1.0, max(params.hdr.x, 0.0), lumTone);

  let fade = fs.fade;
  if (params.tone.w > 0.5) {
    return vec4f(stitch, verdict.a * fade);
  }
  return vec4f(mix(cloth.rgb, stitch, fade), max(cloth.a, verdict.a * fade));
}
