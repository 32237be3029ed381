// The number field's programs and the passes of one frame.
//
// Survey (one rgba32float texel per grid cell or column, full-screen
// triangle, no blending): "qvstudio.numberField.cells", ".keep0" to
// ".keep2", ".totals", ".prefix", ".labels". Streamlines: ".paths" walks
// each line in one fragment into the "points" and "lines" storage buffers,
// ".masks" fills the vertex masks. Print: the plate, instanced line and
// digit quads laid premultiplied onto the page target ("plate", "lines",
// "digits", each with a ".canvas" twin built on the first canvas frame),
// then ".resolve" writes the page to the output with straight alpha.
//
// The node owns programs, targets and buffers; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::number_field {

struct Print {
  Effect plate;
  Effect lines;
  Effect digits;
};

struct Programs {
  Effect cells;
  std::array<Effect, 3> keep;
  Effect totals;
  Effect prefix;
  Effect labels;
  Effect paths;
  Effect masks;
  Print plain;
  std::optional<Print> canvas;
  Effect resolve;
};

// Builds every program but the canvas print set; a compiled-in bundle
// missing is a fault.
Programs make_programs(Gpu& gpu);
Print print_programs(Gpu& gpu, bool canvas);

struct Targets {
  std::optional<Target> cells;
  std::optional<Target> keep_a;
  std::optional<Target> keep_b;
  std::optional<Target> totals;
  std::optional<Target> prefix;
  std::optional<Target> labels;
  std::optional<Target> walk;
  std::optional<Target> masks;
  std::optional<Target> page;
};

// A storage buffer remade when the byte size it needs changes.
struct KeptBuffer {
  wgpu::Buffer buffer;
  uint64_t bytes = 0;
  WGPUBuffer ensure(Gpu& gpu, uint64_t size, std::string_view label);
};

struct Buffers {
  KeptBuffer points;
  KeptBuffer lines;
};

struct Blocks {
  blocks::NfParams nf;
  blocks::NfView view;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

struct FrameShape {
  Size grid;             // columns x rows
  uint32_t lines = 1;    // streamlines, already bounded
  uint32_t steps = 1;    // segments per line
  uint32_t points = 2;   // vertices per line
  uint32_t digits = 1;   // slots per label
  bool numbers = true;
  bool show_lines = true;
};

struct Atlases {
  WGPUTextureView light = nullptr;
  WGPUTextureView medium = nullptr;
  WGPUTextureView heavy = nullptr;
  WGPUSampler sampler = nullptr;
};

// The survey passes, cells to labels (the labels end in `targets.labels`).
Result<void> survey(Gpu& gpu, Programs& p, Targets& t, Frame& frame, const Target& source, const Blocks& b,
                    Size grid);

// One whole frame: the survey when numbers are on, the streamlines when
// lines are on, the page and the resolve into `output`.
Result<void> draw(Gpu& gpu, Programs& p, Targets& t, Buffers& buffers, Frame& frame, const Target& source,
                  const Target& output, const Blocks& b, const FrameShape& f, const Atlases& atlases);

}  // namespace qv::fx::number_field
