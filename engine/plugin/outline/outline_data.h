// The embedded outline sets: raw-DEFLATE typeface JSON documents, one per
// slug, in row order (generated at build time).
#pragma once

#include <cstddef>

#include "plugin/fonts/blob.h"

namespace qv::outlines {

extern const Blob outline_files[];
extern const std::size_t outline_files_count;

}  // namespace qv::outlines
