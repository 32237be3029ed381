// Kilim carpet: square stitch cells, each an X of wool whose colour comes
// from the tone zone of the picture under the cell; every zone tiles its own
// ornamental motif across the cells that share it, in a contrasting wool. An
// optional weft shimmer runs a sheen along the rows and re-dyes knots to a
// neighbouring zone's wool; the field motion and the sound moves reshape the
// tone, the thread and the cells. Each pixel reads its cell from the table
// of the cells pass, or works it out in place beyond the table.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/seededNoise.wgsl"
//! import "shared/wgsl/zelk/constants.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/kilim/kilimStitch.wgsl"

@group(0) @binding(5) var<storage, read> restCells: array<KilimRestCell>;

// The cell from the table, or worked out in place beyond it.
fn kilimCellOf(cell: vec2f) -> KilimCell {
  let at = cell - restGrid.xy;
  if (all(at >= vec2f(0.0)) && all(at < restGrid.zw)) {
    return kilimRestCell(restCells[u32(at.y) * u32(restGrid.z) + u32(at.x)]);
  }
  return kilimCellAt(cell);
}

@fragment
fn fs_kilim(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let frag = fragPos.xy;
  let s = params.weave.x;
  let n = u32(params.canvas.z);
  let outSize = max(params.size.xy, vec2f(1.0));

  // Sound shift: the cell under the moved point decides the move.
  var p = frag;
  if (movesShift(moves)) {
    let pitch = max(s, 1.0);
    for (var k = 0u; k < n; k = k + 1u) {
      let o = floor(kilimPin(p.x) / pitch) * pitch;
      let o2 = vec2f(o, floor(kilimPin(p.y) / pitch) * pitch);
      p = frag - movesOffset(moves, kilimFeatures(o2), o2 / outSize, s, params.size.xy);
    }
  }

  let cell = vec2f(floor(kilimPin(p.x) / s), floor(kilimPin(p.y) / s));
  let c = kilimCellOf(cell);
  if (c.empty) {
    return vec4f(0.0);
  }
  let centre = c.centre;
  let w = c.w;
  let fade = c.fade;
  let stitch = c.stitch;
  let clear = params.palette0.w < 0.5;

  // The X with its thread shading.
  let lx = (p.x - centre.x) / s;
  let ly = (p.y - centre.y) / s;
  var thread = 0.0;
  var highlight = 0.0;
  var shadow = 0.0;
  if (abs(lx) <= 0.5 && abs(ly) <= 0.5) {
    let yy = ly * max(0.4, params.style.z);
    let d1 = abs(lx - yy) * 0.7071;
    let d2 = abs(lx + yy) * 0.7071;
    let d = min(d1, d2);
    thread = 1.0 - smoothstep(w / 2.0 - 0.04, w / 2.0 + 0.04, d);
    let across = select((lx - yy) * 0.7071, (lx + yy) * 0.7071, d1 < d2);
    let falloff = 1.0 - clamp(d / (w / 2.0), 0.0, 1.0);
    highlight = clamp(-across * 4.0, 0.0, 1.0) * falloff;
    shadow = clamp(across * 4.0, 0.0, 1.0) * falloff * 0.7;
  }

  let groundColor = params.palette0.rgb;
  var groundAlpha: f32;
  if (clear) {
    groundAlpha = c.alpha;
  } else {
    var cov = kilimCoverageAt(frag);
    if (cov < 10.0 / 255.0) {
      cov = 0.0;
    }
    groundAlpha = params.size.w * cov;
  }

  let threadAlpha = thread * fade;
  if (threadAlpha <= 0.0) {
    return vec4f(groundColor, groundAlpha);
  }
  let ink = clamp(stitch * (1.0 + highlight * 0.35 - shadow * 0.40), vec3f(0.0), vec3f(1.0)) *
            max(params.weave.w, 0.0);
  return vec4f(mix(groundColor, ink, threadAlpha), max(groundAlpha, threadAlpha));
}
