// The compiled-in bundles an effect builds its programs from, as its
// generated `shaders::<module>::find` answers them.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/shaderc/shader_source.h"

namespace qv {

// An edit of a program's text before it is built (tests change a line of a
// compiled-in program through it); empty: the text as compiled in.
using ProgramEdit = std::function<std::string(std::string_view)>;

// `text` through `edit`, or as it is when there is none.
inline std::string edited(std::string_view text, const ProgramEdit& edit) {
  return edit ? edit(text) : std::string(text);
}

// The bundle `found` of `path`. Bundles are compiled in, so a missing one is
// a fault of `owner` (the effect or module), raised at the caller's place.
inline const ShaderSource& compiled_in(const ShaderSource* found, std::string_view owner, std::string_view path,
                                       const std::source_location& where = std::source_location::current()) {
  if (!found) fault(std::string(owner) + ": no compiled-in program " + std::string(path), where);
  return *found;
}

// The compiled-in bundles of one effect or module by path: `find` is its
// generated `shaders::<module>::find`, `owner` names it in the fault a
// missing bundle raises at the caller's place.
struct CompiledBundles {
  const ShaderSource* (*find)(std::string_view path);
  std::string_view owner;

  const ShaderSource& operator()(std::string_view path,
                                 const std::source_location& where = std::source_location::current()) const {
    return compiled_in(find(path), owner, path, where);
  }
};

// The program `label` of that bundle, as `Effect::create` builds it.
inline Effect compiled_program(Gpu& gpu, const ShaderSource* found, std::string_view owner, std::string_view path,
                               std::string_view label,
                               const std::source_location& where = std::source_location::current()) {
  const ShaderSource& s = compiled_in(found, owner, path, where);
  return Effect::create(gpu, s.wgsl, s.layout, std::string(label));
}

// The program `label` drawing the fragment entry `entry` of `s` into
// `targets` targets of `format`: all channels, no blending, no depth, one
// sample, the first vertex entry of `s` (the fullscreen one when it has
// none), and variants without the moves or field code for frames where they
// are idle; the bindings named in `unfilterable` are typed by sampled_type.
inline Effect entry_program(Gpu& gpu, const ShaderSource& s, std::string label, std::string entry,
                            WGPUTextureFormat format, const std::vector<std::string>& unfilterable = {},
                            size_t targets = 1) {
  EffectDesc desc;
  desc.targets.assign(targets, ColorTarget{format, std::nullopt, WGPUColorWriteMask_All});
  desc.label = std::move(label);
  desc.fragment_entry = std::move(entry);
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, unfilterable, false);
}

// The program held in `slot`, built by `build()` when a frame first asks
// for it.
template <class Build>
Effect& built_once(std::optional<Effect>& slot, Build&& build) {
  if (!slot) slot = build();
  return *slot;
}

}  // namespace qv
