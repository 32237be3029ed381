/*
 * Turns environment values into settings, builds the shell commands for an install or a removal,
 * and drives one run from source check to exit status. The run settles the carried bundle's
 * version first, then the action, then whether the host is closed, and only then runs a script.
 * Errors come back as optional text: none means success, an empty one ends with status 1, and any
 * other goes through the failure report.
 */
#include "installer.h"

#include <iostream>
#include <sys/stat.h>

#include "platform.h"
#include "shell.h"

namespace qvinstall {

using platform::Alert;
using platform::AlertStyle;

// An empty folder value counts as unset, but an empty answer still counts as an answer. The target
// is joined last because it needs target_dir.
Settings settings_from(const std::function<const char*(const char*)>& get_env, std::string site) {
  Settings s;
  if (const char* dir = get_env("QUORVEL_INSTALL_DIR"); dir && *dir) s.test_dir = dir;
  const char* open = get_env("QUORVEL_TEST_RESOLVE_OPEN");
  s.test_resolve_open = open && std::string(open) == "1";
  if (const char* answer = get_env("QUORVEL_INSTALL_ANSWER")) s.answer = answer;
  s.target_dir = s.test_dir ? *s.test_dir : kSystemFolder;
  s.target = joined(s.target_dir, kPluginName);
  s.site = std::move(site);
  return s;
}

// Trailing slashes are trimmed down to a lone root: "/a//" with "b" gives "/a/b", "/" gives "/b",
// and "" gives "b".
std::string joined(const std::string& dir, const std::string& name) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (d.empty()) return name;
  if (d == "/") return "/" + name;
  return d + "/" + name;
}

std::optional<std::string> version(const std::string& bundle) {
  return platform::plist_text(joined(bundle, "Contents/Info.plist"), "CFBundleShortVersionString");
}

namespace {

std::string staging(const Settings& s) { return s.target + ".new"; }

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

// Relies on a failing command ending the script, so the old target goes only after copy, modes and
// signature succeed. The target must be gone before mv, which would otherwise move the staged
// folder inside it. The trap's path is quoted twice, once for the trap's own later evaluation;
// after a successful mv it finds nothing to delete.
std::vector<std::string> install_commands(const Settings& s, const std::string& source) {
  const std::string S = quoted(staging(s));
  const std::string T = quoted(s.target);
  return {
      "trap " + quoted("rm -rf " + S) + " EXIT",
      "mkdir -p " + quoted(s.target_dir),
      "rm -rf " + S,
      "ditto --noqtn " + quoted(source) + " " + S,
      s.test_dir ? "true" : "chown -R root:wheel " + S,
      "chmod -R go-w " + S,
      // The copy lost its quarantine flag; it lands only with a sound signature.
      "codesign --verify --strict --deep " + S,
      "rm -rf " + T,
      "mv " + S + " " + T,
  };
}

std::vector<std::string> remove_commands(const Settings& s) {
  return {"rm -rf " + quoted(s.target) + " " + quoted(staging(s))};
}

namespace {

class Run {
 public:
  explicit Run(const Settings& s) : s_(s) {}

  // Actions from decide() are 0 install, 1 remove, 2 cancel; these are not exit statuses, so a
  // cancel becomes 1 here.
  int main() {
    platform::start_app();
    std::optional<std::string> folder = platform::builtin_plugins_folder();
    std::string source = folder ? joined(*folder, kPluginName) : std::string();
    std::optional<std::string> new_version;
    if (folder && exists(source)) new_version = version(source);
    if (!new_version) {
      return fail("Quorvel could not be installed",
                  "This installer is incomplete. Download it again from " + s_.site + ".");
    }

    std::optional<std::string> installed;
    // A copy without a readable version must still count as installed, hence the substitute text.
    if (exists(s_.target)) installed = version(s_.target).value_or("an older version");

    int answer = decide(*new_version, installed);
    if (answer == 2) return 1;
    if (answer == 1) return remove();
    return install(source, *new_version);
  }

 private:
  bool unattended() const { return s_.answer.has_value(); }

