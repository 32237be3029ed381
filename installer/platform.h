// What the installer needs of the desktop: the application object, alerts,
// the administrator script, the running-application query and property-list
// reading.
//
// On macOS these are AppKit, NSAppleScript, NSRunningApplication and
// CFPropertyList. This build has no desktop (platform_linux.cpp): alerts are
// asked on the terminal, no administrator script can be made, no host
// application ever runs and property lists are read with libplist. Every
// call belongs to the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell.h"

namespace qvinstall::platform {

enum class AlertStyle { informational, warning, critical };

struct Alert {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;  // at least one, in order
  AlertStyle style = AlertStyle::informational;
};

// Makes the shared application object a regular application (Dock icon and
// menus), so alerts can be shown.
void start_app();

// Shows `alert` modally in front of everything; the index of the button
// pressed (0 for the first). On the terminal: the texts and numbered buttons
// on standard error, the choice read from standard input; when no answer
// can be read any more, the last button (always the one that gives up).
int alert(const Alert& alert);

// Runs AppleScript `source` with its administrator prompt and reports how it
// went; `made` is false when no script object can be made from it.
AdminOutcome run_admin_script(const std::string& source);

// Whether an application with this bundle identifier runs and has not terminated.
bool application_running(const std::string& bundle_id);

// The installer application's built-in plug-ins folder when it has one
// (here: "PlugIns" beside the folder that holds the program, as in an
// application bundle's "Contents").
std::optional<std::string> builtin_plugins_folder();

// The text under `key` in the top-level dictionary of the property list in
// `file` (XML or binary); absent when the file cannot be read or parsed, the
// key is missing or its value is not text.
std::optional<std::string> plist_text(const std::string& file, const std::string& key);

}  // namespace qvinstall::platform
