// Drift lines dots: one dot per (line, drawn row), a square quad
// anchored at the point's place on its line, coloured from the picture under
// it and blended premultiplied over the plate. Corners are snapped to 1/256
// pixel so that dots rasterise alike at every render size.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "fx/drift_lines/driftShared.wgsl"
//! import "shared/wgsl/cellQuad.wgsl"

@group(0) @binding(0) var<uniform> params: DriftParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> points: array<PointState>;
@group(0) @binding(3) var<storage, read> lines: array<vec4u>;
@group(0) @binding(4) var<uniform> moves: MovesParams;
@group(0) @binding(5) var<uniform> field: FieldParams;

struct DotOut {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) colour: vec4f,   // ink, source alpha
  @location(1) @interpolate(flat) centre: vec4f,   // centre x, y, dot size, fade
  @location(2) @interpolate(flat) shade: vec2f,    // field shade, carried
  @location(3) @interpolate(flat) visible: f32,
}

fn dotHidden() -> DotOut {
  var o: DotOut;
  o.position = vec4f(2.0, 2.0, 0.0, 1.0);
  o.visible = 0.0;
  return o;
}

fn dotSnap(v: vec2f) -> vec2f {
  return floor(v * 256.0 + 0.5) / 256.0;
}

// (luma, saturation, warmth, edge) at `at`, the edge taps written out.
fn dotFeatures(at: vec2f) -> vec4f {
  let ps = params.pixelScale;
  let scale = driftSampleScale(params, src);
  let pixel = round(vec2f(driftDivide(at.x, ps), driftDivide(at.y, ps)));
  let rgb = driftDocumentSample(src, pixel, scale).rgb;
  var edge = 0.0;
  if (params.cell.w > 0.5) {
    let left = movesLuma(driftDocumentSample(src, pixel - vec2f(1.0, 0.0), scale).rgb);
    let right = movesLuma(driftDocumentSample(src, pixel + vec2f(1.0, 0.0), scale).rgb);
    let top = movesLuma(driftDocumentSample(src, pixel - vec2f(0.0, 1.0), scale).rgb);
    let bottom = movesLuma(driftDocumentSample(src, pixel + vec2f(0.0, 1.0), scale).rgb);
    edge = driftEdge(left - right, top - bottom);
  }
  return movesFeatures(rgb, edge);
}

// Dots one instance of the dot draw covers, six vertices each: a few dozen
// an instance (an instance a dot cost the software GPU its set-up per
// instance, and very long instances cost it more).
const DRIFT_DOTS_PER_INSTANCE = 32u;

