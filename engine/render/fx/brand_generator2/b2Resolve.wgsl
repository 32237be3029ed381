// Brand generator resolve: per output pixel the paper, the toned picture,
// the grid, the axes, the overlay, the scan, the frame and the rulers, then
// one decode to linear light with the emissive gain on what the sheet adds.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var overlay_tex: texture_2d<f32>;

var<private> S_PX: f32;

fn over(dst: vec4f, rgb: vec3f, a: f32) -> vec4f {
  let k = clamp(a, 0.0, 1.0);
  return vec4f(rgb * k + dst.rgb * (1.0 - k), k + dst.a * (1.0 - k));
}

fn hair(d: f32, width: f32) -> f32 { return clamp(0.5 + width * S_PX / 2.0 - abs(d) * S_PX, 0.0, 1.0); }

fn seg(p: vec2f, a: vec2f, b: vec2f, width: f32) -> f32 {
  let lo = min(a, b);
  let hi = max(a, b);
  var pad = vec2f(0.0, width / 2.0);
  if (abs(a.x - b.x) < abs(a.y - b.y)) { pad = vec2f(width / 2.0, 0.0); }
  let out = max(max(lo - pad - p, p - hi - pad), vec2f(0.0));
  return clamp(0.5 - out.x * S_PX, 0.0, 1.0) * clamp(0.5 - out.y * S_PX, 0.0, 1.0);
}

fn dash(along: f32, on: f32, off: f32) -> f32 {
  let period = on + off;
  let t = along - floor(along / period) * period;
  return clamp(min(t, on - t) * S_PX + 0.5, 0.0, 1.0);
}

fn tone(v: f32) -> f32 {
  let g = max(params.glyphs2.y, 0.01);
  var x = clamp(v, 0.0, 1.0);
  if (abs(g - 1.0) > 1e-5) { x = pow(x, 1.0 / g); }
  x = clamp((x - 0.5) * params.plate2.x + 0.5, 0.0, 1.0);
  return clamp(x * params.plate2.y, 0.0, 1.0);
}

fn inside(p: vec2f, r: vec4f) -> bool { return p.x >= r.x && p.y >= r.y && p.x <= r.x + r.z && p.y <= r.y + r.w; }

fn pictureTexel(px: vec2f) -> vec4f {
  let srcSize = vec2i(textureDimensions(src));
  let outSize = vec2f(textureDimensions(overlay_tex));
  if (all(vec2f(srcSize) == outSize)) { return textureLoad(src, vec2i(px), 0); }
  let ratio = vec2f(srcSize) / outSize;
  let taps = clamp(ceil(ratio), vec2f(1.0), vec2f(4.0));
  var sum = vec4f(0.0);
  for (var y = 0.0; y < taps.y; y += 1.0) {
    for (var x = 0.0; x < taps.x; x += 1.0) {
      let q = vec2i(floor(px) * ratio + (vec2f(x, y) + 0.5) * ratio / taps);
      sum += textureLoad(src, clamp(q, vec2i(0), srcSize - 1), 0);
    }
  }
  return sum / (taps.x * taps.y);
}

