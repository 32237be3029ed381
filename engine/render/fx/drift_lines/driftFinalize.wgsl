// Drift lines retire kernel, one fragment per line slot: a live line whose
// every point counted outside in this batch frees its slot.
//! import "fx/drift_lines/driftShared.wgsl"

@group(0) @binding(0) var<uniform> params: DriftParams;
@group(0) @binding(1) var<storage, read_write> lines: array<LineState>;

@fragment
fn fs_finalize(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let line = u32(fragPos.x);
  if (f32(line) >= params.size.w) { return vec4f(0.0); }
  if (atomicLoad(&lines[line].enabled) == 1u && f32(atomicLoad(&lines[line].outside)) >= params.path.w) {
    atomicStore(&lines[line].enabled, 0u);
  }
  return vec4f(0.0);
}
