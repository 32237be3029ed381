// The holo effect ("holo"): the picture redrawn as a hologram of glowing
// light motes on a jittered lattice, gathered into scan rows, lit where the
// picture is bright, pushed in depth by its brightness and drawn additively
// as soft dashes over a faint haze, then smeared, exposed and vignetted.
// Every mote is a pure function of its index, the loop phase and the
// parameters: no state between frames; every other Node operation keeps its
// default.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "render/gpu/gpu.h"
#include "render/node/node.h"
#include "render/node/program.h"

namespace qv::fx::holo {

// The registry constructor: a node with its programs built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// For tests: a node whose output is the scene the motes are added into,
// drawn by the mote program from its text through `motes_edit` and with the
// motes' seeds from the seeds program's text through `seeds_edit`, the scan
// rows' randoms from the row program's text through `row_edit`.
std::unique_ptr<Node> scene_node(Gpu& gpu, const ProgramEdit& motes_edit = {}, const ProgramEdit& seeds_edit = {},
                                 const ProgramEdit& row_edit = {});

// For tests: the node with its mote program's text through `motes_edit`.
std::unique_ptr<Node> motes_node(Gpu& gpu, const ProgramEdit& motes_edit);

// For tests: the node with its composite program's text through
// `composite_edit`.
std::unique_ptr<Node> composite_node(Gpu& gpu, const ProgramEdit& composite_edit);

}  // namespace qv::fx::holo
