// The picture service's inputs: a request text (host pictures and glyph
// atlases drawn from it, small atlases only, to keep each run short) and the
// picture and atlas messages read back by the engine.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/json_read.h"
#include "plugin/pictures/atlas.h"
#include "plugin/pictures/pictures.h"
#include "render/host/host.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"

namespace {

constexpr uint64_t kDrawnAtlasPixels = 64 * 64;

void request(std::string_view text) {
  auto value = qv::read_json(text);
  if (!value.ok()) return;
  (void)qv::pictures::cache_key("atlas", *value);
  (void)qv::pictures::host(*value);
  auto atlas = qv::pictures::AtlasRequest::from_json(*value);
  auto size = qv::pictures::atlas_size(atlas);
  if (size.ok() && uint64_t{size->width} * size->height <= kDrawnAtlasPixels) (void)qv::pictures::atlas(*value);
}

void message(std::string_view bytes) {
  if (auto part = qv::pictures::split_part(bytes); part.ok()) {
    (void)qv::host::byte_len(part->head);
    (void)qv::host::shape(part->head);
  }
  (void)qv::host::is_buffer_part(std::as_bytes(std::span(bytes.data(), bytes.size())));
  (void)qv::split_atlas_bytes(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  request(text);
  message(text);
  return 0;
}
