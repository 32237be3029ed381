// The effect registry: one static table of the 66 effect ids, sorted by the
// bytes of the id, each with its effect's constructor (`fx::<module>::node`).
// An effect that is not in the build yet has no constructor and counts as
// absent. The table is immutable data; any thread may read it.
//
// The lookup (`node_in`) is part of the node library; the product table and
// `registry`/`node` sit above the effects, in render/fx/registry.cpp (library
// qv_registry), so that this folder names no effect.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv {

// Builds a new effect object with its programs at rest on the context. GPU
// errors are caught by the error scopes the caller opens; a defect of the
// effect's compiled-in data is a fault.
using NodeConstructor = std::unique_ptr<Node> (*)(Gpu& gpu);

struct RegistryEntry {
  std::string_view id;
  NodeConstructor make = nullptr;  // null: the effect is not built
};

// The product table, in table order (defined in qv_registry).
std::span<const RegistryEntry> registry();

// Walks `table` from first to last and builds the effect of the first entry
// whose id equals `id` byte for byte; nothing when no entry matches or the
// match has no constructor. The walk is linear even though the table is
// sorted. Tests pass tables of their own.
std::unique_ptr<Node> node_in(std::span<const RegistryEntry> table, Gpu& gpu, std::string_view id);

// `node_in` over the product table: a new effect for `id`, or nothing
// (defined in qv_registry).
std::unique_ptr<Node> node(Gpu& gpu, std::string_view id);

}  // namespace qv
