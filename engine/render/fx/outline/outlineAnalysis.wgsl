// Outline cell analysis: the placement mask of one picture pixel and the
// strided walk over one cell, shared by the single pass (which may settle a
// verdict early) and the split rows pass (which never does). Cells lie on
// the picture in its own pixels; colours are linear, the mask reads display
// values.
//! import "shared/wgsl/color.wgsl"

// The walk's settings, copied from whichever cells block the pass binds.
struct OlWalk {
  resolution: vec2f,
  grid: vec2f,
  cellSize: f32,
  maskMode: f32,
  maskThreshold: f32,
  maskInvert: f32,
  paperAlpha: f32,
  stride: f32,
  lanes: f32,
}

struct OlSums {
  rgb: vec3f,
  alpha: f32,
  hits: i32,
  count: i32,
  verdict: i32,  // -1 unsettled, 0 not inked, 1 inked
}

// The picture is read as a read-only storage texture: every load is clamped
// inside it.
fn olLoad(tex: texture_storage_2d<rgba16float, read>, x: i32, y: i32) -> vec4f {
  let last = vec2i(textureDimensions(tex)) - 1;
  return textureLoad(tex, clamp(vec2i(x, y), vec2i(0), last));
}

fn olDisplay(rgb: vec3f) -> vec3f {
  return encodeDisplay(clamp(rgb, vec3f(0.0), vec3f(1.0)));
}

fn olLum(tex: texture_storage_2d<rgba16float, read>, x: i32, y: i32) -> f32 {
  return relativeLuminance(olDisplay(olLoad(tex, x, y).rgb));
}

// The mask score of pixel (x, y) by mode; `disp` is its display colour.
fn olScore(tex: texture_storage_2d<rgba16float, read>, x: i32, y: i32, disp: vec3f, mode: i32,
           probe: vec3f) -> f32 {
  let lum = relativeLuminance(disp);
  if (mode == 5) {
    let g = vec2f(olLum(tex, x + 1, y) - olLum(tex, x - 1, y), olLum(tex, x, y + 1) - olLum(tex, x, y - 1));
    return clamp(length(g) * 4.0, 0.0, 1.0);
  }
  if (mode == 4) {
    let hi = max(disp.r, max(disp.g, disp.b));
    let lo = min(disp.r, min(disp.g, disp.b));
    return select(0.0, (hi - lo) / hi, hi > 0.001);
  }
  if (mode == 3) { return 1.0 - abs(lum - 0.5) * 2.0; }
  if (mode == 2) { return 1.0 - lum; }
  if (mode == 1) { return lum; }
  return clamp(distance(disp, probe) / 1.7320508, 0.0, 1.0);
}

fn olHit(w: OlWalk, tex: texture_storage_2d<rgba16float, read>, x: i32, y: i32, texel: vec4f,
         probe: vec3f) -> bool {
  if (w.maskMode < -0.5) { return true; }
  let score = olScore(tex, x, y, olDisplay(texel.rgb), i32(round(w.maskMode)), probe);
  return (score > w.maskThreshold) != (w.maskInvert > 0.5);
}

// The cell's pixel rectangle: (x start, y start, x end, y end).
fn olCellRect(w: OlWalk, cx: i32, cy: i32) -> vec4i {
  let x0 = floor(f32(cx) * w.cellSize);
  let y0 = floor(f32(cy) * w.cellSize);
  let x1 = min(w.resolution.x, max(x0 + 1.0, ceil(f32(cx + 1) * w.cellSize)));
  let y1 = min(w.resolution.y, max(y0 + 1.0, ceil(f32(cy + 1) * w.cellSize)));
  return vec4i(i32(x0), i32(y0), i32(x1), i32(y1));
}

fn olStrided(span: i32, stride: i32) -> i32 {
  return max(0, (span + stride - 1) / stride);
}

// Sums strided rows first..last - 1 of the cell; `settle` lets the record
// lane over opaque paper stop testing once its verdict is certain.
fn olWalkCell(w: OlWalk, tex: texture_storage_2d<rgba16float, read>, probe: vec3f, cx: i32, cy: i32, tone: bool,
              first: i32, last: i32, settle: bool) -> OlSums {
  let r = olCellRect(w, cx, cy);
  let stride = max(1, i32(w.stride));
  let transparent = w.paperAlpha <= 0.001;
  let loads = !tone || transparent;
  let total = olStrided(r.z - r.x, stride) * olStrided(r.w - r.y, stride);
  var s = OlSums(vec3f(0.0), 0.0, 0, 0, -1);
  for (var k = first; k < last; k++) {
    let y = r.y + k * stride;
    for (var x = r.x; x < r.z; x += stride) {
      let texel = olLoad(tex, x, y);
      if (s.verdict < 0 && olHit(w, tex, x, y, texel, probe)) { s.hits += 1; }
      if (loads) {
        s.alpha += clamp(texel.a, 0.0, 1.0);
        if (!tone) { s.rgb += texel.rgb; }
      }
      if (settle && s.verdict < 0) {
        if (s.hits * 10 > total * 3 + 10) {
          s.verdict = 1;
        } else if ((s.hits + total - s.count - 1) * 10 < total * 3 - 10) {
          s.verdict = 0;
        }
      }
      s.count += 1;
    }
  }
  return s;
}

// The cell's texel from its sums: the tone lane's mask share, or the record
// lane's mean colour with its alpha when inked and -1 when not.
fn olFinish(w: OlWalk, s: OlSums, tone: bool) -> vec4f {
  if (s.count == 0) { return select(vec4f(0.0, 0.0, 0.0, -1.0), vec4f(0.0, 0.0, 0.0, 1.0), tone); }
  let n = f32(s.count);
  let coverage = s.alpha / n;
  let hitRatio = f32(s.hits) / n;
  let sourceAlpha = coverage < 0.98;
  let transparent = w.paperAlpha <= 0.001;
  if (tone) {
    var t = hitRatio;
    if (transparent && sourceAlpha) { t = clamp(coverage * 0.3 / 0.16, 0.0, 1.0); }
    return vec4f(t, 0.0, 0.0, 1.0);
  }
  var visible = select(hitRatio > 0.3, s.verdict == 1, s.verdict >= 0);
  var alpha = coverage;
  if (transparent) {
    visible = select(hitRatio > 0.3, coverage > 0.16, sourceAlpha);
    alpha = select(clamp(hitRatio / 0.3, 0.0, 1.0), coverage, sourceAlpha);
  }
  return vec4f(s.rgb / n, select(-1.0, alpha, visible));
}

// Cell column, tone flag and row of target column x, row cy.
fn olCellOf(w: OlWalk, x: i32) -> vec2i {
  let cols = max(1, i32(w.grid.x));
  let lanes = max(1, i32(w.lanes));
  let across = clamp(x, 0, cols * lanes - 1);
  let lane = across / cols;
  return vec2i(across - lane * cols, lane);
}
