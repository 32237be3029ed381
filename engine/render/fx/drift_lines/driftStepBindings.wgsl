// Drift lines: the bindings of the update and warm-up kernels, which step
// every point of the point store.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/drift_lines/driftShared.wgsl"

@group(0) @binding(0) var<uniform> params: DriftParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> points: array<PointState>;
@group(0) @binding(3) var<storage, read_write> lines: array<LineState>;
@group(0) @binding(4) var<storage, read_write> simulation: SimulationState;
@group(0) @binding(5) var<uniform> moves: MovesParams;
@group(0) @binding(6) var<uniform> field: FieldParams;
