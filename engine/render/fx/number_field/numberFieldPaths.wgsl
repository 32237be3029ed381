// Number field streamlines: one fragment walks one whole line (the walk is
// sequential) down the frame through a value-noise field, bent by the
// picture's tone, and stores its vertices and its line record. Entries past
// the walk are stored dead so no stale segment can draw.
//! import "fx/number_field/numberFieldShared.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> points: array<NfPoint>;
@group(0) @binding(3) var<storage, read_write> lines: array<NfLine>;

@fragment
fn fs_paths(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let i = u32(frag.x);
  let count = u32(nf.lines.x);
  if (i >= count) { return vec4f(0.0); }
  let scale = nf.atlas.w;
  let w = nf.size.x;
  let h = nf.size.y;
  let steps = u32(nf.masks.w);
  let perLine = u32(nf.hdr.w);
  let base = i * perLine;
  let margin = w * 0.08;
  let span = w - 2.0 * margin;
  var p = vec2f(margin + span * (f32(i) + 0.5) / f32(count), -4.0 * scale);
  let subject = select(1.0, 0.0, nf.masks.y > 0.0);
  points[base] = NfPoint(p, vec2f(0.0, subject), vec2f(0.0, 1.0), vec2f(0.0));
  var arc = 0.0;
  var live = 1u;
  let reach = 3.5 * scale;
  let probe = vec2f(4.0 * scale, 0.0);
  for (var s = 0u; s < steps; s = s + 1u) {
    let n = nfValueNoise(nf, p.x * nf.lines.w, p.y * nf.lines.w);
    let angle = n * NF_TAU * 2.0;
    var v = vec2f(cos(angle) * nf.flow.x, sin(angle) * nf.flow.x + nf.flow.y);
    if (nf.flow.z > 0.0) {
      v.x = v.x - (nfToneAt(src, nf, p + probe) - nfToneAt(src, nf, p - probe)) * nf.flow.z * 6.0;
    }
    var len = length(v);
    if (len == 0.0) { len = 1.0; }
    let stepV = v / len * reach;
    p = p + stepV;
    arc = arc + length(stepV);
    points[base + live] = NfPoint(p, vec2f(0.0, 1.0), vec2f(arc, 1.0), vec2f(0.0));
    live = live + 1u;
    if (p.y > h + 6.0 * scale || p.x < -12.0 * scale || p.x > w + 12.0 * scale) { break; }
  }
  for (var k = live; k < perLine; k = k + 1u) {
    points[base + k] = NfPoint(p, vec2f(0.0), vec2f(arc, 0.0), vec2f(0.0));
  }
  lines[i] = NfLine(vec4f(arc, f32(live), nfRoll(nf, i, 7919u), 0.0));
  return vec4f(0.0);
}
