// The matrix product kernels' parameters and bindings (matmul.wgsl,
// matmul_subgroups.wgsl).

struct Params {
  m: u32,
  n: u32,
  k: u32,
  bias: u32,  // 0 none, 1 per column, 2 per row, 3 each row divided by bias[batch * m + row]
  a_batch: u32,
  a_row: u32,
  a_col: u32,
  b_batch: u32,
  b_row: u32,
  b_col: u32,
  a_offset: u32,
  b_offset: u32,
  out_batch: u32,
  out_row: u32,
  out_offset: u32,
  pad0: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> a: array<f32>;
@group(0) @binding(2) var<storage, read> b: array<f32>;
@group(0) @binding(3) var<storage, read> bias: array<f32>;
@group(0) @binding(4) var<storage, read_write> out: array<f32>;
