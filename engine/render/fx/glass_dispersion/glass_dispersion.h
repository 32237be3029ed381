// The glass dispersion effect ("glassDispersion"): the subject rebuilt as
// dispersing glass blocks or slices with shards blown across three parallax
// layers. Two programs (the canvas one, and the one for a source of the
// output's size) draw the frame, after the shard and reach tables and, where the
// source is read between its texels, the document picture; above pixel
// scale 1, where it takes at most 9/10 of the output's texels, the program draws
// each document pixel's look once into the look picture first and the
// frame reads it, through a third, small program (the show one) for pixel
// scales below 64; nothing carried between frames;
// every other Node operation keeps its default.
#pragma once

#include <cstdint>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"
#include "render/node/program.h"

namespace qv::fx::glass_dispersion {

// A node with both programs built on `gpu`. Never fails; GPU errors land in
// the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The same with document and look pictures of at most `picture_texels`
// texels: past it (with 0, always) every read blends the source's texels
// itself and every pixel works its look out, with the same values. Without
// `reach` the shard search takes every step, with the same shards; without
// `table` it works out every cell it meets itself, with the same values.
std::unique_ptr<Node> node(Gpu& gpu, uint64_t picture_texels, bool reach = true, bool table = true);

// The node of node(gpu) with the reach table's program text through
// `reach_edit` (tests change a line of it).
std::unique_ptr<Node> reach_node(Gpu& gpu, const ProgramEdit& reach_edit);

// The same with the shard table's program text through `shards_edit`.
std::unique_ptr<Node> shards_node(Gpu& gpu, const ProgramEdit& shards_edit);

// The same with both look programs' text (the canvas and the scale-one
// one) through `look_edit`.
std::unique_ptr<Node> look_node(Gpu& gpu, const ProgramEdit& look_edit);

}  // namespace qv::fx::glass_dispersion
