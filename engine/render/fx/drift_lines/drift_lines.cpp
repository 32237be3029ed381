/*
 * Keeps a line simulation in GPU buffers, advances it to the frame's time and draws its dots over
 * a plate. Each frame either reuses the state or seeds a new one, plans the ticks still owed as
 * batches, and uploads the points of new lines. Kernels then run as draws into scratch targets
 * that no later pass binds: source levels first, a warm-up once per simulation, then the batches.
 * The tick count and time are stored only after everything has been recorded, and an error drops
 * the state, so the CPU's count never runs ahead of the buffers.
 */
#include "render/fx/drift_lines/drift_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "render/fx/drift_lines/params.h"
#include "render/fx/drift_lines/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/field_live.h"

namespace qv::fx::drift_lines {

namespace {

constexpr WGPUBufferUsage storage_usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;

// The negated test sends NaN to 0 along with zero and negatives, and large values stop at the top
// of the range, because casting a double that does not fit is undefined. 3.9 becomes 3.
uint32_t to_u32(double v) {
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
}

// One live simulation.
struct SimState {
  std::optional<double> last_time;
  Fingerprint fingerprint{};
  wgpu::Buffer points, lines, simulation, spawns;
  double width = 0, height = 0;
  double rows = 0, capacity = 0, initial_lines = 0;
  double spawn_bytes = 0;
  double spawn_distance = 0;
  uint32_t rng = generator_seed;
  double ticks = 0;
  bool warmup_pending = true;
};

// The slack of 1e-6 s keeps rounding from looking like a step back. Drawing 2.0 s twice goes on
// with the same state, 0.5 s after 2.0 s starts over, and a repeat at time zero starts over each
// time.
bool starts_over_from(double time_s, double last_s) {
  return time_s < last_s - 1e-6 || (time_s <= 1e-6 && last_s <= 1e-6);
}

void write(Gpu& gpu, const wgpu::Buffer& buffer, const void* data, size_t bytes) {
  if (bytes > 0) wgpuQueueWriteBuffer(gpu.queue(), buffer.get(), 0, data, bytes);
}

class DriftLines final : public FramedNode {
 public:
  DriftLines(Gpu& gpu, std::optional<BufferLimits> limits)
      : FramedNode(effect_id, key_names),
        programs_(make_programs(gpu)),
        bins_(gpu.buffer(256, storage_usage, "qvstudio.fx.driftLines.histogramBins")),
        limits_(limits) {}

  bool stateful() const override { return true; }
  void reset() override { state_.reset(); }
  void start_fresh(Gpu&) override { state_.reset(); }
  bool starts_over(double time_s, double previous_s, bool) const override {
    return starts_over_from(time_s, previous_s);
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    bool ready = true;
    // The call stands left of the && so that every program is asked, even after one has said no.
    for (Effect* e : programs_.all()) ready = e->built_for_blocks(start.moves, start.field) && ready;
    if (!ready) {
      if (PipelineWait* wait = PipelineWait::current()) {
        // Success with nothing drawn. The state keeps its old tick count, so the next frame still
        // owes the time this one skipped.
        wait->note_missed();
        return {};
      }
    }
    Result<void> drawn = record(gpu, frame, source, output, params, start);
    // A frame abandoned half way leaves the simulation behind its ticks.
    if (!drawn.ok()) state_.reset();
    return drawn;
  }

 private:
  BufferLimits limits(Gpu& gpu) const {
    if (limits_) return *limits_;
    const WGPULimits& l = gpu.limits();
    return {l.maxBufferSize, l.maxStorageBufferBindingSize};
  }

