// Index helpers of the one-value-per-invocation kernels: the host dispatches
// (x, y) workgroups of 256 and the flat index is x + y * (workgroups in x) * 256.

fn flat_index(gid: vec3u, nwg: vec3u) -> u32 { return gid.x + gid.y * nwg.x * 256u; }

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
