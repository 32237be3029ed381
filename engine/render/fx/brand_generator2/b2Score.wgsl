// Brand generator score pass, one fragment per site: a fixed site's score
// from the blurred detail, settled toward the nearby detail and listed when
// lit; a followed cell's candidate, its strongest pulled peak.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var detail_tex: texture_2d<f32>;
@group(0) @binding(2) var field_tex: texture_2d<f32>;
@group(0) @binding(3) var<storage, read> stat: array<vec4f>;
@group(0) @binding(4) var<storage, read_write> frame: array<vec4f>;
@group(0) @binding(5) var<storage, read_write> counts: array<atomic<u32>, 16>;
@group(0) @binding(6) var<storage, read_write> lists: array<u32>;

fn detailAt(p: vec2i) -> f32 {
  let size = vec2i(textureDimensions(detail_tex));
  return textureLoad(detail_tex, clamp(p, vec2i(0), size - 1), 0).r;
}

fn detailBilinear(q: vec2f) -> f32 {
  let b = floor(q);
  let i = vec2i(b);
  return b2Bilinear(detailAt(i), detailAt(i + vec2i(1, 0)), detailAt(i + vec2i(0, 1)), detailAt(i + vec2i(1, 1)),
                    q - b);
}

fn pulledAt(p: vec2i, centre: vec2f, pitch: f32) -> f32 {
  let c = (vec2f(p) + 0.5) * params.analysis.zw;
  let d = c - centre;
  return detailAt(p) * (1.0 - 0.25 * dot(d, d) / (pitch * pitch));
}

fn inGrownBlock(p: vec2f, grow: f32) -> bool {
  let b = params.block;
  if (b.z <= 0.0) { return false; }
  return p.x >= b.x - grow && p.x <= b.x + b.z + grow && p.y >= b.y - grow && p.y <= b.y + b.w + grow;
}

fn followCell(i: u32) {
  let pitch = params.track.w;
  let origin = params.track.yz;
  let ax = params.analysis.zw;
  let dims = vec2i(params.analysis.xy);
  let cell = stat[2u * i + 1u].zw;
  let lo = origin + cell * pitch;
  let hi = origin + (cell + 1.0) * pitch;
  let x0 = i32(max(0.0, ceil(lo.x / ax.x - 0.5)));
  let x1 = min(dims.x, i32(ceil(hi.x / ax.x - 0.5)));
  let y0 = i32(max(0.0, ceil(lo.y / ax.y - 0.5)));
  let y1 = min(dims.y, i32(ceil(hi.y / ax.y - 0.5)));
  let centre = origin + (cell + 0.5) * pitch;
  var best = 0.0;
  var at = vec2i(-1);
  var sum = 0.0;
  var count = 0.0;
  for (var y = y0; y < y1; y++) {
    for (var x = x0; x < x1; x++) {
      let p = vec2i(x, y);
      let v = pulledAt(p, centre, pitch);
      if (v > best) {
        best = v;
        at = p;
      }
      sum += detailAt(p);
      count += 1.0;
    }
  }
  var ok = at.x >= 0;
  if (ok) {
    let raw = detailAt(at);
    var flat = true;
    for (var dy = -1; dy <= 1; dy++) {
      for (var dx = -1; dx <= 1; dx++) {
        if (dx == 0 && dy == 0) { continue; }
        let q = at + vec2i(dx, dy);
        if (q.x < 0 || q.y < 0 || q.x >= dims.x || q.y >= dims.y) { continue; }
        let v = pulledAt(q, centre, pitch);
        if (v > best || (v == best && (dy < 0 || (dy == 0 && dx < 0)))) { ok = false; }
        if (detailAt(q) != raw) { flat = false; }
      }
    }
    if (flat) { ok = false; }
  }
  var out0 = vec4f(centre, 0.0, 0.0);
  if (ok) {
    let raw = detailAt(at);
    let l = pulledAt(at + vec2i(-1, 0), centre, pitch);
    let r = pulledAt(at + vec2i(1, 0), centre, pitch);
    let u = pulledAt(at + vec2i(0, -1), centre, pitch);
    let d = pulledAt(at + vec2i(0, 1), centre, pitch);
    let cx = l - 2.0 * best + r;
    let cy = u - 2.0 * best + d;
    var off = vec2f(0.0);
    if (cx < 0.0) { off.x = clamp(0.5 * (l - r) / cx, -0.5, 0.5); }
    if (cy < 0.0) { off.y = clamp(0.5 * (u - d) / cy, -0.5, 0.5); }
    let pos = (vec2f(at) + 0.5 + off) * ax;
    if (!inGrownBlock(pos, 0.25 * pitch)) {
      let mean = sum / max(count, 1.0);
      out0 = vec4f(pos, b2Knee(raw), b2Smooth(0.2, 0.4, (raw - mean) / raw));
    }
  }
  frame[2u * i] = out0;
  frame[2u * i + 1u] = vec4f(0.0, 0.0, 0.0, 1.0);
}

fn fixedSite(i: u32) {
  let th = params.find.y;
  let soft = max(0.005, params.find.z);
  let ax = params.analysis.zw;
  let site = stat[2u * i].xy;
  let score = detailBilinear(site / ax - 0.5);
  let a0 = b2Smooth(th - soft / 2.0, th + soft / 2.0, score);
  var pos = site;
  let settle = params.field.z;
  if (a0 > 0.002 && settle > 0.5) {
    let r = max(1.0, round(settle / ax.x));
    let ri = i32(r);
    let c = vec2i(round(site / ax));
    let dims = vec2i(params.analysis.xy);
    var wsum = 0.0;
    var acc = vec2f(0.0);
    for (var dy = -ri; dy <= ri; dy++) {
      for (var dx = -ri; dx <= ri; dx++) {
        let d2 = f32(dx * dx + dy * dy);
        if (d2 > r * r) { continue; }
        let q = clamp(c + vec2i(dx, dy), vec2i(0), dims - 1);
        let f = textureLoad(field_tex, q, 0).r;
        let w = f * f * (1.0 - d2 / (r * r + 1.0));
        wsum += w;
        acc += w * vec2f(f32(dx), f32(dy)) * ax;
      }
    }
    if (wsum > 1e-6) {
      var off = acc / wsum;
      let len = length(off);
      if (len > settle) { off *= settle / len; }
      pos = site + off;
    }
  }
  frame[2u * i] = vec4f(pos, score, a0);
  frame[2u * i + 1u] = vec4f(a0, 0.0, 0.0, 1.0);
  if (a0 > 0.002) {
    let slot = atomicAdd(&counts[C_LIT], 1u);
    if (slot < 4096u) { lists[slot] = i; }
  }
}

@fragment
fn fs_score(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = vec2u(floor(fragPos.xy));
  let i = p.y * u32(params.sites.y) + p.x;
  let following = params.track.x > 0.5;
  let bound = select(u32(params.sites.x), u32(params.track2.w), following);
  if (i >= bound) { return vec4f(0.0); }
  if (following) { followCell(i); } else { fixedSite(i); }
  return vec4f(0.0);
}