  // Seeds a new simulation: no state when not even the seed lines fit.
  void seed(Gpu& gpu, const DriftSettings& settings, double w, double h, double rows, const Fingerprint& fp) {
    // The old state goes first, so the early return below leaves none; record then draws only the
    // plate and tries to seed again on the next frame.
    state_.reset();
    const BufferLimits device = limits(gpu);
    Warmup warm = seed_simulation(settings, w, rows, most_lines(rows, device));
    const double n0 = static_cast<double>(warm.lines.size());
    const double capacity = warm.too_many ? 0 : line_capacity(settings, w, rows, n0, device);
    if (capacity == 0) return;
    SimState s;
    s.fingerprint = fp;
    s.width = w;
    s.height = h;
    s.rows = rows;
    s.capacity = capacity;
    s.initial_lines = n0;
    // The floor of 24 bytes keeps the buffer from being empty when there are no rows; 100 rows
    // give 2400 bytes.
    s.spawn_bytes = std::max(24 * rows, 24.0);
    s.spawn_distance = warm.spawn_distance;
    s.rng = warm.rng;
    const auto cap = static_cast<uint64_t>(capacity), r = static_cast<uint64_t>(rows);
    s.points = gpu.buffer(cap * r * sizeof(PointState), storage_usage, "qvstudio.fx.driftLines.points");
    s.lines = gpu.buffer(cap * sizeof(LineState), storage_usage, "qvstudio.fx.driftLines.lines");
    s.simulation = gpu.buffer(sizeof(SimulationState), storage_usage, "qvstudio.fx.driftLines.simulation");
    s.spawns = gpu.buffer(static_cast<uint64_t>(s.spawn_bytes), storage_usage, "qvstudio.fx.driftLines.spawns");
    write(gpu, s.points, warm.points.data(), warm.points.size() * sizeof(PointState));
    // All slots are written, not just the seeded ones, so the free slots start as zeros. The copy
    // needs a capacity no smaller than the number of seed lines.
    std::vector<LineState> lines(cap, LineState{0, 0, 0, 0});
    std::copy(warm.lines.begin(), warm.lines.end(), lines.begin());
    write(gpu, s.lines, lines.data(), lines.size() * sizeof(LineState));
    // The remainder keeps the fourth value below the capacity: 40 lines in 100 slots give 40,
    // while 100 lines in 100 slots wrap to 0.
    const SimulationState sim{0, 1, 1, static_cast<uint32_t>(warm.lines.size() % cap),
                              static_cast<uint32_t>(warm.lines.size()), 0, 0, 0};
    write(gpu, s.simulation, &sim, sizeof sim);
    state_ = std::move(s);
  }

  // Keeps the target while its size is unchanged, so steady frames allocate nothing. A side below
  // 1 is raised to 1, as a texture cannot be empty.
  void sized(Gpu& gpu, std::optional<Target>& slot, double w, double h, std::string_view label) {
    const Size size{std::max<uint32_t>(to_u32(w), 1), std::max<uint32_t>(to_u32(h), 1)};
    if (slot && slot->size.width == size.width && slot->size.height == size.height) return;
    slot.reset();
    slot = gpu.texture(size, WGPUTextureFormat_R8Unorm, label);
  }

