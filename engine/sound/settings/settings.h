// Analysis settings: the nine numbers that change how a song is heard.
//
// They travel as a JSON object. `Settings::from_json` reads any JSON value
// leniently and never fails: a missing or unusable value (null, boolean,
// string, array, object, non-finite) takes the row's default and an
// out-of-range value is clamped. `Settings::to_json` writes the normalised
// object stored under "responseSettings" in the analysis document. The key
// "voice" of a caller's settings value (the kept-voice text) is not a
// setting; `Settings` ignores it and `kept_voice` reads it.
//
// Plain values; pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qvsound {

struct Settings {
  double kick_sensitivity;
  double snare_sensitivity;
  double voice_sensitivity;
  double release_ms;
  double kick_low;                    // Hz
  double kick_high;                   // Hz, at least kick_low + 10
  double snare_center;                // Hz
  double snare_separation;
  double voice_instrument_rejection;

  // The defaults of the settings table.
  Settings();

  // Reads any JSON value; values that are not objects give the defaults.
  static Settings from_json(const nlohmann::json& value);

  // The nine keys of the table, each a float number; never "voice".
  nlohmann::json to_json() const;

  // The normalised text: the compact text of `to_json`. Any two settings
  // values that read to equal `Settings` give the same text.
  std::string text() const;

  // The normalised text without "release", which keys the memo of the last
  // prepared song.
  std::string text_without_release() const;

  bool operator==(const Settings&) const = default;
};

// One row of the settings table; both conversions walk the table in order.
struct SettingRow {
  std::string_view key;
  double Settings::*field;
  double fallback;
  double min;
  double max;
};

inline constexpr std::array<SettingRow, 9> settings_table{{
    {"kickSensitivity", &Settings::kick_sensitivity, 0.55, 0.0, 1.0},
    {"snareSensitivity", &Settings::snare_sensitivity, 0.55, 0.0, 1.0},
    {"voiceSensitivity", &Settings::voice_sensitivity, 0.55, 0.0, 1.0},
    {"release", &Settings::release_ms, 180.0, 50.0, 600.0},
    {"kickLow", &Settings::kick_low, 20.0, 20.0, 200.0},
    {"kickHigh", &Settings::kick_high, 100.0, 30.0, 400.0},
    {"snareCenter", &Settings::snare_center, 1250.0, 700.0, 2500.0},
    {"snareSeparation", &Settings::snare_separation, 0.0, 0.0, 1.0},
    {"voiceInstrumentRejection", &Settings::voice_instrument_rejection, 0.0, 0.0, 1.0},
}};

// The gap kept between the kick band's edges, in Hz.
inline constexpr double kick_band_min_width = 10.0;

// The kept-voice text of a caller's settings value: "voice" when it is a
// non-empty string, nothing otherwise.
std::optional<std::string> kept_voice(const nlohmann::json& caller_settings);

// The 32-bit settings hash that names song cache files: the low 32 bits of
// FNV-1a-64 over the normalised text of `Settings::from_json(caller_settings)`,
// continued over one byte 0xFF and the kept-voice text when there is one.
std::uint32_t settings_hash(const nlohmann::json& caller_settings);

}  // namespace qvsound
