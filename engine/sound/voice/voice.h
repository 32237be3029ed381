// Voice record: what separating a song into stems yields — the level
// envelope of the voice stem, optionally that of the bass stem, and
// optionally the kick and snare hits of the drums stem — with its JSON form
// (the helper program's output file) and its compact one-line text form
// ("v1;..." or "v2;...", kept with the host's parameters).
//
// Levels are RMS values, frame k at k * dt seconds from the start of the
// analysed audio. The record enforces no invariants; readers decide what
// they accept. Pure functions on caller-owned values, any thread. Failures
// are returned as English messages; nothing is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qvsound {

// One stem's level envelope.
struct StemEnvelope {
  std::vector<double> rms;  // one level per frame
  double dt = 0.0;          // seconds between frames
  double full = 0.0;        // level that counts as full scale
  double leak = 0.0;        // levels at or below it count as silence

  nlohmann::json to_json() const;
  static qv::Result<StemEnvelope> from_json(const nlohmann::json& value);

  friend bool operator==(const StemEnvelope&, const StemEnvelope&) = default;
};

// One hit found in the drums stem.
struct DrumHit {
  double time = 0.0;      // seconds, same origin as the frames
  double strength = 0.0;  // not limited here

  friend bool operator==(const DrumHit&, const DrumHit&) = default;
};

// Kick and snare hits of the drums stem, in the order produced.
struct DrumHits {
  std::vector<DrumHit> kick;
  std::vector<DrumHit> snare;

  nlohmann::json to_json() const;
  static qv::Result<DrumHits> from_json(const nlohmann::json& value);

  friend bool operator==(const DrumHits&, const DrumHits&) = default;
};

struct Voice {
  std::vector<double> rms;  // voice stem level per frame
  double dt = 0.0;
  double full = 0.0;
  double leak = 0.0;
  std::optional<StemEnvelope> bass;
  std::optional<DrumHits> drums;

  // Keys in byte order: "bass", "drums", "dt", "full", "leak", "rms"; whole
  // numbers below 2^53 as JSON integers, NaN and infinities as null.
  nlohmann::json to_json() const;
  // Ignores keys it does not name; fails with "the voice has no levels",
  // "the voice has no <key>" or the bass and drums messages.
  static qv::Result<Voice> from_json(const nlohmann::json& value);

  // "v1;dt;full;leak;n;levels" without bass and drums, else
  // "v2;dt;full;leak;n;levels;bass;drums"; numbers positional, never with an
  // exponent. Levels keep 1/100000, hit times and strengths 1/10000.
  std::string to_text() const;
  static qv::Result<Voice> from_text(std::string_view text);

  friend bool operator==(const Voice&, const Voice&) = default;
};

// Share of voice levels above both `leak` and 0.1 * `full`; 0 without levels.
double voice_share(const Voice& voice);

// The JSON number of a value as the record writes it: whole values below
// 2^53 in magnitude as integers (so -0 as 0), other finite values as floats,
// NaN and infinities as null.
nlohmann::json record_number(double value);

// The text of an f64 in the kept-voice form: shortest round-trip digits,
// positional ("0.01", "1", "-0"), "NaN", "inf" or "-inf".
std::string kept_number_text(double value);

// Codecs of the text form.
std::string encode_rms_b64(std::span<const double> levels);
qv::Result<std::vector<double>> decode_rms_b64(std::string_view text, std::uint64_t count);
std::string encode_hits_b64(std::span<const DrumHit> hits);
qv::Result<std::vector<DrumHit>> decode_hits_b64(std::string_view text, std::uint64_t count);
// Reads one zigzag varint at `position` and advances it past the varint.
qv::Result<std::int64_t> decode_varint_zigzag(std::span<const std::uint8_t> bytes, std::size_t& position);
std::string base64(std::span<const std::uint8_t> bytes);
qv::Result<std::vector<std::uint8_t>> unbase64(std::string_view text);

}  // namespace qvsound
