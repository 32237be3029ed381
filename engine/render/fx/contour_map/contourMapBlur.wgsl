// Contour map: one box-blur leg over the cell grid. The x component is the
// plain mean of the taps within the grid along the axis (radius clamped to
// 1..10); saturation and warmth ride along unblurred.

struct BlurParams {
  grid: vec4f,
  sourceIsCells: f32,
  pad0: f32,
  pad1: f32,
  pad2: f32,
}

@group(0) @binding(0) var<uniform> blurParams: BlurParams;
@group(0) @binding(1) var cells: texture_2d<f32>;

@fragment
fn fs_blur(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let g = blurParams.grid;
  let at = vec2i(frag.xy);
  let size = vec2i(i32(g.x), i32(g.y));
  let r = i32(clamp(g.z, 1.0, 10.0));
  var axis = vec2i(1, 0);
  if (g.w > 0.5) { axis = vec2i(0, 1); }
  var sum = 0.0;
  var count = 0.0;
  for (var k = -10; k <= 10; k = k + 1) {
    if (abs(k) > r) { continue; }
    let q = at + axis * k;
    if (any(q < vec2i(0)) || any(q >= size)) { continue; }
    sum = sum + textureLoad(cells, q, 0).x;
    count = count + 1.0;
  }
  let own = textureLoad(cells, at, 0);
  var carried = own.yz;
  if (blurParams.sourceIsCells > 0.5) { carried = own.zw; }
  return vec4f(sum / max(count, 1.0), carried, 0.0);
}
