// A block of one variant of a WGSL struct filled from a block of another
// variant of it (a program's smaller copy of a shared parameter struct).
#pragma once

#include <iterator>

#include "render/uniform/block.h"

#define QV_MEMBER_TAKE_(name, type, offset) qv_block.name = qv_from.name;
#define QV_MEMBER_COUNT_(name, type, offset) +1

// Block `To`, whose member table is MEMBERS, with every member read by name
// from `from`. The table must be `To`'s whole table.
#define QV_MEMBERS_OF(To, MEMBERS, from)                                                   \
  [](const auto& qv_from) {                                                               \
    static_assert(std::size(To::qv_members) == 0 MEMBERS(QV_MEMBER_COUNT_), "MEMBERS is To's table"); \
    To qv_block;                                                                          \
    MEMBERS(QV_MEMBER_TAKE_)                                                              \
    return qv_block;                                                                      \
  }(from)
