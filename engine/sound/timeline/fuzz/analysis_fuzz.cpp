// Analysis documents as the song job reads them from a file: the document
// text, then the timeline built from it and sampled across its length.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sound/document/document.h"
#include "sound/timeline/timeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = qvsound::read_document_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc.ok()) return 0;
  auto timeline = qvsound::Timeline::from_json(*doc);
  if (!timeline.ok()) return 0;
  for (double t : {-1.0, 0.0, 0.5, timeline->duration, timeline->source_start + 0.01}) (void)timeline->sample(t, 1.0);
  return 0;
}
