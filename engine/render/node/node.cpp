/*
 * Builds typed parameters from JSON for `apply_typed`, and gives the answers of an effect that
 * leaves the optional operations alone. Three defaults go through another virtual operation, so
 * replacing the target changes both: `atlas_request_sized` asks `atlas_request`, `set_glyph_atlas`
 * ends in `use_glyph_atlas`, and `start_fresh` calls `reset`.
 */
#include "render/node/node.h"

#include "render/shared/glyph_atlas/glyph_atlas.h"

#include <string>
#include <utility>
#include <variant>

namespace qv {

Result<void> Node::apply(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                         const nlohmann::json& parameters, const StepClock& clock) {
  // `typed` ends with this call, so an effect that needs a value later must copy it out during
  // `apply_typed`.
  const params::Params typed = params::Params::from_json(keys().value_or(params::KeyList{}), parameters);
  return apply_typed(gpu, frame, source, output, time_s, typed, clock);
}

std::optional<nlohmann::json> Node::atlas_request(const nlohmann::json&) const { return std::nullopt; }

std::optional<nlohmann::json> Node::atlas_request_sized(const nlohmann::json& parameters, Size) const {
  return atlas_request(parameters);
}

bool Node::atlas_sized() const { return false; }

// Nothing is moved out of the reference, so the atlas stays with the caller; one from
// `set_glyph_atlas` dies with its local result.
void Node::use_glyph_atlas(GlyphAtlas&&) {}

Result<void> Node::set_glyph_atlas(Gpu& gpu, std::span<const std::byte> bytes) {
  auto atlas = GlyphAtlas::from_bytes(gpu, bytes);
  // Returning before the hand-over keeps an atlas the effect already holds.
  if (!atlas.ok()) return atlas.error();
  use_glyph_atlas(std::move(*atlas));
  return {};
}

std::optional<Marks> Node::marks() const { return std::nullopt; }

std::optional<bool> Node::returns() const { return std::nullopt; }

bool Node::has_returns() const { return false; }

std::optional<Target> Node::look_glow_input() const { return std::nullopt; }

bool Node::reads_context() const { return false; }

std::span<const std::string_view> Node::host_kinds() const { return {}; }

std::vector<nlohmann::json> Node::host_requests(const params::Get&, Size, Size) const { return {}; }

void Node::use_host_picture(size_t, HostPicture) {}

void Node::use_host_buffer(size_t, wgpu::Buffer) {}

bool Node::stateful() const { return false; }

void Node::reset() {}

void Node::start_fresh(Gpu&) { reset(); }

Result<bool> Node::take_back(Frame&) { return false; }

bool Node::cold() const { return false; }

bool Node::cold_at(double, const params::Get&, bool, bool) const { return false; }

bool Node::starts_over(double, double, bool) const { return false; }

bool Node::reads_sound() const { return false; }

Result<const HostPicture*> held_picture(const Held& held, size_t slot, std::string_view what) {
  // The range check must come first, as it guards the indexing. Slot 2 of a one-item list and an
  // empty slot 0 give the same failure.
  if (slot >= held.items.size() || !held.items[slot])
    return make_error(ErrorKind::invalid, std::string(what) + ": the host has not drawn it yet");
  // The pointer looks into `held`, so it is good only while that slot keeps its value.
  const HostPicture* picture = std::get_if<HostPicture>(&*held.items[slot]);
  if (!picture) return make_error(ErrorKind::invalid, std::string(what) + ": the host handed a buffer, not a picture");
  return picture;
}

}  // namespace qv
