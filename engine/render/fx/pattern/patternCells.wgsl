// Pattern cells pass: tone, field, displacement and sound moves once per
// lattice cell, written as one record per cell for the forward draw.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/marksCore.wgsl"
//! import "fx/pattern/patternShade.wgsl"
//! import "fx/pattern/patternCell.wgsl"
//! import "fx/pattern/patternCellParams.wgsl"

override PATTERN_CANVAS: bool = true;

@group(0) @binding(0) var<uniform> params: PatternParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> displace: DisplaceParams;
@group(0) @binding(3) var<uniform> field: FieldParams;
@group(0) @binding(4) var<uniform> moves: MovesParams;
@group(0) @binding(5) var<storage, read_write> cells: array<PatternCell>;
@group(0) @binding(6) var<uniform> range: vec2<u32>;

// How many cells away from its home a cell's tile may land, per axis.
fn patternLimits() -> vec2f {
  let cs = params.cellSize;
  var limit = vec2f(0.0);
  if (displaceActiveOf(displace)) {
    let lean = abs(vec2f(cos(displace.wind.x), sin(displace.wind.x)) * displace.wind.y);
    let reach = displace.scatter + lean + vec2f(displace.wobble.x);
    limit = clamp(ceil(reach / cs + 1.0), vec2f(1.0), vec2f(30.0));
  }
  if (field.f2.y > 0.001) { limit = limit + ceil(4.0 * field.f2.y); }
  if (field.f2.z > 0.001) { limit = limit + 7.0; }
  if (movesActive(moves) && movesShift(moves)) { limit = limit + ceil(max(cs, 4.0) * 7.0 / cs); }
  return min(limit, vec2f(30.0));
}

@fragment
fn fs_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let index = u32(p.y) * 256u + u32(p.x);
  if (index >= range.y) { return vec4f(0.0); }
  cells[index] = PatternCell(vec4f(0.0), vec4f(0.0), vec4f(0.0));
  let global = index + range.x;
  let countX = u32(ceil(exact_div(params.resolution.x - params.offset.x, params.cellSize)) + 1.0);
  let home = vec2f(f32(global % countX), f32(global / countX)) - 1.0;
  let s = patternShadeCell(home, vec4f(f32(patternKeepLoop(4.0)), f32(patternKeepLoop(2.0)), 0.0, 0.0));
  if (!s.drawn) { return vec4f(0.0); }
  let limit = patternLimits();
  cells[index] = PatternCell(vec4f(s.placed, params.cellSize, s.scale), vec4f(s.ink, s.alpha),
                             vec4f(f32(s.tile), home, limit.x + 64.0 * limit.y));
  return vec4f(1.0);
}
