// Preview antialiasing for effects that draw hard-edged geometry: below a
// pixel scale of 1 the geometry is drawn with 4x multisampling, resolved
// into a single-sampled picture and copied into the effect's target; at
// full scale it is drawn single-sampled straight into the target.
//
// Per frame: `target` (learn the sample count), build or fetch the geometry
// programs for that count (`Program::build`), `pass` with the draws,
// `resolve`. A program built for 4 samples draws only inside an active
// pass, one for 1 sample only inside an inactive one.
//
// Owned by one effect instance; one thread at a time. Defects of call order
// and of a program's tables are faults.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"

namespace qv::shared {

// What a Program's pipelines are built from besides the text.
struct ProgramParts {
  std::string label;
  std::vector<ColorTarget> targets;
  std::optional<std::string> vertex_entry;    // else the layout's vertex entry, else the full-screen one
  std::optional<std::string> fragment_entry;  // else the layout's first fragment entry
};

// A render program like Effect whose pipelines are built for a sample count
// and which may bring its own vertex stage.
class Program {
 public:
  // Faults: a binding outside group 0 ("<label>: only group 0 is ported"), a
  // kind outside uniform, storage, read-only-storage, sampler and texture:*
  // ("<label>: binding <name> of kind <kind> is not ported"), no fragment
  // entry ("a fragment entry"). `filterable` names the textures sampled with
  // filtering; the others are bound unfilterable.
  static Program build(const Gpu& gpu, std::string_view wgsl, std::string_view layout_json, ProgramParts parts,
                       uint32_t samples, const std::vector<std::string>& filterable);

  template <class X>
  Result<void> write(std::string_view name, const X& value) {
    return effect_.write(name, value);
  }
  // One pass over `view` drawing the program once (3 vertices).
  void draw_into(Frame& frame, WGPUTextureView view, bool load, const Resources& resources) {
    effect_.draw_into(frame, view, load, resources);
  }
  wgpu::BindGroup bind(const Resources& resources) { return effect_.bind(resources); }
  void encode(WGPURenderPassEncoder pass, WGPUBindGroup group, uint32_t vertices, uint32_t instances) {
    effect_.encode(pass, group, vertices, instances);
  }
  uint32_t samples() const { return samples_; }
  Effect& effect() { return effect_; }

 private:
  Program(Effect effect, uint32_t samples) : effect_(std::move(effect)), samples_(samples) {}
  Effect effect_;
  uint32_t samples_ = 1;
};

class PreviewAntialias {
 public:
  static constexpr uint32_t multisample_count = 4;

  // The sample count the geometry programs must use: 4 below a pixel scale
  // of 1 (targets of the picture's size and format made or remade as
  // needed), else 1 (targets released; NaN counts as full scale).
  uint32_t target(Gpu& gpu, const Target& picture, double pixel_scale);

  // One render pass whose attachment is the multisample texture (cleared,
  // resolved into the resolve target, samples discarded) when active, else
  // the picture itself (cleared and stored).
  void pass(Frame& frame, const Target& picture, std::string_view label, const Frame::RenderRecord& body);

  // Active: copies the resolve target into the picture. Inactive: nothing.
  void resolve(Gpu& gpu, Frame& frame, const Target& picture);

  bool active() const { return active_; }
  const std::optional<Target>& resolved() const { return resolve_; }

 private:
  bool active_ = false;
  wgpu::Texture msaa_;
  wgpu::TextureView msaa_view_;
  Size msaa_size_;
  std::optional<Target> resolve_;
  std::optional<Effect> copy_;
};

}  // namespace qv::shared