  int decide(const std::string& new_version, const std::optional<std::string>& installed) {
    if (s_.answer == "install") return 0;
    // With nothing installed, a removal is treated as a cancel and the run ends with status 1.
    if (s_.answer == "remove") return installed ? 1 : 2;
    if (s_.answer == "cancel") return 2;
    if (installed) {
      std::string text = *installed == new_version
                             ? "Quorvel " + new_version + " is already installed. Install it again, or remove it."
                             : "Quorvel " + *installed + " is installed. Replace it with " + new_version +
                                   ", or remove it.";
      // The button order matters: the pressed index is returned directly as the action.
      return platform::alert({"Quorvel for DaVinci Resolve", text, {"Install", "Remove", "Cancel"}});
    }
    int pressed = platform::alert(
        {"Install Quorvel for DaVinci Resolve",
         "Adds Quorvel " + new_version + " to DaVinci Resolve on this Mac. macOS asks for your password first.",
         {"Install", "Cancel"}});
    // Cancel is index 1 here, which would mean remove if passed on unchanged.
    return pressed == 0 ? 0 : 2;
  }

  int remove() {
    // The host being open is a failure when unattended, but a cancel when the user gave up.
    if (!ensure_resolve_closed("removed")) return unattended() ? 2 : 1;
    std::optional<std::string> error = run(remove_commands(s_));
    if (error) return error->empty() ? 1 : fail("Quorvel could not be removed", *error);
    if (!unattended()) {
      platform::alert({"Quorvel is removed",
                       resolve_is_open() ? "Quit and reopen DaVinci Resolve to finish."
                                         : "DaVinci Resolve no longer shows it.",
                       {"Done"}});
    }
    std::cout << "removed from " << s_.target_dir << "\n" << std::flush;
    return 0;
  }

  int install(const std::string& source, const std::string& new_version) {
    if (!ensure_resolve_closed("installed")) return unattended() ? 2 : 1;
    std::optional<std::string> error = run(install_commands(s_, source));
    if (error) return error->empty() ? 1 : fail("Quorvel could not be installed", *error);
    if (!unattended()) {
      platform::alert(
          {"Quorvel is installed",
           resolve_is_open() ? "Quit and reopen DaVinci Resolve to load it. Quorvel is in the Effects library, under OpenFX."
                             : "Open DaVinci Resolve. Quorvel is in the Effects library, under OpenFX.",
           {"Done"}});
    }
    std::cout << "installed " << new_version << " in " << s_.target_dir << "\n" << std::flush;
    return 0;
  }

  // Unattended runs never block on an alert.
  int fail(const std::string& message, const std::string& text) {
    if (unattended()) {
      std::cerr << message << ": " << text << "\n" << std::flush;
    } else {
      platform::alert({message, text, {"OK"}, AlertStyle::critical});
    }
    return 2;
  }

  // A test folder uses the plain shell; otherwise the same script goes through the administrator
  // route.
  std::optional<std::string> run(const std::vector<std::string>& commands) {
    std::string script = script_text(commands);
    if (s_.test_dir) return run_shell(script);
    return admin_result(platform::run_admin_script(applescript_source(script)));
  }

  // The test flag wins over the test folder, and a test folder keeps the real application's state
  // out of the result.
  bool resolve_is_open() const {
    if (s_.test_resolve_open) return true;
    if (s_.test_dir) return false;
    return platform::application_running(kResolveId);
  }

  bool ensure_resolve_closed(const std::string& verb) {
    if (!resolve_is_open()) return true;
    if (unattended()) {
      std::cerr << "DaVinci Resolve is open. Quit DaVinci Resolve first so Quorvel can be " << verb << " cleanly.\n"
                << std::flush;
      return false;
    }
    // The host is checked again only after Try again; any other button gives up.
    for (;;) {
      int pressed = platform::alert({"Close DaVinci Resolve first",
                                     "DaVinci Resolve is open. Quit DaVinci Resolve, then click Try again so Quorvel can be " +
                                         verb + " cleanly.",
                                     {"Try again", "Cancel"},
                                     AlertStyle::warning});
      if (pressed != 0) return false;
      if (!resolve_is_open()) return true;
    }
  }

  const Settings& s_;
};

}  // namespace

int run_installer(const Settings& s) { return Run(s).main(); }

}  // namespace qvinstall
