// Cross stitch, square stitches over the document canvas at its own size:
// `fs_cells` works every cell out once into the cell map, the look reads it.
//! import "fx/cross_stitch/crossStitchLook.wgsl"
//! import "fx/cross_stitch/crossStitchShared.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"

struct CrossStitchParams {
  resolution: vec2f,  // output width, height
  cell: vec2f,        // cell size (output px), loop phase
  tone: vec4f,        // brightness %, contrast %, gamma, clear cloth
  stitch0: vec4f,     // grid opacity, paper tolerance, skip paper, use mask
  mask0: vec4f,       // mask mode, threshold, invert, needs edge
  hdr: vec4f,         // emissive gain, pixel scale, seed offset, display analysis
  bg: vec4f,          // paper, linear
  grid: vec4f,        // chart grid, linear
  pal0: vec4f,        // threads, linear; w = 1 for a valid slot
  pal1: vec4f,
  pal2: vec4f,
  pal3: vec4f,
  pal4: vec4f,
  pal5: vec4f,
  sew: vec4f,         // re-sew amount, loop phase, tension cycles, sew ticks
  src: vec4f,         // picture width, height, cell size in picture px, 0
}

@group(0) @binding(0) var<uniform> params: CrossStitchParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var<uniform> moves: MovesParams;
@group(0) @binding(4) var cells: texture_2d<f32>;

// The verdict of cell k: from the map, or worked out past its edge.
fn mapVerdict(k: vec2f) -> vec4f {
  let dims = vec2f(textureDimensions(cells));
  if (all(k >= vec2f(0.0)) && all(k < dims)) {
    return textureLoad(cells, vec2i(k), 0);
  }
  return csVerdict(k * params.src.z, params.src.z);
}

fn look(frag: vec2f) -> vec4f {
  let p = csShifted(frag, params.src.z);
  return sampleLook(frag, p, mapVerdict(floor(p / params.cell.x)), params.src.z);
}

@fragment
fn fs_cells(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return csVerdict(floor(fragPos.xy) * params.src.z, params.src.z);
}

@fragment
fn fs_crossstitch(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return look(fragPos.xy);
}

@fragment
fn fs_crossstitch_fine(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let n = csFootprint();
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    sum = sum + look(fragPos.xy + csFootprintOffset(i, n));
  }
  return sum / f32(n * n);
}
