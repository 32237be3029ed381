// Blocks of the light play effect, and the layouts of its two storage
// buffers (the rig and the atomic counters). The bloom chain's DownParams
// and UpParams are in spark_field.h. Every lane is f32.
#pragma once

#include <cstdint>
#include <string_view>

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

QV_BLOCKS_BEGIN(light_play);

#define QV_RIG_PARAMS(M) M(grid, vec4f, 0) M(step, vec4f, 16) M(whites, vec4f, 32) M(room, vec4f, 48)
QV_BLOCK(RigParams, "RigParams", 64, QV_RIG_PARAMS);

#define QV_LP_NOW(M) M(rankA, vec4f, 0) M(rankB, vec4f, 16) M(airA, vec4f, 32) M(airB, vec4f, 48)
QV_BLOCK(Now, "Now", 64, QV_LP_NOW);

#define QV_LP_LIGHT_NOW(M) M(look, vec4f, 0) M(air, vec4f, 16) M(ownA, vec4f, 32) M(ownB, vec4f, 48)
QV_BLOCK(LightNow, "LightNow", 64, QV_LP_LIGHT_NOW);

// `block` selects the light block: channel c is the light in slot 4 * block + c.
#define QV_LP_WHICH(M) M(block, f32, 0) M(a, f32, 4) M(b, f32, 8) M(c, f32, 12)
QV_BLOCK(Which, "Which", 16, QV_LP_WHICH);

#define QV_LP_WHICH_LIGHT_FIELDS(M) M(block, f32, 0) M(kind, f32, 4) M(a, f32, 8) M(b, f32, 12)
QV_BLOCK(WhichLightFields, "Which", 16, QV_LP_WHICH_LIGHT_FIELDS);

#define QV_LP_BLUR(M) M(axis, vec2f, 0) M(sigma, f32, 8) M(block, f32, 12)
QV_BLOCK(Blur, "Blur", 16, QV_LP_BLUR);

#define QV_LP_BLUR_LIGHT_SCORE(M) M(axis, vec2f, 0) M(sigma, f32, 8) M(spare, f32, 12)
QV_BLOCK(BlurLightScore, "Blur", 16, QV_LP_BLUR_LIGHT_SCORE);

#define QV_LP_MARCH(M) M(block, f32, 0) M(length_, f32, 4) M(falloff, f32, 8) M(last, f32, 12)
QV_BLOCK(March, "March", 16, QV_LP_MARCH);

#define QV_LP_CUT(M) M(block, f32, 0) M(length_, f32, 4) M(a, f32, 8) M(b, f32, 12)
QV_BLOCK(Cut, "Cut", 16, QV_LP_CUT);

#define QV_LP_DARK(M) M(low, f32, 0) M(high, f32, 4) M(a, f32, 8) M(b, f32, 12)
QV_BLOCK(Dark, "Dark", 16, QV_LP_DARK);

#define QV_LP_AIR(M) M(shape, vec4f, 0) M(wind, vec4f, 16)
QV_BLOCK(Air, "Air", 32, QV_LP_AIR);

#define QV_LP_FINAL(M) M(look, vec4f, 0) M(shape, vec4f, 16) M(colour, vec4f, 32)
QV_BLOCK(Final, "Final", 48, QV_LP_FINAL);

#define QV_LP_ADD(M) M(amount, vec4f, 0) M(gains, vec4f, 16)
QV_BLOCK(Add, "Add", 32, QV_LP_ADD);

inline constexpr BlockInfo light_play_blocks[] = {
    info<RigParams>(), info<Now>(),   info<LightNow>(), info<Which>(), info<WhichLightFields>(),
    info<Blur>(),      info<BlurLightScore>(), info<March>(), info<Cut>(), info<Dark>(),
    info<Air>(),       info<Final>(), info<Add>(),
};
QV_BLOCKS_END(light_play, light_play_blocks);

// ---- the rig buffer --------------------------------------------------------
// One storage buffer per effect, WGSL struct `Rig`: a head, then six `Slot`
// records, one per light. Written by the rig kernels; the CPU only clears it
// (640 zero bytes when the effect starts fresh).

inline constexpr std::string_view rig_buffer_label = "qvstudio.lightPlay.rig";
inline constexpr uint64_t rig_buffer_size = 640;

