// Number field streamlines: the edge and subject masks of each live vertex
// after the first, one fragment per (vertex, line). The masks never steer
// the walk, so they are filled here rather than in the walking fragment.
//! import "fx/number_field/numberFieldShared.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> points: array<NfPoint>;
@group(0) @binding(3) var<storage, read_write> lines: array<NfLine>;

@fragment
fn fs_masks(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let k = u32(frag.x);
  let i = u32(frag.y);
  if (i >= u32(nf.lines.x)) { return vec4f(0.0); }
  let live = u32(lines[i].info.y);
  if (k == 0u || k >= live) { return vec4f(0.0); }
  let at = i * u32(nf.hdr.w) + k;
  let p = points[at].pos;
  let tone = nfToneAt(src, nf, p);
  var edge = 0.0;
  if (nf.masks.x > 0.0 || nf.masks.y > 0.0 || nf.masks.z > 0.001) {
    let gx = nfToneAt(src, nf, p + vec2f(2.0, 0.0)) - nfToneAt(src, nf, p - vec2f(2.0, 0.0));
    let gy = nfToneAt(src, nf, p + vec2f(0.0, 2.0)) - nfToneAt(src, nf, p - vec2f(0.0, 2.0));
    edge = min(1.0, length(vec2f(gx, gy)) * nf.flow.w);
  }
  var subject = 1.0;
  if (nf.masks.y > 0.0) {
    let t = nf.sizes.w;
    subject = smoothstep(0.0, 1.0, (tone - t * 0.5) / max(t + 0.12 - t * 0.5, 1e-5));
  }
  points[at].mask = vec2f(edge, subject);
  return vec4f(0.0);
}
