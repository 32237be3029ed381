// Block definitions that count themselves, so that each header can prove at
// compile time that its list of blocks names every block it defines:
//
//   QV_BLOCKS_BEGIN(print);
//   QV_BLOCK(EdgeParams, "EdgeParams", 112, QV_EDGE_PARAMS);
//   inline constexpr BlockInfo print_blocks[] = {info<EdgeParams>()};
//   QV_BLOCKS_END(print, print_blocks);
//
// A header's blocks sit between its BEGIN and END with nothing else that
// expands __COUNTER__ in between.
#pragma once

#include <iterator>

#include "render/uniform/block.h"

#define QV_BLOCK(Name, wgsl_name, size_bytes, MEMBERS)     \
  QV_STRUCT_BLOCK(Name, wgsl_name, size_bytes, MEMBERS); \
  static_assert(__COUNTER__ >= 0)

#define QV_BARE(Name, type)   \
  QV_BARE_BLOCK(Name, type); \
  static_assert(__COUNTER__ >= 0)

// Namespace-scope constexpr has internal linkage, so each translation unit
// keeps its own starting count.
#define QV_BLOCKS_BEGIN(tag) constexpr int qv_##tag##_blocks_first_ = __COUNTER__

#define QV_BLOCKS_END(tag, list)                                                         \
  static_assert(__COUNTER__ - qv_##tag##_blocks_first_ - 1 == static_cast<int>(std::size(list)), \
                "every block defined in this header must be in " #list)
