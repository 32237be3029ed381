// Which lamp each rank plays this frame: the lamps in rank order, ranks past
// their number folding back onto them.
//! import "fx/light_play/lightCommon.wgsl"

struct Now {
  rankA: vec4f,
  rankB: vec4f,
  airA: vec4f,
  airB: vec4f,
}

@group(0) @binding(0) var<uniform> now: Now;
@group(0) @binding(1) var<storage, read_write> rig: Rig;

@compute @workgroup_size(1)
fn cs_gains() {
  var lamps = array<i32, 6>(0, 0, 0, 0, 0, 0);
  var count = 0;
  for (var s = 0; s < 6; s++) {
    if (rig.slots[s].on > 0.5 && rig.slots[s].level >= 0.5) { lamps[count] = s; count++; }
  }
  if (count == 0) {
    for (var s = 0; s < 6; s++) {
      if (rig.slots[s].level >= 0.02) { lamps[count] = s; count++; }
    }
  }
  // Insertion by rank; equal ranks keep slot order.
  for (var i = 1; i < count; i++) {
    let l = lamps[i];
    var j = i - 1;
    while (j >= 0 && rig.slots[lamps[j]].rank > rig.slots[l].rank) {
      lamps[j + 1] = lamps[j];
      j--;
    }
    lamps[j + 1] = l;
  }
  for (var s = 0; s < 6; s++) {
    rig.slots[s].gain = 0.0;
    rig.slots[s].air = 0.0;
  }
  if (count == 0) { return; }
  let gains = array<f32, 6>(now.rankA.x, now.rankA.y, now.rankA.z, now.rankA.w, now.rankB.x, now.rankB.y);
  let airs = array<f32, 6>(now.airA.x, now.airA.y, now.airA.z, now.airA.w, now.airB.x, now.airB.y);
  for (var r = 0; r < 6; r++) {
    let s = lamps[r % count];
    rig.slots[s].gain = max(rig.slots[s].gain, gains[r]);
    rig.slots[s].air = max(rig.slots[s].air, airs[r]);
  }
}
