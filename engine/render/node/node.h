// The interface every effect implements. The engine never names an effect
// type: it creates each step's effect by id through the registry
// (render/node/registry.h), owns it through a std::unique_ptr<Node> for the
// life of the step, and on every frame hands it the step's resolved
// parameters through `apply_typed`, with a few optional exchanges around that
// call (glyph atlases, host pictures, a glow picture, simulation state).
//
// Operations in slot order. `id`, `keys` and `apply_typed` are every effect's
// own; `apply` is the same for every effect; every other operation has the
// default written beside it, which an effect may replace.
//
// An effect object is used by one thread at a time and is never copied.
// Operations that change it: apply, apply_typed, use_glyph_atlas,
// set_glyph_atlas, use_host_picture, use_host_buffer, reset, start_fresh,
// take_back. The others only answer questions and are const. Handed-over
// values (atlas, picture, buffer) become the effect's or die with the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/gpu/gpu.h"
#include "render/host/host.h"
#include "render/node/step_clock.h"
#include "render/params/params.h"
#include "render/webgpu/handle.h"

namespace qv {

// A glyph atlas with its parameters; defined by the shared glyph-atlas
// helpers. Handed over by rvalue reference so that this interface needs only
// the name: an effect that keeps the atlas moves from it, the default leaves
// it to die with the caller's value.
struct GlyphAtlas;

// What the last drawn frame laid out, for effects that report their mark grid
// (only "ascii"); nothing in the engine reads it.
struct Marks {
  double cell_width = 0;
  double cell_height = 0;
  uint32_t ramp_length = 0;
  friend bool operator==(const Marks&, const Marks&) = default;
};

class Node {
 public:
  virtual ~Node() = default;
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // 1. The registry id of the effect (static text).
  virtual std::string_view id() const = 0;

  // 2. Builds `Params` from `parameters` in the order of `keys` (an empty
  // list when the effect has none), calls `apply_typed` with it and returns
  // what that returned. The same for every effect, so not virtual.
  Result<void> apply(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                     const nlohmann::json& parameters, const StepClock& clock);

  // 3. The parameter key list (static texts), the order of the step's
  // `Params`; nothing for an effect that reads JSON parameters only.
  virtual std::optional<params::KeyList> keys() const = 0;

  // 4. Records the effect's frame: reads `source`, draws `output`.
  virtual Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                                   double time_s, const params::Params& params, const StepClock& clock) = 0;

  // 5. One glyph-atlas request (an object) or an array of them. Default: nothing.
  virtual std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const;
  // 6. Default: `atlas_request` of the same parameters; the size is ignored.
  virtual std::optional<nlohmann::json> atlas_request_sized(const nlohmann::json& parameters, Size size) const;
  // 7. Default: false.
  virtual bool atlas_sized() const;
  // 8. Takes an atlas drawn for a request. Default: drops it.
  virtual void use_glyph_atlas(GlyphAtlas&& atlas);
  // 9. Reads atlas bytes (the glyph-atlas byte format) and hands the atlas to
  // `use_glyph_atlas`; a refusal's text is returned unchanged and leaves the
  // effect as it was. Until the glyph-atlas helpers are in the build, the
  // default refuses every input with "atlas: no atlas reader in this build".
  virtual Result<void> set_glyph_atlas(Gpu& gpu, std::span<const std::byte> bytes);
  // 10. Default: nothing.
  virtual std::optional<Marks> marks() const;
  // 11. Whether the effect restores the display picture itself. Default: nothing.
  virtual std::optional<bool> returns() const;
  // 12. Default: false.
  virtual bool has_returns() const;
  // 13. A picture the look's glow reads instead of the output. Default: nothing.
  virtual std::optional<Target> look_glow_input() const;
  // 14. Default: false.
  virtual bool reads_context() const;
  // 15. The host-picture kinds the effect asks for (static texts). Default: none.
  virtual std::span<const std::string_view> host_kinds() const;
  // 16. One request per picture; the engine passes the frame size as both
  // sizes. Default: none.
  virtual std::vector<nlohmann::json> host_requests(const params::Get& params, Size output, Size frame) const;
  // 17. Takes the picture drawn for request `slot`. Default: drops it.
  virtual void use_host_picture(size_t slot, HostPicture picture);
  // 18. Takes a host buffer part for request `slot`. Default: drops it.
  virtual void use_host_buffer(size_t slot, wgpu::Buffer buffer);
  // 19. Default: false.
  virtual bool stateful() const;
  // 20. Drops carried state. Default: nothing to drop.
  virtual void reset();
  // 21. Drops carried state so the next frame starts as the first one.
  // Default: `reset`, so an effect that replaces only `reset` starts fresh too.
  virtual void start_fresh(Gpu& gpu);
  // 22. Restores state held from an earlier frame by recording copies into
  // `frame`; answers whether it did. Default: success, false.
  virtual Result<bool> take_back(Frame& frame);
  // 23. Default: false.
  virtual bool cold() const;
  // 24. Whether a render at `time_s` would start from a cold memory. Default: false.
  virtual bool cold_at(double time_s, const params::Get& params, bool keep_memory, bool repeat) const;
  // 25. Whether moving from `previous_s` to `time_s` starts the simulation over. Default: false.
  virtual bool starts_over(double time_s, double previous_s, bool keep_memory) const;
  // 26. Default: false.
  virtual bool reads_sound() const;
};

// The picture the host drew for request `slot` of `held`, or the failure
// naming `what`: "<what>: the host has not drawn it yet" when nothing came,
// "<what>: the host handed a buffer, not a picture" for a buffer.
Result<const HostPicture*> held_picture(const Held& held, size_t slot, std::string_view what);

}  // namespace qv