// struct Slot (80 bytes).
#define QV_RIG_SLOT(M)                                                                                    \
  M(pos, vec2f, 0) M(level, f32, 8) M(on, f32, 12) M(size, f32, 16) M(rank, f32, 20) M(fresh, f32, 24)            \
      M(top, f32, 28) M(tint, vec4f, 32) M(reach, f32, 48) M(gain, f32, 52) M(nearMax, f32, 56)                  \
          M(farMax, f32, 60) M(raysMax, f32, 64) M(air, f32, 68) M(_b, f32, 72) M(_c, f32, 76)
inline constexpr Member rig_slot_members[] = {QV_RIG_SLOT(QV_BLOCK_DESC_)};
inline constexpr uint32_t rig_slot_size = 80;

// struct Rig: these members, then `slots` array<Slot, 6> @160.
#define QV_RIG_HEAD(M)                                                                                    \
  M(white, f32, 0) M(key, f32, 4) M(share, f32, 8) M(reset, f32, 12) M(picks, f32, 16) M(first, f32, 20)          \
      M(done, f32, 24) M(fieldMix, f32, 28) M(gelA, vec4f, 32) M(gelB, vec4f, 48) M(peaks, vec4f_array<6>, 64)
inline constexpr Member rig_head_members[] = {QV_RIG_HEAD(QV_BLOCK_DESC_)};
inline constexpr std::string_view rig_slots_name = "slots";
inline constexpr uint32_t rig_slots_offset = 160;
inline constexpr uint32_t rig_slot_count = 6;

constexpr uint32_t members_end(std::span<const Member> members) {
  uint32_t end = 0;
  for (const Member& m : members)
    if (m.offset + m.type->size > end) end = m.offset + m.type->size;
  return end;
}
static_assert(members_end(rig_slot_members) == rig_slot_size, "Slot ends with its last member");
static_assert(members_end(rig_head_members) == rig_slots_offset, "the slots follow the head without a gap");
static_assert(rig_slots_offset + rig_slot_count * rig_slot_size == rig_buffer_size, "the rig is 640 bytes");

// ---- the counter buffer ----------------------------------------------------
// One storage buffer per effect of 598 atomic u32 words, used only by the rig
// kernels; `cs_clear` zeroes every word at the start of each read, so the
// buffer's size fixes the count. The CPU only clears it.

inline constexpr std::string_view counter_buffer_label = "qvstudio.lightPlay.counters";

// A run of words: `count` words from word `first`.
struct CounterWords {
  std::string_view name;
  uint32_t first;
  uint32_t count;
};

// Per-light runs hold one word per light, in slot order.
#define QV_LIGHT_PLAY_COUNTERS(W)                                                                         \
  W(histogram, 0, 512)   /* small-grid whiteness, bin min(511, floor(v * 512)) */                               \
  W(best, 512, 1)        /* best candidate: score * 65535 << 16 | 65535 - grid index */                         \
  W(change, 513, 1)      /* sum of absolute differences since the last read * 4096 */                           \
  W(unused, 514, 6)                                                                                               \
  W(area, 520, 6)                                                                                                 \
  W(red, 526, 6)                                                                                                  \
  W(green, 532, 6)                                                                                                \
  W(blue, 538, 6)                                                                                                 \
  W(near_peaks, 544, 6)  /* value * 65535 */                                                                    \
  W(far_peaks, 550, 6)   /* value * 65535 */                                                                    \
  W(ray_peaks, 556, 6)   /* min(value, 8) * 8191 */                                                             \
  W(hue_histogram, 562, 36) /* 36 bins of 10 degrees */

namespace counters {
#define QV_COUNTER_CONST_(name, first, count) inline constexpr CounterWords name{#name, first, count};
QV_LIGHT_PLAY_COUNTERS(QV_COUNTER_CONST_)
#undef QV_COUNTER_CONST_
}  // namespace counters

#define QV_COUNTER_ROW_(name, first, count) counters::name,
inline constexpr CounterWords counter_words[] = {QV_LIGHT_PLAY_COUNTERS(QV_COUNTER_ROW_)};
#undef QV_COUNTER_ROW_

inline constexpr uint32_t counter_word_count = 598;
inline constexpr uint64_t counter_buffer_size = 2392;

// The runs cover the words in order, each exactly once.
constexpr bool counter_words_tile() {
  uint32_t next = 0;
  for (const CounterWords& w : counter_words) {
    if (w.first != next || w.count == 0) return false;
    next = w.first + w.count;
  }
  return next == counter_word_count;
}
static_assert(counter_words_tile(), "the counter runs tile the buffer's words");
static_assert(counter_buffer_size == 4 * counter_word_count, "the counter buffer is 598 words");

}  // namespace qv::blocks
