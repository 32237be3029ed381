/*
 * Draws the voronoi picture in two passes that share one storage buffer. The cells pass stores a
 * record per lattice cell and the fill pass reads them while turning the source into the output,
 * so the cells pass must be recorded first. One span, worked out from the parameters, sizes both
 * the buffer and the cells pass; an empty span skips that pass.
 */
#include "render/fx/voronoi/pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/fault.h"
#include "render/node/frame.h"
#include "voronoi_shaders.h"

namespace qv::fx::voronoi {

namespace {

// Most cells kept: a finer lattice is seeded per pixel instead.
constexpr int64_t most_cells = int64_t{1} << 20;
constexpr uint64_t head_bytes = 16, record_bytes = 48;

const ShaderSource& shader(std::string_view path) {
  const ShaderSource* source = shaders::voronoi::find(path);
  if (!source) fault("voronoi: no compiled-in program " + std::string(path));
  return *source;
}

}  // namespace

Effect make_program(Gpu& gpu) {
  const ShaderSource& s = shader(program_path);
  return Effect::create(gpu, s.wgsl, s.layout, std::string(program_label));
}

Effect make_cells_program(Gpu& gpu) {
  const ShaderSource& s = shader(cells_path);
  return Effect::fullscreen(gpu, s.wgsl, s.layout, std::string(cells_label), WGPUTextureFormat_R8Unorm, {});
}

uint64_t CellSpan::bytes() const {
  // At least one record is counted, so an empty span still has 64 bytes to bind; 7 by 7 cells take
  // 16 + 48 * 49 = 2368.
  return head_bytes + record_bytes * std::max<uint64_t>(1, uint64_t(uint32_t(columns)) * uint32_t(rows));
}

CellSpan cell_span(const blocks::VoronoiParams& p) {
  // The pitch as the shaders take it, in single precision.
  const float c = std::max(12.0f * static_cast<float>(p.pixelScale), static_cast<float>(p.cellSize));
  CellSpan span;
  // Written as a negation so that a NaN pitch is turned away too.
  if (!(c >= 1.0f) || !std::isfinite(c)) return span;
  // Pixels of the frame lie in cells 0 .. ceil(size / c); the scan looks one
  // cell further either way.
  const double columns = std::ceil(p.resolution.x / c) + 3, rows = std::ceil(p.resolution.y / c) + 3;
  // 48 pixels at pitch 12 give 4 + 3 = 7 columns, places -1 to 5. 3840 x 2160 at pitch 2 gives
  // 1923 * 1083 cells, above the limit, so the span stays empty.
  if (!(columns * rows <= static_cast<double>(most_cells)) || columns > 16384 || rows > 16384) return span;
  span.columns = static_cast<int32_t>(columns);
  span.rows = static_cast<int32_t>(rows);
  return span;
}

Result<void> draw(Gpu& gpu, Effect& program, Effect& cells, CellTable& table, Frame& frame, const Target& source,
                  const Target& output, const Blocks& b) {
  QV_TRY(write_blocks(program, uniform("params", b.params), uniform("moves", b.moves)));
  const CellSpan span = cell_span(b.params);
  if (!table.buffer || table.bytes < span.bytes()) {
    table.bytes = span.bytes();
    table.buffer = gpu.buffer(table.bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                              std::string(cells_label) + ".table");
  }
  // Written every frame: the buffer only grows, so its size does not tell how many cells this
  // frame uses.
  const std::array<int32_t, 4> head{span.columns, span.rows, span.first_x, span.first_y};
  wgpuQueueWriteBuffer(gpu.queue(), table.buffer.get(), 0, head.data(), sizeof head);
  const Named<WGPUBuffer> buffers[] = {{"table", table.buffer.get()}};
  if (span.columns > 0 && span.rows > 0) {
    const Size size{static_cast<uint32_t>(span.columns), static_cast<uint32_t>(span.rows)};
    // Unlike the buffer, the target must match the span exactly, because its size sets which
    // fragments, and so which cells, are run.
    if (!table.target || table.target->size.width != size.width || table.target->size.height != size.height) {
      table.target.reset();
      table.target = gpu.texture(size, WGPUTextureFormat_R8Unorm, std::string(cells_label) + ".scratch");
    }
    QV_TRY(cells.write("params", b.params));
    cells.draw_into(frame, table.target->view.get(), false, Resources{{}, {}, buffers});
  }
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, buffers});
  return {};
}

}  // namespace qv::fx::voronoi
