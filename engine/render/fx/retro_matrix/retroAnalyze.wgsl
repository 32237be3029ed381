// Retro matrix analysis: one fragment per cell reads five taps of the
// source, finds the cell's intensity (tone or edge strength) and zone, and
// writes (zone, intensity, coverage, field value) and (average colour,
// palette sample point), rounded to half precision. The cells of column 0
// also keep their row's shift, and cell (0, 0) the frame's grid, for the
// draw pass.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/retro_matrix/retroShared.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/documentSample.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"

@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var<storage, read_write> frame_table: RetroFrame;

struct CellsOut {
  @location(0) info: vec4f,
  @location(1) rgb: vec4f,
}

fn retroTap(p: vec2f, scale: f32) -> vec4f {
  return documentSample(src_tex, p, scale);
}

@fragment
fn fs_analyze(@builtin(position) frag: vec4f) -> CellsOut {
  let c = floor(frag.x);
  let r = floor(frag.y);
  let ps = rp.hdr.y;
  let cell = retroCellSize();
  let doc = cell / ps;
  let rowShift = retroRowShift(r);
  if (c == 0.0) {
    if (r == 0.0) {
      let inv = vec2f(exact_div(1.0, cell.x), exact_div(1.0, cell.y));
      frame_table.inv = inv;
      frame_table.counts = retroCounts();
    }
    let at = u32(r);
    if (at < arrayLength(&frame_table.shifts)) { frame_table.shifts[at] = rowShift; }
  }
  let shift = rowShift / ps;
  let centre = vec2f(round((c + 0.5) * doc.x + shift), round((r + 0.5) * doc.y));
  let sx = max(1.0, round(0.33 * doc.x));
  let sy = max(1.0, round(0.33 * doc.y));
  let scale = retroSourceScale(textureDimensions(src_tex));

  let mid = retroTap(centre, scale);
  let left = retroTap(centre - vec2f(sx, 0.0), scale);
  let right = retroTap(centre + vec2f(sx, 0.0), scale);
  let up = retroTap(centre - vec2f(0.0, sy), scale);
  let down = retroTap(centre + vec2f(0.0, sy), scale);
  let alpha = mid.a + left.a + right.a + up.a + down.a;
  let coverage = 0.2 * alpha;
  let weighted = mid.rgb * mid.a + left.rgb * left.a + right.rgb * right.a + up.rgb * up.a + down.rgb * down.a;
  let average = weighted / max(0.001, alpha);

  var intensity: f32;
  if (rp.flags.x > 0.5) {
    let g = vec2f(retroLum(right.rgb) - retroLum(left.rgb), retroLum(down.rgb) - retroLum(up.rgb));
    intensity = min(1.0, 2.8 * length(g));
  } else {
    intensity = retroTone(retroLum(average));
  }

  var pulse = 0.0;
  if (rp.flags.w > 0.5) {
    pulse = rp.motion.y * reproducibleSin(2.0 * RETRO_TAU * retroAnimPhi());
  }

  var point = 1.0;
  var f = 0.0;
  if (fieldActive(field)) {
    let n = vec2f((c + 0.5) * cell.x, (r + 0.5) * cell.y) / max(rp.resolution, vec2f(1.0));
    intensity = fieldPump(field, intensity, 0.0);
    f = fieldAt(field, n.x, n.y, field.f1.x, intensity);
    point = select(intensity, f, field.f0.y > 0.5 && field.f0.y < 1.5);
    if (field.f0.x > 0.5) {
      intensity = fieldBlendUnit(field, intensity, f);
    }
  }

  var zone = 0.0;
  if (coverage > 0.08) {
    if (intensity > rp.thresholds.x + pulse) {
      zone = 4.0;
    } else if (intensity > rp.thresholds.y + pulse) {
      zone = 3.0;
    } else if (intensity > rp.thresholds.z + pulse) {
      zone = 2.0;
    } else if (intensity > rp.thresholds.w + pulse) {
      zone = 1.0;
    }
  }

  var out: CellsOut;
  out.info = roundHalf4(vec4f(zone, intensity, coverage, f));
  out.rgb = roundHalf4(vec4f(average, point));
  return out;
}
