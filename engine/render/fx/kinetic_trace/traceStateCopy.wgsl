// State copy, one fragment: the whole analysis state into the other buffer.
//! import "fx/kinetic_trace/traceCommon.wgsl"

@group(0) @binding(0) var<storage, read_write> from_state: TraceState;
@group(0) @binding(1) var<storage, read_write> to_state: TraceState;

@fragment
fn fs_copy() -> @location(0) vec4f {
  to_state = from_state;
  return vec4f(0.0);
}
