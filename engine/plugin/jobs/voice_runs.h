// Voice separation runs: the voice helper started as a child process for a
// whole song, its stdout lines read on a thread of its own ("quorvel-voice")
// and applied to the run's state, listeners told of every change, joining a
// live run of the same song, stopping and leaving.
//
// The run registry is process-wide behind one mutex, held across a whole
// start (so two starts for one song start one helper) and otherwise only
// for registry work. Listeners are called with no lock held.
#pragma once

#include <string>
#include <string_view>

namespace qv::jobs {

struct VoiceRunView {
  int state = 0;
  double first = 0;
  double second = 0;
  std::string message;
};

// Applies one helper line (trailing white space already removed) to a
// run's numbers, state and message; returns the usage code the line
// reports ("VOICE_DOWNLOAD", "VOICE_FAILED"), or empty.
std::string heard(VoiceRunView& run, std::string_view line);

}  // namespace qv::jobs
