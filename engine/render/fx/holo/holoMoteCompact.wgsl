// Holo motes that add light, packed in mote order: the mote table
// (holoMoteTable.wgsl) is counted in runs of 32 texels (cs_count), the runs'
// counts turned into their first slots and the draw's arguments
// (cs_offsets), and each lit mote copied to its slot (cs_scatter). A mote adds light where its
// dash length (place.w) is not 0. The draw (holoParticles.wgsl) then takes
// only the packed motes, in the order the table holds them.

@group(0) @binding(0) var mote_place: texture_2d<f32>;
@group(0) @binding(1) var mote_colour: texture_2d<f32>;
// Per table row: its lit motes (cs_count), then its first slot (cs_offsets).
// Per run of HOLO_COMPACT_RUN table texels: its lit motes (cs_count), then
// its first slot (cs_offsets).
@group(0) @binding(2) var<storage, read_write> run_slots: array<u32>;
// The indexed indirect draw's five words, then the lit motes' count.
@group(0) @binding(3) var<storage, read_write> draw_args: array<u32, 6>;
// Slot s's place at 2 s, its colour at 2 s + 1.
@group(0) @binding(4) var<storage, read_write> packed: array<vec4f>;

// Table texels of a run; a table row of 2048 texels is one workgroup of 64
// runs.
const HOLO_COMPACT_RUN = 32u;
const HOLO_COMPACT_RUNS = 64u;

// Motes one instance of the draw covers (HOLO_QUADS_PER_INSTANCE of
// holoParticles.wgsl).
const HOLO_COMPACT_QUADS = 16383u;

@compute @workgroup_size(64)
fn cs_count(@builtin(workgroup_id) group: vec3u, @builtin(local_invocation_index) t: u32) {
  var n = 0u;
  for (var k = 0u; k < HOLO_COMPACT_RUN; k = k + 1u) {
    let at = vec2i(i32(t * HOLO_COMPACT_RUN + k), i32(group.x));
    n = n + select(0u, 1u, textureLoad(mote_place, at, 0).w != 0.0);
  }
  run_slots[group.x * HOLO_COMPACT_RUNS + t] = n;
}

@compute @workgroup_size(1)
fn cs_offsets() {
  let runs = textureDimensions(mote_place).y * HOLO_COMPACT_RUNS;
  var total = 0u;
  for (var r = 0u; r < runs; r = r + 1u) {
    let n = run_slots[r];
    run_slots[r] = total;
    total = total + n;
  }
  draw_args[0] = 6u * HOLO_COMPACT_QUADS;
  draw_args[1] = (total + HOLO_COMPACT_QUADS - 1u) / HOLO_COMPACT_QUADS;
  draw_args[2] = 0u;
  draw_args[3] = 0u;
  draw_args[4] = 0u;
  draw_args[5] = total;
}

@compute @workgroup_size(64)
fn cs_scatter(@builtin(workgroup_id) group: vec3u, @builtin(local_invocation_index) t: u32) {
  let row = group.x;
  let width = textureDimensions(mote_place).x;
  let total = draw_args[5];
  // The last instance's slots past the lit motes are drawn empty.
  let drawn = min(arrayLength(&packed) / 2u, draw_args[1] * HOLO_COMPACT_QUADS);
  var slot = run_slots[row * HOLO_COMPACT_RUNS + t];
  for (var k = 0u; k < HOLO_COMPACT_RUN; k = k + 1u) {
    let x = t * HOLO_COMPACT_RUN + k;
    let at = vec2i(i32(x), i32(row));
    let place = textureLoad(mote_place, at, 0);
    if (place.w != 0.0) {
      packed[2u * slot] = place;
      packed[2u * slot + 1u] = textureLoad(mote_colour, at, 0);
      slot = slot + 1u;
    }
    let id = row * width + x;
    if (id >= total && id < drawn) {
      packed[2u * id] = vec4f(0.0);
      packed[2u * id + 1u] = vec4f(0.0);
    }
  }
}
