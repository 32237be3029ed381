// Drift lines reset kernel, one fragment per line slot: clears the count of
// points outside before a batch.
//! import "fx/drift_lines/driftShared.wgsl"

@group(0) @binding(0) var<uniform> params: DriftParams;
@group(0) @binding(1) var<storage, read_write> lines: array<LineState>;

@fragment
fn fs_reset(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let line = u32(fragPos.x);
  if (f32(line) >= params.size.w) { return vec4f(0.0); }
  atomicStore(&lines[line].outside, 0u);
  return vec4f(0.0);
}
