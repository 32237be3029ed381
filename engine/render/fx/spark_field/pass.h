// The spark field's programs by name: each a full-screen fragment program
// with one colour target, built on first use and kept, labelled
// "qvstudio.sparkField.<name>". Owned by the node; one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"

namespace qv::fx::spark_field {

class Programs {
 public:
  // The program `name`; a name outside the table is a fault.
  Effect& effect(Gpu& gpu, std::string_view name);

 private:
  std::unordered_map<std::string, Effect> built_;
};

class Targets {
 public:
  // The work target `name`, kept while its size and format stay.
  const Target& ensure(Gpu& gpu, std::string_view name, Size size, WGPUTextureFormat format);

 private:
  std::unordered_map<std::string, Target> made_;
};

}  // namespace qv::fx::spark_field
