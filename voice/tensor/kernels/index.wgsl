// Index helpers of the element-wise kernels: the host dispatches (x, y)
// workgroups of 256 and the flat index is x + y * (workgroups in x) * 256.
// The run kernels take `run` consecutive values per invocation (the index
// arithmetic once per run, and fewer invocations: cheaper on CPU
// rasterizers).

const run = 8u;

fn flat_index(gid: vec3u, nwg: vec3u) -> u32 { return gid.x + gid.y * nwg.x * 256u; }

// The first flat index of the invocation's run.
fn run_start(gid: vec3u, nwg: vec3u) -> u32 { return flat_index(gid, nwg) * run; }

// The row-major position after `pos` in `shape`.
fn next4(pos: vec4u, shape: vec4u) -> vec4u {
  var q = pos;
  q.w += 1u;
  if (q.w == shape.w) { q.w = 0u; q.z += 1u; }
  if (q.z == shape.z) { q.z = 0u; q.y += 1u; }
  if (q.y == shape.y) { q.y = 0u; q.x += 1u; }
  return q;
}

// Row-major rank-4 position of flat index i.
fn unravel4(i: u32, shape: vec4u) -> vec4u {
  var r = i;
  let i3 = r % shape.w;
  r = r / shape.w;
  let i2 = r % shape.z;
  r = r / shape.z;
  let i1 = r % shape.y;
  return vec4u(r / shape.y, i1, i2, i3);
}

fn sigmoid(x: f32) -> f32 { return 1.0 / (1.0 + exp(-x)); }
