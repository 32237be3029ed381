// Drift lines auto levels, one fragment: the 3 percent tails of the tone
// histogram become the levels the points read, taken at once on a fresh
// simulation and eased a quarter of the way per frame after that.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/drift_lines/driftShared.wgsl"

@group(0) @binding(0) var<uniform> params: DriftParams;
@group(0) @binding(1) var<storage, read_write> histogram: array<atomic<u32>, 64>;
@group(0) @binding(2) var<storage, read_write> simulation: SimulationState;

@fragment
fn fs_resolve(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let total = max(1.0, params.work.y);
  let threshold = u32(max(1.0, ceil(total * 0.03)));
  var lo = 0u;
  var count = 0u;
  for (var i = 0u; i < 64u; i = i + 1u) {
    count = count + atomicLoad(&histogram[i]);
    if (count >= threshold) {
      lo = i;
      break;
    }
  }
  var hi = 63u;
  count = 0u;
  for (var j = 0u; j < 64u; j = j + 1u) {
    count = count + atomicLoad(&histogram[63u - j]);
    if (count >= threshold) {
      hi = 63u - j;
      break;
    }
  }
  let rawLo = driftDivide(f32(lo) * 4.0, 255.0);
  let rawHi = max(rawLo + 0.05, driftDivide(f32(hi + 1u) * 4.0, 255.0));
  let a = driftToneValue(params, rawLo);
  let b = driftToneValue(params, rawHi);
  let targetLo = min(a, b);
  let targetHi = max(targetLo + 0.05, max(a, b));
  let amount = select(0.25, 1.0, simulation.autoFresh != 0u);
  simulation.autoLo = simulation.autoLo + (targetLo - simulation.autoLo) * amount;
  simulation.autoHi = simulation.autoHi + (targetHi - simulation.autoHi) * amount;
  simulation.autoFresh = 0u;
  return vec4f(0.0);
}