@vertex
fn vs_dot(@builtin(vertex_index) vi: u32, @builtin(instance_index) instance: u32) -> DotOut {
  let ii = instance * DRIFT_DOTS_PER_INSTANCE + vi / 6u;
  let W = params.size.x;
  let H = params.size.y;
  let ps = params.pixelScale;
  let rows = u32(params.path.w);
  let stepRows = max(1u, u32(params.sim1.z));
  let drawn = (rows + stepRows - 1u) / stepRows;
  let line = ii / drawn;
  let y = (ii % drawn) * stepRows;
  // The last instance reaches past the lines.
  if (f32(line) >= params.size.w || y >= rows) { return dotHidden(); }
  if (lines[line].x != 1u) { return dotHidden(); }
  let point = points[line * rows + y];
  let lineX = trunc(driftDivide(point.x + point.walk * params.sim1.y * point.speedFactor, ps)) * ps;
  let shown = select(lineX, W - ps - lineX, params.flags.x > 0.5);
  if (shown < 0.0 || shown >= W) { return dotHidden(); }
  let mapped = driftMapLinePoint(params, lineX, driftRowToOutput(params, f32(y)));
  if (mapped.x < 0.0 || mapped.x >= W || mapped.y < 0.0 || mapped.y >= H) { return dotHidden(); }

  var dotSize = params.sim1.w;
  var fade = 1.0;
  var shade = vec2f(0.0);
  if (fieldActive(field)) {
    let gap = fieldGapFactors(field, point.fieldValue);
    if (gap.x <= 0.0) { return dotHidden(); }
    fade = gap.x;
    if (gap.y < 1.0) { dotSize = max(ps, round(driftDivide(dotSize * gap.y, ps)) * ps); }
    if (field.f3.w > 0.5 && point.fieldShade >= 0.0) { shade = vec2f(point.fieldShade, 1.0); }
  }

  let texSize = vec2f(textureDimensions(src));
  let cell = floor(vec2f(driftDivide(mapped.x, ps), driftDivide(mapped.y, ps))) * ps * texSize;
  let texel = vec2i(vec2f(driftDivide(cell.x, W), driftDivide(cell.y, H)));
  let s = textureLoad(src, clamp(texel, vec2i(0), vec2i(texSize) - 1), 0);

  var rgb = params.fg.rgb;
  let mode = params.flags.z;
  if (shade.y > 0.5) {
    rgb = fieldPaletteColor(field, shade.x, params.cell.z);
  } else if (mode > 0.5 && mode < 1.5) {
    rgb = s.rgb;
  } else if (mode > 1.5) {
    let mixed = floor(driftBytes(s.rgb) * 0.65 + driftBytes(params.fg.rgb) * 0.35 + 0.5);
    rgb = vec3f(driftDivide(mixed.r, 255.0), driftDivide(mixed.g, 255.0), driftDivide(mixed.b, 255.0));
  }
  let gain = max(params.spare.x, 0.0);
  let lift = driftToneCurve(params, clamp(driftLuma(s.rgb), 0.0, 1.0));
  let ink = rgb * (1.0 + (gain - 1.0) * lift);

  var quad = dotSize;
  var anchor = mapped;
  if (movesActive(moves)) {
    quad = 3.0 * dotSize;
    anchor = mapped - dotSize;
  }
  if (ps < 1.0) {
    anchor = anchor - 0.5;
    quad = quad + 1.0;
  }
  let corner = dotSnap(anchor + quadCorner(vi) * quad);
  var o: DotOut;
  o.position = vec4f(corner.x / W * 2.0 - 1.0, corner.y / H * -2.0 + 1.0, 0.0, 1.0);
  o.colour = vec4f(ink, s.a);
  o.centre = vec4f(mapped + dotSize * 0.5, dotSize, fade);
  o.shade = shade;
  o.visible = 1.0;
  return o;
}

@fragment
fn fs_dot(in: DotOut) -> @location(0) vec4f {
  if (in.visible < 0.5) { discard; }
  let ps = params.pixelScale;
  let centre = in.centre.xy;
  var halfSize = in.centre.z * 0.5;
  let at = in.position.xy;
  if (movesActive(moves)) {
    let n = vec2f(driftDivide(centre.x, max(params.size.x, 1.0)), driftDivide(centre.y, max(params.size.y, 1.0)));
    let weight = 2.0 * movesSizeFactor(moves, dotFeatures(centre), 0.5, n);
    if (weight <= 0.02) { discard; }
    halfSize = halfSize * clamp(weight, 0.0, 3.0);
    let d = abs(at - centre);
    if (ps >= 1.0 && max(d.x, d.y) > halfSize) { discard; }
  }
  if (in.colour.a < 10.0 / 255.0) { discard; }
  var coverage = 1.0;
  if (ps < 1.0) {
    let lo = max(at - 0.5, centre - halfSize);
    let hi = min(at + 0.5, centre + halfSize);
    let span = max(hi - lo, vec2f(0.0));
    coverage = span.x * span.y;
  }
  let alpha = select(1.0, in.colour.a, params.flags.y > 0.5) * coverage * in.centre.w;
  if (alpha <= 0.0) { discard; }
  return round_half4(vec4f(in.colour.rgb * alpha, alpha));
}
