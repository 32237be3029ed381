// Slot documents through the exported interface, each followed by a small
// render. Without a GPU only the reading of the document is exercised.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "base/temp_folders.h"
#include "plugin/engine/quorvel_engine.h"
#include "plugin/slot/slot.h"

namespace {

QvEngine* engine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine keeps its state files under HOME; keep them out of the user's.
  const auto home = qv::test::fresh_temp_folder("slot_fuzz");
  ::setenv("HOME", home.c_str(), 1);
  engine = qv_engine_new();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto value = qv::read_json(text);
  if (value.ok() && value->is_object() && value->contains("doc")) (void)qv::doc_from((*value)["doc"]);
  if (!engine) return 0;
  if (qv_engine_set(engine, text.c_str()) != 0) return 0;
  constexpr uint32_t side = 8;
  std::vector<uint8_t> in(side * side * 4), out(in.size());
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37);
  (void)qv_engine_render_rgba8(engine, in.data(), out.data(), side, side, 0);
  return 0;
}