@fragment
fn fs_resolve(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let s = params.frame.z;
  S_PX = s;
  let px = floor(fragPos.xy);
  let p = fragPos.xy / s;
  let inner = params.inner;
  let u = params.glyphs.x;
  let S = params.frame.w;
  let lw = max(1.0, u);
  let ov = clamp(params.glyphs2.x, 0.0, 1.0);
  let texel = pictureTexel(px);
  let a = clamp(texel.a, 0.0, 1.0);
  let picture = b2Display(texel.rgb);

  // Paper and picture.
  var base = vec4f(0.0);
  if (params.plate.w < 0.5) {
    if (params.plate.x > 0.5) { base = vec4f(params.paper.rgb * a, a); }
    let mode = i32(round(params.plate.y));
    if (mode > 0 && params.plate.z > 0.0 && (params.plate2.z < 0.5 || inside(p, inner))) {
      var rgb = vec3f(0.0);
      if (mode == 3) {
        rgb = vec3f(tone(picture.r), tone(picture.g), tone(picture.b));
      } else {
        let g = tone(b2Luma(picture));
        if (mode == 1) {
          rgb = vec3f(g);
        } else {
          let paperL = b2Luma(params.paper.rgb);
          let inkL = b2Luma(params.pictureInk.rgb);
          let light = select(params.pictureInk.rgb, params.paper.rgb, paperL >= inkL);
          let dark = select(params.paper.rgb, params.pictureInk.rgb, paperL >= inkL);
          rgb = light * g + dark * (1.0 - g);
        }
      }
      base = over(base, rgb, params.plate.z * a);
    }
  }
  var lit = base;

  // Grid.
  let style = i32(round(params.sheet.x));
  let columns = max(1.0, round(params.sheet.y));
  let cw = inner.z / columns;
  let rows = max(1.0, round(inner.w / cw));
  let ch = inner.w / rows;
  if (style > 0 && inside(p, inner)) {
    var c = 0.0;
    var weight = 0.0;
    if (style == 1 || style == 5) {
      weight = 0.13;
      if (columns > 1.0) {
        let i = clamp(round((p.x - inner.x) / cw), 1.0, columns - 1.0);
        var h = hair(p.x - (round(inner.x + i * cw) + 0.5), lw);
        if (style == 5) { h *= dash(p.y - inner.y, max(2.0 * u, 1.5), max(4.0 * u, 3.0)); }
        c = max(c, h);
      }
      if (rows > 1.0) {
        let j = clamp(round((p.y - inner.y) / ch), 1.0, rows - 1.0);
        var h = hair(p.y - (round(inner.y + j * ch) + 0.5), lw);
        if (style == 5) { h *= dash(p.x - inner.x, max(2.0 * u, 1.5), max(4.0 * u, 3.0)); }
        c = max(c, h);
      }
    } else if ((style == 2 || style == 3) && columns > 1.0 && rows > 1.0) {
      let i = clamp(round((p.x - inner.x) / cw), 1.0, columns - 1.0);
      let j = clamp(round((p.y - inner.y) / ch), 1.0, rows - 1.0);
      let q = vec2f(inner.x + i * cw, inner.y + j * ch);
      if (style == 2) {
        let radius = max(1.0, 1.3 * u);
        c = clamp(0.5 + (radius - distance(p, q)) * s, 0.0, 1.0);
        weight = 0.4;
      } else {
        let arm = 0.004 * S;
        c = max(seg(p, q - vec2f(arm, 0.0), q + vec2f(arm, 0.0), lw), seg(p, q - vec2f(0.0, arm), q + vec2f(0.0, arm), lw));
        weight = 0.38;
      }
    } else if (style == 4) {
      let centre = inner.xy + inner.zw * 0.5;
      let d = distance(p, centre);
      let halfDiag = length(inner.zw) * 0.5;
      let k = max(1.0, round(d / cw));
      var ring = 0.0;
      if (k * cw < halfDiag) { ring = hair(d - k * cw, lw) * 0.13; }
      let ang = atan2(p.y - centre.y, p.x - centre.x);
      let step = 2.0 * B2_PI / 24.0;
      let ray = round(ang / step) * step;
      var spoke = 0.0;
      if (cos(ang - ray) > 0.0 && d <= halfDiag) { spoke = hair(d * sin(ang - ray), lw) * 0.08; }
      c = max(ring, spoke);
      weight = 1.0;
    }
    lit = over(lit, params.lines.rgb, ov * c * weight);
  }

  // Axes.
  if (params.sheet.w > 0.5) {
    let cx = round(inner.x + inner.z / 2.0) + 0.5;
    let cy = round(inner.y + inner.w / 2.0) + 0.5;
    let near = 0.0035 * S + lw + 1.0;
    let inX = p.x >= inner.x && p.x <= inner.x + inner.z;
    let inY = p.y >= inner.y && p.y <= inner.y + inner.w;
    var c = 0.0;
    if (abs(p.y - cy) <= near && inX) {
      c = max(c, hair(p.y - cy, lw) * dash(p.x - inner.x, 6.0 * u, 6.0 * u) * 0.2);
      let t = round((p.x - cx) / (cw / 2.0));
      let tx = cx + t * cw / 2.0;
      if (t != 0.0 && tx > inner.x && tx < inner.x + inner.z) {
        c = max(c, seg(p, vec2f(tx, cy - 0.0035 * S), vec2f(tx, cy + 0.0035 * S), lw) * 0.32);
      }
    }
    if (abs(p.x - cx) <= near && inY) {
      c = max(c, hair(p.x - cx, lw) * dash(p.y - inner.y, 6.0 * u, 6.0 * u) * 0.2);
      let t = round((p.y - cy) / (ch / 2.0));
      let ty = cy + t * ch / 2.0;
      if (t != 0.0 && ty > inner.y && ty < inner.y + inner.w) {
        c = max(c, seg(p, vec2f(cx - 0.0035 * S, ty), vec2f(cx + 0.0035 * S, ty), lw) * 0.32);
      }
    }
    lit = over(lit, params.lines.rgb, ov * c);
  }

  // Overlay.
  let o = textureLoad(overlay_tex, vec2i(px), 0) * ov;
  lit = vec4f(o.rgb + lit.rgb * (1.0 - o.a), o.a + lit.a * (1.0 - o.a));

  // Scan.
  let amount = params.motion.y;
  if ((u32(params.motion.z) & 8u) != 0u && inside(p, inner)) {
    let band = params.motion2.y;
    let sx = params.motion2.x;
    let start = max(inner.x, sx - 1.5 * band);
    let stop = min(sx, inner.x + inner.z);
    if (p.x >= start && p.x <= stop) {
      lit = over(lit, params.lines.rgb, ov * clamp((p.x - start) / (1.5 * band), 0.0, 1.0) * 0.05 * amount);
    }
    if (sx > inner.x && sx < inner.x + inner.z) {
      lit = over(lit, params.lines.rgb, ov * hair(p.x - (round(sx) + 0.5), max(1.0, u)) * 0.5 * amount);
    }
  }

  // Frame.
  let x0 = round(inner.x) + 0.5;
  let y0 = round(inner.y) + 0.5;
  let x1 = round(inner.x + inner.z) - 0.5;
  let y1 = round(inner.y + inner.w) - 0.5;
  let edge = min(min(abs(p.x - x0), abs(p.x - x1)), min(abs(p.y - y0), abs(p.y - y1)));
  let fstyle = i32(round(params.sheet2.x));
  if (edge <= 0.05 * S + lw + 1.0 && fstyle >= 0 && fstyle <= 3) {
    var c = 0.0;
    var weight = 0.0;
    let w = x1 - x0;
    let h = y1 - y0;
    if (fstyle == 0 || fstyle == 1) {
      let top = seg(p, vec2f(x0 - lw / 2.0, y0), vec2f(x1 + lw / 2.0, y0), lw);
      let bottom = seg(p, vec2f(x0 - lw / 2.0, y1), vec2f(x1 + lw / 2.0, y1), lw);
      let left = seg(p, vec2f(x0, y0), vec2f(x0, y1), lw);
      let right = seg(p, vec2f(x1, y0), vec2f(x1, y1), lw);
      if (fstyle == 0) {
        c = max(max(top, bottom), max(left, right));
        weight = 0.42;
      } else {
        let on = 3.0 * u;
        let off = 5.0 * u;
        c = max(max(top * dash(p.x - x0, on, off), right * dash(w + (p.y - y0), on, off)),
                max(bottom * dash(w + h + (x1 - p.x), on, off), left * dash(2.0 * w + h + (y1 - p.y), on, off)));
        weight = 0.35;
      }
    } else {
      for (var k = 0; k < 4; k++) {
        let cx = select(x0, x1, k == 1 || k == 2);
        let cy = select(y0, y1, k >= 2);
        let sx = select(1.0, -1.0, k == 1 || k == 2);
        let sy = select(1.0, -1.0, k >= 2);
        if (fstyle == 2) {
          let len = 0.035 * S;
          let aw = max(1.0, 1.4 * u);
          c = max(c, seg(p, vec2f(cx - sx * aw / 2.0, cy), vec2f(cx + sx * len, cy), aw));
          c = max(c, seg(p, vec2f(cx, cy - sy * aw / 2.0), vec2f(cx, cy + sy * len), aw));
          weight = 0.85;
        } else {
          let gap = 0.008 * S;
          let len = min(0.03 * S, 0.7 * params.sheet2.y);
          c = max(c, seg(p, vec2f(cx - sx * gap, cy), vec2f(cx - sx * (gap + len), cy), lw));
          c = max(c, seg(p, vec2f(cx, cy - sy * gap), vec2f(cx, cy - sy * (gap + len)), lw));
          weight = 0.8;
        }
      }
    }
    lit = over(lit, params.lines.rgb, ov * c * weight);
  }

  // Rulers.
  if (params.sheet.z > 0.5) {
    let depth = 0.009 * S + lw + 1.0;
    var c = 0.0;
    if (p.y >= inner.y && p.y <= inner.y + depth) {
      let i = clamp(round((p.x - inner.x) / (cw / 5.0)), 0.0, 5.0 * columns);
      let tx = round(inner.x + i * cw / 5.0) + 0.5;
      let len = select(0.004 * S, 0.009 * S, i - floor(i / 5.0) * 5.0 == 0.0);
      c = max(c, seg(p, vec2f(tx, inner.y), vec2f(tx, inner.y + len), lw));
    }
    if (p.x >= inner.x && p.x <= inner.x + depth) {
      let j = clamp(round((p.y - inner.y) / (ch / 5.0)), 0.0, 5.0 * rows);
      let ty = round(inner.y + j * ch / 5.0) + 0.5;
      let len = select(0.004 * S, 0.009 * S, j - floor(j / 5.0) * 5.0 == 0.0);
      c = max(c, seg(p, vec2f(inner.x, ty), vec2f(inner.x + len, ty), lw));
    }
    lit = over(lit, params.lines.rgb, ov * c * 0.55);
  }

  if (lit.a <= 0.0001) { return vec4f(0.0); }
  let L = b2Linear(clamp(lit.rgb / lit.a, vec3f(0.0), vec3f(1.0)));
  let gain = max(params.plate2.w, 0.0);
  if (abs(gain - 1.0) < 1e-4 || base.a <= 0.0001) {
    return vec4f(L * select(1.0, gain, base.a <= 0.0001), lit.a);
  }
  let B = b2Linear(clamp(base.rgb / base.a, vec3f(0.0), vec3f(1.0)));
  return vec4f(B + (L - B) * gain, lit.a);
}