  Result<void> record(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                      const params::Params& params, const FrameStart& start) {
    const double time = start.time_s;
    const double w = std::max(1.0, static_cast<double>(output.size.width));
    const double h = std::max(1.0, static_cast<double>(output.size.height));
    const bool field_on = outline::has_field_motion(params);
    const DriftSettings settings = resolve_params(params, animated_options_at(params, start.loop), w, h);
    const double rows = simulation_rows(w, h);
    const Fingerprint fp = simulation_fingerprint(params, settings);
    const double target = target_ticks(settings.animate, time);

    // The buffers are laid out for one size and row count, so a change in either needs new ones,
    // just as a changed fingerprint or a step back in time does.
    const bool reuse = state_ && !(state_->last_time && starts_over_from(time, *state_->last_time)) &&
                       state_->width == w && state_->height == h && state_->rows == rows &&
                       state_->fingerprint == fp;
    if (!reuse) seed(gpu, settings, w, h, rows, fp);

    PackInput in;
    in.edge = start.moves.head.z > 0.5;
    in.width = w;
    in.height = h;
    in.rows = rows;
    in.loop_phase = start.loop.progress;
    const Named<WGPUTextureView> src[] = {{"src", source.view.get()}};

    if (!state_) {
      const blocks::DriftParams b = pack_params(params, settings, in);
      QV_TRY(programs_.plate.write("params", b));
      programs_.plate.draw_into(frame, output.view.get(), false, Resources{src, {}, {}});
      return {};
    }
    SimState& s = *state_;
    // Ticks owed, not elapsed time: with 58 done and a target of 60, two remain. Ticks that do not
    // fit in this frame's batches stay owed, as only those in the plan are added to the count at
    // the end.
    const double pending = settings.animate ? std::max(0.0, target - s.ticks) : 0;
    std::vector<BatchPlan> plan = plan_batches(pending, settings.speed, settings.spacing, rows, s.spawn_distance, s.capacity);

    const std::vector<PointState> seeds = seed_births(plan, rows, s.rng);
    if (!seeds.empty()) {
      const double bytes = static_cast<double>(seeds.size() * sizeof(PointState));
      if (bytes > s.spawn_bytes) {
        // Grows to a power of two, so 5000 bytes ask for 8192 and slowly rising needs do not
        // reallocate each time. The old contents need no copy, since the seeds are written from
        // offset 0 just below.
        double grown = 2;
        while (grown < bytes) grown *= 2;
        s.spawn_bytes = grown;
        s.spawns = gpu.buffer(static_cast<uint64_t>(grown), storage_usage, "qvstudio.fx.driftLines.spawns");
      }
      write(gpu, s.spawns, seeds.data(), seeds.size() * sizeof(PointState));
    }

    // The bins are cleared once a frame, as the histogram is counted anew from the current source.
    const std::array<uint8_t, 256> zero{};
    write(gpu, bins_, zero.data(), zero.size());
    const double texels = static_cast<double>(source.size.width) * source.size.height;
    // Thins large sources: 1920 x 1080 is 2073600 texels, a stride of 51 and 40659 samples, which
    // need 159 rows of 256. Below 80000 texels the stride is 1 and each texel is a sample.
    const double stride = std::max(1.0, std::floor(texels / 40000));
    const double samples = std::ceil(texels / stride);
    // The size sets how many pixels a kernel covers, here one for each point slot; the next target
    // has one for each line slot.
    sized(gpu, scratch_points_, s.capacity, rows, "qvstudio.fx.driftLines.scratch.points");
    sized(gpu, scratch_lines_, s.capacity, 1, "qvstudio.fx.driftLines.scratch.lines");
    sized(gpu, scratch_histogram_, 256, std::max(1.0, std::ceil(samples / 256)),
          "qvstudio.fx.driftLines.scratch.histogram");
    sized(gpu, scratch_one_, 1, 1, "qvstudio.fx.driftLines.scratch.one");

    in.capacity = s.capacity;
    // Only the first block of a new simulation is marked as warm-up, and it counts just the seeded
    // lines: 40 lines of 50 rows give 2000 points, against 5000 for a capacity of 100.
    auto pack = [&](size_t i, bool first) {
      PackInput b = in;
      b.warmup = first && s.warmup_pending;
      b.dt_s = plan[i].ticks * tick_s;
      b.point_count = (b.warmup ? s.initial_lines : s.capacity) * rows;
      b.spawn_base = plan[i].spawn_base;
      b.spawn_count = plan[i].spawn_count;
      return pack_params(params, settings, b);
    };

    const Named<WGPUBuffer> bins[] = {{"histogram", bins_.get()}};
    const Named<WGPUBuffer> levels[] = {{"histogram", bins_.get()}, {"simulation", s.simulation.get()}};
    const Named<WGPUBuffer> state[] = {
        {"points", s.points.get()}, {"lines", s.lines.get()}, {"simulation", s.simulation.get()}};
    const Named<WGPUBuffer> line_slots[] = {{"lines", s.lines.get()}};
    // These handles must be taken after the spawn buffer may have been replaced above, or the pass
    // would bind the old one.
    const Named<WGPUBuffer> spawning[] = {{"points", s.points.get()},
                                          {"lines", s.lines.get()},
                                          {"simulation", s.simulation.get()},
                                          {"spawnPoints", s.spawns.get()}};
    auto kernel = [&](Effect& e, const std::optional<Target>& target, const Resources& r) {
      e.draw_into(frame, target->view.get(), false, r);
    };

    // Runs on every frame, so the plan must hold at least one batch even when no ticks are owed.
    blocks::DriftParams last = pack(0, true);
    QV_TRY(programs_.histogram.write("params", last));
    kernel(programs_.histogram, scratch_histogram_, Resources{src, {}, bins});
    QV_TRY(programs_.resolve.write("params", last));
    // The first pass of the frame to bind the simulation buffer; the warm-up and the batches bind
    // it after this, so they find the levels of the current source in it.
    kernel(programs_.resolve, scratch_one_, Resources{{}, {}, levels});
    if (s.warmup_pending) {
      const Size table = warmup_table_size(w, last.pixelScale, rows);
      if (!warmup_table_ || warmup_table_->size != table)
        warmup_table_ = gpu.texture(table, WGPUTextureFormat_R32Float, "qvstudio.fx.driftLines.warmupTable");
      // A table 1 wide stands for no table, so filling it is skipped. The texture is still made,
      // because the warm-up pass binds it either way.
      if (table.width > 1) {
        const Named<WGPUBuffer> levelled[] = {{"simulation", s.simulation.get()}};
        QV_TRY(programs_.warmup_table.write("params", last));
        kernel(programs_.warmup_table, warmup_table_, Resources{src, {}, levelled});
      }
      QV_TRY(write_blocks(programs_.warmup, uniform("params", last), uniform("moves", start.moves),
                          uniform("field", start.field)));
      const Named<WGPUTextureView> warm_tex[] = {{"src", source.view.get()}, {"desired", warmup_table_->view.get()}};
      kernel(programs_.warmup, scratch_points_, Resources{warm_tex, {}, state});
      QV_TRY(programs_.warmup_finalize.write("params", last));
      kernel(programs_.warmup_finalize, scratch_lines_, Resources{{}, {}, line_slots});
    }
    double ticks = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
      ticks += plan[i].ticks;
      // A batch without ticks is skipped, except the first while the field moves: it then runs
      // with a time step of 0, so the points still go through the update.
      if (!(plan[i].ticks > 0 || (i == 0 && field_on))) continue;
      // The first batch keeps the block packed before the loop, with its warm-up mark and smaller
      // point count when the simulation is new.
      if (i > 0) last = pack(i, false);
      // Each batch has programs of its own, so writing the block of a later batch does not touch
      // that of an earlier one in the same frame. The plan must not be longer than this list.
      Batch& b = programs_.batches[i];
      QV_TRY(b.reset.write("params", last));
      kernel(b.reset, scratch_lines_, Resources{{}, {}, line_slots});
      QV_TRY(write_blocks(b.update, uniform("params", last), uniform("moves", start.moves),
                          uniform("field", start.field)));
      kernel(b.update, scratch_points_, Resources{src, {}, state});
      QV_TRY(b.finalize.write("params", last));
      kernel(b.finalize, scratch_lines_, Resources{{}, {}, line_slots});
      // All births of the frame share one upload; the base and count in the block tell each batch
      // which part is its own.
      if (plan[i].spawn_count > 0) {
        QV_TRY(b.spawn.write("params", last));
        kernel(b.spawn, scratch_one_, Resources{{}, {}, spawning});
      }
    }

