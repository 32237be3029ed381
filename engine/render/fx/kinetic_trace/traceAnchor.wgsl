// Anchor passes: copies the source texture pixel for
// pixel, only where the chosen refresh flag (or the force) says so; the
// target is drawn with load, so a skipped pixel keeps what it held.
//! import "fx/kinetic_trace/traceCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct AnchorParams {
  pick: vec4f,  // which flag (0 fine, 1 medium, 2 broad), force, 0, 0
}

@group(0) @binding(0) var<uniform> anchor: AnchorParams;
@group(0) @binding(1) var source_tex: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> state: TraceState;

@fragment
fn fs_anchor(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let which = i32(round(anchor.pick.x));
  var flag = state.flags.x;
  if (which == 1) { flag = state.flags.y; }
  if (which == 2) { flag = state.flags.z; }
  if (anchor.pick.y < 0.5 && flag < 0.5) { discard; }
  return textureLoad(source_tex, vec2i(wholeToU32x2(floor(pos.xy))), 0);
}
