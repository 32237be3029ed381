// Drift lines spawn kernel, one fragment: each birth of the batch claims the
// next free slot after the cursor and copies its seed points in; births
// that find no free slot are dropped.
//! import "fx/drift_lines/driftShared.wgsl"

@group(0) @binding(0) var<uniform> params: DriftParams;
@group(0) @binding(1) var<storage, read_write> points: array<PointState>;
@group(0) @binding(2) var<storage, read_write> lines: array<LineState>;
@group(0) @binding(3) var<storage, read_write> simulation: SimulationState;
@group(0) @binding(4) var<storage, read> spawnPoints: array<PointState>;

@fragment
fn fs_spawn(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let capacity = u32(params.size.w);
  let rows = u32(params.path.w);
  let births = u32(params.work.z);
  let base = u32(params.cell.y);
  for (var b = 0u; b < births; b = b + 1u) {
    var slot = capacity;
    for (var attempt = 0u; attempt < capacity; attempt = attempt + 1u) {
      let s = (simulation.spawnCursor + attempt) % capacity;
      if (atomicCompareExchangeWeak(&lines[s].enabled, 0u, 2u).exchanged) {
        slot = s;
        break;
      }
    }
    if (slot == capacity) { break; }
    for (var y = 0u; y < rows; y = y + 1u) {
      points[slot * rows + y] = spawnPoints[base + b * rows + y];
    }
    atomicStore(&lines[slot].outside, 0u);
    lines[slot].warmupUpdates = 0u;
    lines[slot].order = simulation.nextOrder;
    simulation.nextOrder = simulation.nextOrder + 1u;
    simulation.spawnCursor = (slot + 1u) % capacity;
    atomicStore(&lines[slot].enabled, 1u);
  }
  return vec4f(0.0);
}
