// Crosshatch, raster programs: the source has the output's size.
//! import "fx/crosshatch/crosshatchCore.wgsl"

override CROSSHATCH_CANVAS: bool = false;

// Sub-samples below pixel scale 1; switched off for the programs used at
// scale 1 and above.
const CROSSHATCH_FOOTPRINT: bool = true;

// The layer directions, texel k for layer k, from `fs_crosshatch_dirs`.
@group(0) @binding(3) var hatchDirs: texture_2d<f32>;

// The directions depend on the parameters alone: worked out once a frame,
// over a 5 x 1 target, rather than once per pixel.
@fragment
fn fs_crosshatch_dirs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let dirs = crosshatchDirs(crosshatchHatch());
  return vec4f(dirs[min(u32(frag.x), 4u)], 0.0, 0.0);
}

// Every segment's ink and colour, from `fs_crosshatch_hits`, over the grid
// of segments and lines `hatchGrid` (see crosshatchHitOf).
@group(0) @binding(4) var hatchHits: texture_2d<f32>;
@group(0) @binding(5) var<uniform> hatchGrid: vec4f;

// Each segment of each layer's lines is worked out once a frame, one texel
// per segment, rather than once for every pixel it covers.
@fragment
fn fs_crosshatch_hits(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2u(frag.xy);
  let lines = u32(hatchGrid.w);
  let k = min(at.y / lines, 4u);
  let line = f32(at.y - k * lines) + hatchGrid.y;
  let dir = textureLoad(hatchDirs, vec2i(i32(k), 0), 0).xy;
  return crosshatchSegmentHit(crosshatchHatch(), dir, k, line, f32(at.x) + hatchGrid.x);
}

@fragment
fn fs_crosshatch(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  var dirs: array<vec2f, 5>;
  for (var k = 0u; k < 5u; k = k + 1u) {
    dirs[k] = textureLoad(hatchDirs, vec2i(i32(k), 0), 0).xy;
  }
  return crosshatchShadeWith(crosshatchHatch(), frag.xy, CROSSHATCH_FOOTPRINT, dirs, hatchHits, hatchGrid);
}
