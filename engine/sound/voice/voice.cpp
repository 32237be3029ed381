/*
 * Converts a voice record to and from two forms, JSON and a compact kept text, and computes the
 * share of voiced levels. The readers return an error instead of a partly filled record, and the
 * text writer and reader depend on the same order of pieces. In the text, ';' separates the outer
 * pieces and ',' the fields inside the bass and drums pieces. Numbers go through record_number for
 * JSON, which turns NaN and infinity into null, and through kept_number_text for the text, which
 * keeps them.
 */
#include "sound/voice/voice.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "base/decimal_text.h"
#include "sound/voice/json_fields.h"

namespace qvsound {

namespace {

using nlohmann::json;
using voice_detail::json_double;
using voice_detail::member;

qv::Error record_error(std::string message) { return qv::make_error(qv::ErrorKind::invalid, std::move(message)); }

// The levels of a record or a stem; `what` names it in messages. A level
// that is not a number (a NaN or an infinity is written null) is refused:
// read as 0 it would be a silent wrong voice share.
qv::Result<std::vector<double>> read_levels(const json& list, const char* what) {
  std::vector<double> levels;
  levels.reserve(list.size());
  for (const json& v : list) {
    // Levels are placed by index, dt apart, so skipping a bad one would shift those after it; the
    // whole list is refused. levels.size() is the index of the bad level, since each earlier one
    // was pushed.
    if (!v.is_number() || !std::isfinite(json_double(v))) {
      return record_error(std::string(what) + " has a level that is not a number (at " +
                          std::to_string(levels.size()) + ")");
    }
    levels.push_back(json_double(v));
  }
  return levels;
}

json levels_json(const std::vector<double>& levels) {
  json list = json::array();
  for (double v : levels) list.push_back(record_number(v));
  return list;
}

// "dt", "full", "leak" of a record or a stem; `what` names it in messages.
qv::Result<std::array<double, 3>> read_scales(const json& value, const char* what) {
  // The result is in the order dt, full, leak. Callers pick the values by index, so the order of
  // the keys must not change.
  std::array<double, 3> out{};
  const char* keys[3] = {"dt", "full", "leak"};
  for (int i = 0; i < 3; ++i) {
    const json* v = member(value, keys[i]);
    if (v == nullptr || !v->is_number()) return record_error(std::string(what) + " has no " + keys[i]);
    out[static_cast<std::size_t>(i)] = json_double(*v);
  }
  return out;
}

json hits_json(const std::vector<DrumHit>& hits) {
  json list = json::array();
  for (const DrumHit& h : hits) list.push_back(json{{"strength", record_number(h.strength)}, {"time", record_number(h.time)}});
  return list;
}

// ---- The kept text's number reader: no white space, no empty text ----

std::optional<double> read_kept_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    // The sign is taken off first, so "-inf" reaches the word tests below as "inf" and is negated
    // at the end.
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double v = 0.0;
  if (qv::equals_ignoring_case(s, "inf") || qv::equals_ignoring_case(s, "infinity")) {
    v = std::numeric_limits<double>::infinity();
  } else if (qv::equals_ignoring_case(s, "nan")) {
    v = std::numeric_limits<double>::quiet_NaN();
  } else if (qv::is_decimal_literal(s)) {
    auto read = qv::read_decimal_literal(s);
    if (!read) return std::nullopt;
    v = *read;
  } else {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// Digits with an optional leading '+', within 64 bits.
std::optional<std::uint64_t> read_count(std::string_view s) {
  // std::from_chars does not accept a leading '+', so it is removed here. "+12" gives 12, while
  // "+" and "-1" fail the digit test.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !qv::is_ascii_digit(s.front())) return std::nullopt;
  std::uint64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used, so "12x" is refused, and so is a number too large for 64 bits.
  if (res.ec != std::errc{} || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits on `sep`; the last of at most `limit` parts takes the rest.
std::vector<std::string_view> split(std::string_view s, char sep, std::size_t limit) {
  std::vector<std::string_view> parts;
  // Adding to size() instead of subtracting from `limit` avoids wrapping when `limit` is 0. With
  // limit 4, "1,A,2,B,C" gives "1", "A", "2" and "B,C".
  while (parts.size() + 1 < limit) {
    std::size_t at = s.find(sep);
    if (at == std::string_view::npos) break;
    parts.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  // The rest is pushed even when empty, so there is at least one part, and "a," gives "a" and an
  // empty part. The views point into the caller's text, which must outlive them.
  parts.push_back(s);
  return parts;
}

// Messages of one envelope's text: the voice's or the bass's.
struct EnvelopeWords {
  const char* cut_short;
  const char* bad_length;
  const char* no_levels;
};

constexpr EnvelopeWords voice_words{"a kept voice cut short", "a kept voice with a bad length",
                                    "a kept voice with no levels"};
constexpr EnvelopeWords bass_words{"a kept bass cut short", "a kept bass with a bad length",
                                   "a kept bass with no levels"};

// Reads dt, full, leak, count and levels from `parts` starting at `at`.
qv::Result<StemEnvelope> read_envelope(const std::vector<std::string_view>& parts, std::size_t at,
                                       const EnvelopeWords& words) {
  // The pieces from `at` on are dt, full, leak and the count, followed by the encoded levels, in
  // the order append_envelope writes them.
  std::array<double, 4> numbers{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (at + i >= parts.size()) return record_error(words.cut_short);
    std::optional<double> v = read_kept_number(parts[at + i]);
    if (!v) return record_error(words.cut_short);
    numbers[i] = *v;
  }
  double count = numbers[3];
  // Converting NaN, infinity or -1 to an unsigned integer is undefined in C++, so they must be
  // stopped before the cast below. A fraction is cut off there: 2.5 counts as 2.
  if (!std::isfinite(count) || count < 0.0) return record_error(words.bad_length);
  if (at + 4 >= parts.size()) return record_error(words.no_levels);
  // Counts at or above 2^64 cannot be met by any text.
  std::uint64_t n = count >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                                                    : static_cast<std::uint64_t>(count);
  auto levels = decode_rms_b64(parts[at + 4], n);
  if (!levels.ok()) return levels.error();
  return StemEnvelope{std::move(*levels), numbers[0], numbers[1], numbers[2]};
}

void append_envelope(std::string& out, const std::vector<double>& rms, double dt, double full, double leak,
                     char sep) {
  // read_envelope expects this order. The caller picks the separator, ';' for the voice and ','
  // for the bass, so the bass stays one piece when the text is split at ';'.
  for (double v : {dt, full, leak}) {
    out += kept_number_text(v);
    out.push_back(sep);
  }
  out += std::to_string(rms.size());
  out.push_back(sep);
  out += encode_rms_b64(rms);
}

}  // namespace

json record_number(double value) {
  // JSON has no NaN or infinity, so they become null, which read_levels later refuses.
  if (!std::isfinite(value)) return nullptr;
  // Whole numbers below 2^53 in size are written as integers, so 1.0 appears as 1 and -0 as 0. In
  // this range the conversion to int64 is exact; larger values stay doubles.
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

std::string kept_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Shortest fixed digits of f64 need at most 17 significant digits plus
  // 308 leading zeros or 308 integer digits.
  char buf[400];
  // Without a precision, std::to_chars gives the shortest digits that read back as the same
  // double, and the fixed format rules out an exponent: 0.01 gives "0.01" and 1.0 gives "1".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

json StemEnvelope::to_json() const {
  return json{{"dt", record_number(dt)}, {"full", record_number(full)}, {"leak", record_number(leak)},
              {"rms", levels_json(rms)}};
}

qv::Result<StemEnvelope> StemEnvelope::from_json(const json& value) {
  const json* rms = member(value, "rms");
  if (rms == nullptr || !rms->is_array()) return record_error("the stem has no levels");
  StemEnvelope stem;
  auto levels = read_levels(*rms, "the stem");
  if (!levels.ok()) return levels.error();
  stem.rms = std::move(*levels);
  auto scales = read_scales(value, "the stem");
  if (!scales.ok()) return scales.error();
  stem.dt = (*scales)[0];
  stem.full = (*scales)[1];
  stem.leak = (*scales)[2];
  return stem;
}

json DrumHits::to_json() const { return json{{"kick", hits_json(kick)}, {"snare", hits_json(snare)}}; }

qv::Result<DrumHits> DrumHits::from_json(const json& value) {
  DrumHits hits;
  // Both lists must be present, though either may be empty.
  for (const char* key : {"kick", "snare"}) {
    const json* list = member(value, key);
    if (list == nullptr || !list->is_array()) return record_error(std::string("drums has no ") + key);
    std::vector<DrumHit>& out = std::string_view(key) == "kick" ? hits.kick : hits.snare;
    for (const json& h : *list) {
      const json* t = member(h, "time");
      const json* s = member(h, "strength");
      // Unlike a bad level, a bad hit is skipped alone, because each hit carries its own time. The
      // hits after it move up one place, which also changes the number in the "sep-kick-<n>" ids
      // made from them.
      if (t == nullptr || s == nullptr || !t->is_number() || !s->is_number()) continue;
      DrumHit hit{json_double(*t), json_double(*s)};
      if (std::isfinite(hit.time) && std::isfinite(hit.strength)) out.push_back(hit);
    }
  }
  return hits;
}

json Voice::to_json() const {
  json out{{"dt", record_number(dt)}, {"full", record_number(full)}, {"leak", record_number(leak)},
           {"rms", levels_json(rms)}};
  // An absent stem gets no key at all; from_json reads a missing key and a null alike as absent.
  if (bass) out["bass"] = bass->to_json();
  if (drums) out["drums"] = drums->to_json();
  return out;
}

qv::Result<Voice> Voice::from_json(const json& value) {
  const json* rms = member(value, "rms");
  if (rms == nullptr || !rms->is_array()) return record_error("the voice has no levels");
  Voice voice;
  auto levels = read_levels(*rms, "the voice");
  if (!levels.ok()) return levels.error();
  voice.rms = std::move(*levels);
  // A missing or null bass is accepted, but one that is present and malformed refuses the whole
  // record. The drums below follow the same rule.
  if (const json* b = member(value, "bass"); b != nullptr && !b->is_null()) {
    auto stem = StemEnvelope::from_json(*b);
    if (!stem.ok()) return stem.error();
    voice.bass = std::move(*stem);
  }
  if (const json* d = member(value, "drums"); d != nullptr && !d->is_null()) {
    auto hits = DrumHits::from_json(*d);
    if (!hits.ok()) return hits.error();
    voice.drums = std::move(*hits);
  }
  // Read last, so an error in the levels, bass or drums is reported before a missing dt, full or
  // leak.
  auto scales = read_scales(value, "the voice");
  if (!scales.ok()) return scales.error();
  voice.dt = (*scales)[0];
  voice.full = (*scales)[1];
  voice.leak = (*scales)[2];
  return voice;
}

std::string Voice::to_text() const {
  // The v1 form has six pieces: the tag, dt, full, leak, the count and the levels. v2 adds one
  // piece for the bass and one for the drums, eight in all.
  const bool v2 = bass.has_value() || drums.has_value();
  std::string out = v2 ? "v2;" : "v1;";
  append_envelope(out, rms, dt, full, leak, ';');
  if (!v2) return out;
  out.push_back(';');
  if (bass) append_envelope(out, bass->rms, bass->dt, bass->full, bass->leak, ',');
  // Written even without a bass, so that the drums stay at index 7. An empty piece means absent;
  // drums without hits still write their counts and commas, so they are not mistaken for absent
  // ones.
  out.push_back(';');
  if (drums) {
    out += std::to_string(drums->kick.size());
    out.push_back(',');
    out += encode_hits_b64(drums->kick);
    out.push_back(',');
    out += std::to_string(drums->snare.size());
    out.push_back(',');
    out += encode_hits_b64(drums->snare);
  }
  return out;
}

qv::Result<Voice> Voice::from_text(std::string_view text) {
  // split returns at least one piece, so pieces[0] exists even for an empty text.
  std::vector<std::string_view> pieces = split(text, ';', std::numeric_limits<std::size_t>::max());
  const bool v2 = pieces[0] == "v2";
  if (pieces[0] != "v1" && !v2) return record_error("not a kept voice");

  auto envelope = read_envelope(pieces, 1, voice_words);
  if (!envelope.ok()) return envelope.error();
  Voice voice;
  voice.rms = std::move(envelope->rms);
  voice.dt = envelope->dt;
  voice.full = envelope->full;
  voice.leak = envelope->leak;
  if (!v2) return voice;

  if (pieces.size() < 8) return record_error("a kept voice cut short");
  std::string_view bass_piece = pieces[6];
  std::string_view drums_piece = pieces[7];
  if (!bass_piece.empty()) {
    // The five parts are dt, full, leak, the count and the levels, read from index 0 because the
    // bass piece has no tag.
    std::vector<std::string_view> parts = split(bass_piece, ',', 5);
    auto bass = read_envelope(parts, 0, bass_words);
    if (!bass.ok()) return bass.error();
    voice.bass = std::move(*bass);
  }
  if (!drums_piece.empty()) {
    // The four parts are the kick count, the kicks, the snare count and the snares, as to_text
    // writes them.
    std::vector<std::string_view> parts = split(drums_piece, ',', 4);
    if (parts.size() < 4) return record_error("a kept drums cut short");
    std::optional<std::uint64_t> kicks = read_count(parts[0]);
    std::optional<std::uint64_t> snares = read_count(parts[2]);
    if (!kicks || !snares) return record_error("a kept drums cut short");
    auto kick = decode_hits_b64(parts[1], *kicks);
    if (!kick.ok()) return kick.error();
    auto snare = decode_hits_b64(parts[3], *snares);
    if (!snare.ok()) return snare.error();
    voice.drums = DrumHits{std::move(*kick), std::move(*snare)};
  }
  return voice;
}

double voice_share(const Voice& voice) {
  std::size_t voiced = 0;
  for (double v : voice.rms) {
    // Both tests are strict, so a level equal to the leak or to a tenth of full is not voiced.
    // Levels 0, 0.5, 1 and 0.25 with full 1 and leak 0.01 give 3 of 4, or 0.75.
    if (v > voice.leak && v > 0.1 * voice.full) ++voiced;
  }
  // A record without levels divides by 1 and gives 0, where 0 / 0 would be NaN.
  double n = voice.rms.empty() ? 1.0 : static_cast<double>(voice.rms.size());
  return static_cast<double>(voiced) / n;
}

}  // namespace qvsound
