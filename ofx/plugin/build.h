// One plug-in build of the template: the Layers plug-in (four layers), the
// single-effect plug-in (one layer) and the Spark Field plug-in (one layer,
// its one effect). A build holds its texts, its tables, the tables derived
// from them once, its log and its instance registry; it lives for the
// process (a function-local static per build, see factory.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "glue/log.h"
#include "plugin/registry.h"
#include "sound/dials.h"
#include "tables/effect_tables.h"

namespace qvofx {

struct BuildTexts {
  std::string label;        // plug-in label, e.g. "Quorvel Layers"
  std::string suffix;       // identifier after the prefix, e.g. ".quorvel"
  std::string description;  // plug-in description
  std::string log_prefix;   // written before every log message
  int layers = 4;
  std::string first_group;  // label of layer 1's group with one layer
  std::string add_hint;
};

// Analysis files whose song could not be analysed, with the failure text;
// starting an analysis of the file again forgets it. Any thread.
class SongFailures {
 public:
  bool before(const std::string& analysis, std::string* error);
  void record(const std::string& analysis, const std::string& error);
  void forget(const std::string& analysis);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> failed_;
};

class Build {
 public:
  Build(BuildTexts texts, const qvspec::Tables& tables);

  const BuildTexts& texts() const { return texts_; }
  std::string id() const;
  int layers() const { return texts_.layers; }
  const qvspec::Tables& tables() const { return tables_; }
  // The Spark Field build: one layer that always holds its one effect.
  bool spark_field() const { return &tables_ == &qvspec::spark_field_tables(); }
  Log& log() { return log_; }
  Registry& registry() { return registry_; }
  SongFailures& song_failures() { return song_failures_; }

  int effect_count() const { return static_cast<int>(tables_.effectCount); }
  const qvspec::Effect& effect(int e) const { return tables_.effects[e]; }
  // Row of the effect whose key is `key`, or -1.
  int effect_index(const std::string& key) const;

  // Per effect, per slot: the control shown on it, or -1. Built once.
  const int32_t* slot_controls(int effect) const;
  bool control_affects_visibility(int effect, int control) const;
  bool control_in_card(int effect, int control) const;
  // The largest count of number and check controls of any effect (at least 1).
  int dial_count() const;
  // The effect's dials (empty outside the table). Built once.
  const qvsound::Dials& dials_of(int effect) const;
  qvsound::UidSource& reaction_uids() { return reaction_uids_; }
  // The row of kContainers with that fold number and sub, or -1.
  int container_row(int fold, int sub) const;

 private:
  void derive() const;

  BuildTexts texts_;
  const qvspec::Tables& tables_;
  Log log_;
  Registry registry_;
  SongFailures song_failures_;
  mutable std::once_flag derived_;
  mutable std::vector<std::vector<int32_t>> slot_controls_;
  mutable std::vector<std::vector<bool>> affects_;
  mutable std::vector<std::vector<bool>> in_card_;
  mutable std::vector<qvsound::Dials> dials_;
  qvsound::UidSource reaction_uids_;
};

namespace song {
// The analysis settings text: {"release":<ms>} with "voice" when kept.
std::string settings(int move_ms, const std::string& voice);
// The song's analysis file in the song cache; false with the error text.
bool analysis_path_for(const std::string& song, int move_ms, const std::string& voice, std::string* path,
                       std::string* error);
// Whether the analysis file is there and the engine reads it. A file it
// refuses (cut short, not an analysis) is moved aside to "<path>.damaged",
// which the song cache prunes, so the song is analysed again; `damage` then
// receives the engine's text (else it is left alone).
bool analysis_ready(const std::string& analysis, std::string* damage);
// The status hint for an analysis moved aside.
std::string damaged_hint(const std::string& analysis, const std::string& damage);
// The status line's short form of an analysis error.
std::string short_error(const std::string& error);
}  // namespace song

// The builds, in the bundle's order.
Build& layers_build();
Build& spark_field_build();
Build& single_build();

// Parameter names.
std::string L(int n, const std::string& name);
std::string slot_id(const Build& b, int n, int k);
std::string cont_id(const Build& b, int n, int j);
std::string snd_id(int n, const std::string& name);
std::string mv_id(int i, const std::string& field);
std::string rx_id(int i, const std::string& field);

}  // namespace qvofx
