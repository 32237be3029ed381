// The spark field effect ("sparkField"): up to five particle and light
// looks over the picture, shaped by a matte of the subject, lit, given a
// multi-level glow and composited, with the step's sound moves last. The
// host draws its matte, the finder's copy and the layer cut; the dustfall
// and phosphor looks keep history between frames.
#pragma once

#include <cstdint>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::spark_field {

// The registry constructor: an empty node; programs and targets are made on
// first use.
std::unique_ptr<Node> node(Gpu& gpu);
// The same with a star table of at most `star_side` cells a side (tests
// lower it; the stardust pass works the other stars out itself).
std::unique_ptr<Node> node_with_star_side(Gpu& gpu, uint32_t star_side);
// node_with_star_side with every look blended, the first into a cleared
// target too (tests compare it with the unblended first draw).
std::unique_ptr<Node> node_blending_every_look(Gpu& gpu, uint32_t star_side);

}  // namespace qv::fx::spark_field
