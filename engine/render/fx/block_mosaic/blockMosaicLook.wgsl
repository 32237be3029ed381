// Block mosaic, the look: a pixel's block, read from the table of the cells
// pass (or worked out in place for a point beyond the table), drawn in its
// palette ink with accents, streaks, field motion and sound moves on paper.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/block_mosaic/blockMosaicTone.wgsl"
//! import "fx/block_mosaic/blockMosaicCell.wgsl"

@group(0) @binding(5) var<storage, read> restCells: array<BlockRestCell>;

// The block under p and its sample: the same as `blockSampleInPlace`.
fn blockSampleAt(p: vec2f) -> BlockSample {
  let bs = params.grid.x;
  let coarse = floor(p / bs);
  let at = coarse - restGrid.xy;
  if (all(at >= vec2f(0.0)) && all(at < restGrid.zw)) {
    let r = restCells[u32(at.y) * u32(restGrid.z) + u32(at.x)];
    if (r.split.x < 0.5) { return BlockSample(BlockPlace(coarse, bs, params.src.z), r.samples[0]); }
    let place = BlockPlace(floor(p / (bs / 2.0)), bs / 2.0, params.src.z / 2.0);
    let q = place.cell - coarse * 2.0;
    if (all(q >= vec2f(0.0)) && all(q <= vec2f(1.0))) {
      return BlockSample(place, r.samples[u32(q.y) * 2u + u32(q.x)]);
    }
  }
  return blockSampleInPlace(p);
}

struct BlockField {
  size: f32,
  scale: f32,
  alpha: f32,
  shade: f32,
  scatter: vec2f,
}

fn blockFieldAt(at: vec2f, base: f32, cell: f32) -> BlockField {
  var b = BlockField(1.0, 1.0, 1.0, -1.0, vec2f(0.0));
  let live = FIELD_ON && (field.f0.x > 0.5 || field.f3.w > 0.5 || field.f1.y > 0.001 || field.f3.x > 0.001 ||
                          field.f2.z > 0.001 || field.f3.z > 0.001 || field.f2.y > 0.001);
  if (!live) { return b; }
  let n = clamp(at / max(vec2f(1.0), params.src.xy - 1.0), vec2f(0.0), vec2f(1.0));
  let t = field.f1.x;
  let phase = params.size.z;
  let fv = fieldPump(field, base, phase);
  let f = fieldAt(field, n.x, n.y, t, fv);
  b.size = fieldBlendUnit(field, fv, f);
  let gap = fieldGapFactors(field, f);
  b.scale = gap.y;
  b.alpha = gap.x * fieldRevealFactors(field, n.x, n.y, fv, phase).x;
  b.scatter = fieldScatterOffset(field, n.x, n.y, t, vec2f(cell));
  if (field.f3.w > 0.5) {
    b.shade = select(fv, f, field.f0.y > 0.5 && field.f0.y < 1.5);
  }
  return b;
}

fn accentColor(slot: i32) -> vec3f {
  switch slot {
    case 0: { return params.accent1.rgb; }
    case 1: { return params.accent2.rgb; }
    default: { return params.accent3.rgb; }
  }
}

fn distance2(a: vec3f, b: vec3f) -> f32 {
  let d = a - b;
  return dot(d, d);
}

