// The installer's one run: find the bundle it carries, decide with the user
// (or the environment) whether to install, replace or remove it, and do it
// with one administrator script.
//
// Exit statuses: 0 done, 1 cancelled or the host left open by the user,
// 2 failure, an incomplete installer, or the host open in unattended mode.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvinstall {

inline constexpr const char* kPluginName = "Quorvel.ofx.bundle";
inline constexpr const char* kResolveId = "com.blackmagic-design.DaVinciResolve";
inline constexpr const char* kSystemFolder = "/Library/OFX/Plugins";

// Read once from the environment at start.
struct Settings {
  std::optional<std::string> test_dir;  // QUORVEL_INSTALL_DIR when set and not empty
  bool test_resolve_open = false;       // QUORVEL_TEST_RESOLVE_OPEN is "1"
  std::optional<std::string> answer;    // QUORVEL_INSTALL_ANSWER when set (unattended)
  std::string target_dir;               // test_dir, else the system folder
  std::string target;                   // target_dir / kPluginName
  std::string site;                     // the maker's web site, named when the installer is incomplete
};

Settings settings_from(const std::function<const char*(const char*)>& get_env, std::string site);

// `dir` joined with `name` as one path component.
std::string joined(const std::string& dir, const std::string& name);

// The bundle's "CFBundleShortVersionString" from "Contents/Info.plist" when it is text.
std::optional<std::string> version(const std::string& bundle);

// The commands of an install: the staged copy of `source` lands at the
// target only once its signature checks out; a failing command removes it.
std::vector<std::string> install_commands(const Settings& s, const std::string& source);
std::vector<std::string> remove_commands(const Settings& s);

// The whole run; returns the exit status.
int run_installer(const Settings& s);

}  // namespace qvinstall