    QV_TRY(programs_.plate.write("params", last));
    QV_TRY(write_blocks(programs_.dots, uniform("params", last), uniform("moves", start.moves),
                        uniform("field", start.field)));
    // Both groups are made before the pass opens and are held here until it has been encoded.
    const wgpu::BindGroup plate_group = programs_.plate.bind(Resources{src, {}, {}});
    const Named<WGPUBuffer> drawn[] = {{"points", s.points.get()}, {"lines", s.lines.get()}};
    const wgpu::BindGroup dot_group = programs_.dots.bind(Resources{src, {}, drawn});
    // Counts all slots, in use or free: 100 slots with 50 rows and a step of 4 give 100 x 13 =
    // 1300 dots, which are then grouped into instances of dots_per_instance.
    const uint32_t dots = dot_instances(to_u32(s.capacity * std::ceil(rows / settings.dot_step)));
    // One pass holds both draws, the plate first, so the dots land on top of it.
    frame.pass("qvstudio.fx.driftLines.dots", output.view.get(), false, [&](WGPURenderPassEncoder pass) {
      programs_.plate.encode(pass, plate_group.get(), 3, 1);
      programs_.dots.encode(pass, dot_group.get(), 6 * dots_per_instance, dots);
    });

    // Reached only when all passes were recorded; from here on the warm-up is never repeated for
    // this simulation.
    s.warmup_pending = false;
    s.ticks += ticks;
    s.last_time = time;
    return {};
  }

  Programs programs_;
  wgpu::Buffer bins_;
  std::optional<BufferLimits> limits_;
  std::optional<SimState> state_;
  std::optional<Target> scratch_points_, scratch_lines_, scratch_histogram_, scratch_one_;
  // What a warming point keeps of the drift speed by place and row; 1 x 1 when none fits.
  std::optional<Target> warmup_table_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<DriftLines>(gpu, std::nullopt); }

std::unique_ptr<Node> node_with_limits(Gpu& gpu, const BufferLimits& limits) {
  return std::make_unique<DriftLines>(gpu, limits);
}

}  // namespace qv::fx::drift_lines