// The pixel at fragPos.
fn blockMosaicShade(fragPos: vec4f) -> vec4f {
  let centrePx = fragPos.xy;
  let bs = params.grid.x;
  let bsSrc = params.src.z;
  let n = u32(params.hdr.y);
  let live = movesActive(moves);
  let outSize = max(params.size.xy, vec2f(1.0));

  // The shift steps at the coarse block under p, then the placed block's
  // tone and its scale through the size moves: one walk in a loop, so that
  // the field's code is compiled once.
  var p = centrePx;
  let steps = select(0u, n, movesShift(moves));
  var place = BlockPlace(vec2f(0.0), bs, bsSrc);
  var srcCentre = vec2f(0.0);
  var sampled = vec4f(0.0);
  var lum = 0.0;
  var resting = 0.0;
  var features = vec4f(0.0);
  var fb = BlockField(1.0, 1.0, 1.0, -1.0, vec2f(0.0));
  var blockScale = 1.0;
  for (var k = 0u; k < steps + 2u; k = k + 1u) {
    let shift = k < steps;
    let toning = k == steps;
    if (toning) {
      let placed = blockSampleAt(p);
      place = placed.place;
      srcCentre = blockSourceCentre(place.cell, place.sizeSrc);
      sampled = placed.sampled;
      lum = toneValue(relativeLuminance(sampled.rgb));
      if (params.color.z > 0.5) { lum = 1.0 - lum; }
      resting = lum;
    }
    var walked = 0.0;
    if (shift || live) {
      let at = select(place.cell, floor(p / bs), shift);
      if (shift || toning) {
        features = featuresAt(at * select(place.sizeSrc, bsSrc, shift));
      }
      let start = select(blockScale * 0.625, 1.0 - lum, toning);
      let walk = movesWalkOf(moves, features, at * select(place.size, bs, shift) / outSize, bs, params.size.xy,
                             vec2f(start, 0.0), shift, !shift);
      if (shift) { p = centrePx - walk.offset; }
      walked = walk.tone.x;
    }
    if (toning) {
      if (live) { lum = 1.0 - clamp(walked, 0.0, 1.0); }
      fb = blockFieldAt(srcCentre, 1.0 - lum, place.size);
      blockScale = fb.size * fb.scale;
    } else if (!shift && live) {
      blockScale = walked * 1.6;
    }
  }
  let cell = place.cell;
  let size = place.size;
  let outCentre = clamp((cell + 0.5) * size, vec2f(0.0), params.size.xy - 1.0);
  let cellColour = sampled.rgb;
  let coverage = sampled.a;

  var outside = false;
  if (blockScale != 1.0 || fb.size < 1.0 || fb.scale < 1.0 || any(fb.scatter != vec2f(0.0))) {
    let d = abs(p - (outCentre + fb.scatter));
    outside = any(d > vec2f(size / 2.0 * blockScale));
  }

  let paper = params.paperColor.rgb;
  if (coverage <= 0.08 || lum >= params.grid.w || fb.alpha <= 0.001 || outside) {
    let a = select(select(1.0, 0.0, coverage < 10.0 / 255.0), 0.0, params.size.w > 0.5);
    return vec4f(paper, a);
  }

  // The nearest palette ink, followed as far as the colour follow says.
  var nearest = params.inkColor.rgb;
  var best = distance2(cellColour, nearest);
  for (var s = 0; s < 3; s = s + 1) {
    let d = distance2(cellColour, accentColor(s));
    if (d < best) {
      best = d;
      nearest = accentColor(s);
    }
  }
  var colour = mix(params.inkColor.rgb, nearest, clamp(params.color.y, 0.0, 1.0));

  let seed = params.color.w;
  let drift = params.anim.x;
  let phase = params.anim.y;
  if (hash21(cell + vec2f(seed, seed * 0.7)) < params.color.x) {
    let pick = hash21(cell * 1.7 + vec2f(5.0 + seed, 9.0));
    var slot = select(select(2, 1, pick < 0.6666), 0, pick < 0.3333);
    if (drift > 0.001) {
      let roll = hash21(cell * 1.31 + vec2f(11.7, 5.9));
      if (roll < 0.12 * drift && fract(phase * params.anim.w + roll) < 0.3) {
        slot = (slot + 1) % 3;
      }
    }
    colour = accentColor(slot);
  }

  colour = mix(colour, cellColour, clamp(params.tone.w, 0.0, 1.0));
  if (fb.shade >= 0.0) {
    colour = fieldPaletteColor(field, fb.shade, phase);
  }

  if (params.streak.x > 0.001) {
    let w = params.streak.y;
    let column = floor(p.x / w);
    if (hash21(vec2f(column, 13.0 + seed)) < params.streak.x) {
      let run = 6.0 * w;
      let segment = floor(p.y / run);
      if (hash21(vec2f(column, segment + 1.0 + seed)) > params.streak.z) {
        var streaked = true;
        if (drift > 0.001) {
          let at = hash21(vec2f(column + 41.7, segment + 1.0 + seed + 13.3));
          let swell = 0.5 - 0.5 * cos(BM_TAU * (phase * params.anim.z + at));
          let grow = 1.0 - 0.8 * drift * swell;
          streaked = p.y - segment * run < run * grow;
        }
        if (streaked) {
          colour = mix(colour, params.streakColor.rgb, 0.85);
        }
      }
    }
  }

  colour = mix(paper, colour, fb.alpha);
  if (live) {
    colour = clamp(colour + vec3f((resting - lum) * 0.55), vec3f(0.0), vec3f(1.0));
  }
  colour = clamp(colour, vec3f(0.0), vec3f(1.0));
  colour = colour * mix(1.0, max(params.hdr.x, 0.0), clamp(relativeLuminance(colour), 0.0, 1.0));
  return vec4f(colour, plateAlpha(coverage) * fb.alpha);
}
