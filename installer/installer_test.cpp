// The built installer run as a child process against a fake application
// tree: the installer application with its bundle, the folder it installs
// into, and stand-ins for macOS's ditto and codesign on PATH.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer.h"

namespace qvinstall {
namespace {

namespace fs = std::filesystem;

// fresh: the fixture as installed; the others are copies made by the test.
enum class Copy { none, old, unversioned, same, fresh };
// The state of the bundle the installer carries: complete, without its PlugIns folder, with that
// folder empty, or present without a version.
enum class Source { bundle, no_folder, no_bundle, unversioned };

// One scenario: the state before the run, the input to it, and the status, output and disk state
// expected after it. Rows use designated initializers, so fields must be named in declaration
// order, and those left out keep the defaults here.
struct Row {
  const char* name;
  const char* why;
  std::vector<std::pair<std::string, std::string>> env;  // {dir} stands for the install folder
  Copy before = Copy::none;
  bool stale = false;  // a staging copy left by an earlier run
  Source source = Source::bundle;
  const char* app = "Quorvel Installer.app";
  const char* dir = "Plugins";  // nullptr: no test folder, the system folder
  const char* input = nullptr;  // answers to the alerts; nullptr: none asked for
  int status = 0;
  std::string out;
  std::string err;  // whole standard error; with input, a part that shows err_count times
  int err_count = 1;
  Copy after = Copy::none;
};

// Test names in CTest carry the row's name, not its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Unattended form of the failure, with message and text joined by a colon on one line. An attended
// run shows the same two parts on separate lines, which is what incomplete_asks looks for.
const std::string kIncomplete =
    std::string("Quorvel could not be installed: This installer is incomplete. Download it again from ") +
    QV_INSTALLER_SITE + ".\n";

// The install folder is not known until a test has made its temporary root, so expected texts keep
// the {dir} mark and the test body fills it in.
std::vector<Row> rows() {
  const std::pair<std::string, std::string> install{"QUORVEL_INSTALL_ANSWER", "install"};
  const std::pair<std::string, std::string> remove{"QUORVEL_INSTALL_ANSWER", "remove"};
  const std::pair<std::string, std::string> open{"QUORVEL_TEST_RESOLVE_OPEN", "1"};
  const std::string installed = "installed 1.2.3 in {dir}\n";
  std::vector<Row> r;
  auto add = [&r](Row row) { r.push_back(std::move(row)); };
  add({.name = "fresh_install", .why = "the folder is made and the bundle copied", .env = {install},
       .out = installed, .after = Copy::fresh});
  add({.name = "replace", .why = "the older copy goes whole", .env = {install}, .before = Copy::old, .out = installed,
       .after = Copy::fresh});
  // The after state stays at none, so the bundle must be gone while its folder remains, now empty.
  add({.name = "remove", .why = "removed", .env = {remove}, .before = Copy::old, .out = "removed from {dir}\n"});
  add({.name = "remove_with_stale_staging", .why = "a staging copy goes too", .env = {remove}, .before = Copy::old,
       .stale = true, .out = "removed from {dir}\n"});
  // decide() turns this into a cancel before any script runs, hence status 1 and no output at all.
  add({.name = "remove_nothing_there", .why = "nothing to remove is a cancel", .env = {remove}, .status = 1});
  add({.name = "cancel", .why = "nothing changes", .env = {{"QUORVEL_INSTALL_ANSWER", "cancel"}},
       .before = Copy::old, .status = 1, .after = Copy::old});
  // Status 2 rather than 1, because no user chose to leave the host open.
  add({.name = "host_open_install", .why = "unattended: one line, no waiting", .env = {install, open},
       .before = Copy::old, .status = 2,
       .err = "DaVinci Resolve is open. Quit DaVinci Resolve first so Quorvel can be installed cleanly.\n",
       .after = Copy::old});
  add({.name = "host_open_remove", .why = "the verb follows the action", .env = {remove, open}, .before = Copy::old,
       .status = 2, .err = "DaVinci Resolve is open. Quit DaVinci Resolve first so Quorvel can be removed cleanly.\n",
       .after = Copy::old});
  // The apostrophes and spaces test the quoting at both levels, since the staging path also
  // appears inside the quoted trap command.
  add({.name = "spaces_and_quote", .why = "paths reach the shell intact", .env = {install}, .before = Copy::old,
       .app = "Quorvel's Installer.app", .dir = "Plug Ins/it's here", .out = installed, .after = Copy::fresh});
  add({.name = "failing_script", .why = "the script's message; the old copy stays, the half copy goes",
       .env = {install, {"QV_TEST_DITTO", "fail"}}, .before = Copy::old, .status = 2,
       .err = "Quorvel could not be installed: ditto: copy failed: Input/output error\n", .after = Copy::old});
  // With nothing on standard error, the message has to be made from the exit status; an empty
  // error would end as status 1, like a cancel.
  add({.name = "failing_script_silent", .why = "no message is still a failure, not a cancel",
       .env = {install, {"QV_TEST_DITTO", "silent"}}, .before = Copy::old, .status = 2,
       .err = "Quorvel could not be installed: the script failed with status 1\n", .after = Copy::old});
  // The old copy survives because the signature check comes before the command that deletes the
  // target.
  add({.name = "signature_refused", .why = "a bundle whose signature fails never lands",
       .env = {install, {"QV_TEST_SIGNATURE", "bad"}}, .before = Copy::old, .status = 2,
       .err = "Quorvel could not be installed: {dir}/Quorvel.ofx.bundle.new: a sealed resource is missing or invalid\n",
       .after = Copy::old});
  add({.name = "stale_staging", .why = "an earlier run's staging copy is replaced", .env = {install},
       .before = Copy::old, .stale = true, .out = installed, .after = Copy::fresh});
  add({.name = "incomplete_no_folder", .why = "no built-in plug-ins folder", .env = {install}, .before = Copy::old,
       .source = Source::no_folder, .status = 2, .err = kIncomplete, .after = Copy::old});
  add({.name = "incomplete_no_bundle", .why = "an empty plug-ins folder", .env = {install},
       .source = Source::no_bundle, .status = 2, .err = kIncomplete});
  // The answer is remove, yet the run still fails: the carried bundle's version is checked before
  // the action is decided.
  add({.name = "incomplete_no_version", .why = "a bundle without a version", .env = {remove}, .before = Copy::old,
       .source = Source::unversioned, .status = 2, .err = kIncomplete, .after = Copy::old});
  // No answer variable is set, so the failure goes to an alert. The status is 2 whatever the alert
  // returns, so empty input is enough.
  add({.name = "incomplete_asks", .why = "attended: the alert, then failure", .source = Source::no_folder, .input = "",
       .status = 2, .err = "Quorvel could not be installed\nThis installer is incomplete."});
  // Without a test folder the run takes the administrator route and aims at the system folder. The
  // refusal must reach the user as a failure, and the test then checks that nothing is at the
  // system target.
  add({.name = "no_administrator_script", .why = "no script object: a failure, never \"installed\"",
       .env = {install}, .dir = nullptr, .status = 2,
       .err = "Quorvel could not be installed: macOS refused the change.\n"});
  // The third button has index 2, which decide() returns as cancel. The odd wording comes from the
  // substitute text standing where a version number would.
  add({.name = "asks_replace_unversioned", .why = "an installed copy without a version", .before = Copy::unversioned,
       .input = "3\n", .status = 1,
       .err = "Quorvel an older version is installed. Replace it with 1.2.3, or remove it.\n"
              "[1] Install  [2] Remove  [3] Cancel",
       .after = Copy::unversioned});
  // Answers the alert with a button's label instead of its number.
  add({.name = "asks_same_version", .why = "the same version again", .before = Copy::same, .input = "Cancel\n",
       .status = 1,
       .err = "Quorvel 1.2.3 is already installed. Install it again, or remove it.\n[1] Install  [2] Remove  [3] Cancel",
       .after = Copy::same});
  // The single line of input answers the first alert; the closing alert finds the input at its
  // end, and its result is not used.
  add({.name = "asks_install", .why = "install, then the done alert", .input = "1\n", .out = installed,
       .err = "Quorvel is installed\nOpen DaVinci Resolve. Quorvel is in the Effects library, under OpenFX.",
       .after = Copy::fresh});
  add({.name = "asks_remove", .why = "remove, then the done alert", .before = Copy::old, .input = "2\n",
       .out = "removed from {dir}\n", .err = "Quorvel is removed\nDaVinci Resolve no longer shows it."});
  // A value that matches none of the known answers falls through to the question. With no input to
  // read, the outcome must be a cancel, not an install.
  add({.name = "asks_with_other_answer", .why = "an unknown answer asks", .env = {{"QUORVEL_INSTALL_ANSWER", "later"}},
       .input = "", .status = 1,
       .err = "Install Quorvel for DaVinci Resolve\nAdds Quorvel 1.2.3 to DaVinci Resolve on this Mac. macOS asks for "
              "your password first.\n[1] Install  [2] Cancel"});
  // The first 1 chooses Install, the next two press Try again, and the 2 cancels. The test flag
  // keeps the host open throughout, so the alert shows three times: once at first and once after
  // each Try again.
  add({.name = "host_open_asks_again", .why = "the alert comes back after every Try again", .env = {open},
       .before = Copy::old, .input = "1\n1\n1\n2\n", .status = 1,
       .err = "Close DaVinci Resolve first\nDaVinci Resolve is open. Quit DaVinci Resolve, then click Try again so "
              "Quorvel can be installed cleanly.\n",
       .err_count = 3, .after = Copy::old});
  return r;
}

// A wrong first argument exits with 64, so dropping --noqtn from the install commands breaks the
// rows that reach the copy. Because cp -R copies into a destination that already exists, a stale
// staging folder not deleted beforehand would end up with the bundle nested inside it.
const char* kDitto = R"(#!/bin/sh
# Stand-in for macOS ditto: copies the tree at $2 to $3, keeping modes.
[ "$1" = --noqtn ] || { echo "ditto stand-in: expected --noqtn, got $1" >&2; exit 64; }
case "$QV_TEST_DITTO" in
  fail) mkdir -p "$3/Contents"; echo "ditto: copy failed: Input/output error" >&2; exit 1 ;;
  silent) mkdir -p "$3/Contents"; exit 1 ;;
esac
exec cp -Rp "$2" "$3"
)";

// Insists on the exact options and on an Info.plist in the copy. An unset QV_TEST_SIGNATURE
// expands to nothing and so passes; only "bad" is refused.
const char* kCodesign = R"(#!/bin/sh
# Stand-in for macOS codesign: answers "--verify --strict --deep PATH".
if [ $# -ne 4 ] || [ "$1 $2 $3" != "--verify --strict --deep" ]; then
  echo "codesign stand-in: unexpected arguments: $*" >&2; exit 64
fi
[ -f "$4/Contents/Info.plist" ] || { echo "$4: code object is not signed at all" >&2; exit 1; }
[ "$QV_TEST_SIGNATURE" != bad ] || { echo "$4: a sealed resource is missing or invalid" >&2; exit 1; }
)";

// Replaces every mark, searching from the start each time, so `dir` must not itself contain {dir}
// or the loop would not end. The 5 is the length of the mark.
std::string replaced(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the parent folders first. The temporary stream is closed at the end of its statement, so
// the text is on file before the mode changes. The default mode has no execute bit, so scripts
// must pass their own.
void write(const fs::path& file, const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, mode);
}

// A null version leaves the key out but keeps the list well formed, which is how the unversioned
// copies are made.
std::string plist(const char* version) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  if (version) out += std::string("<key>CFBundleShortVersionString</key><string>") + version + "</string>\n";
  return out + "</dict>\n</plist>\n";
}

// An installed copy as a row describes it, told apart by its marker file.
void make_copy(const fs::path& bundle, Copy copy) {
  const char* v = copy == Copy::old ? "1.0.0" : copy == Copy::same ? "1.2.3" : nullptr;
  write(bundle / "Contents/Info.plist", plist(v));
  write(bundle / "Contents/marker", copy == Copy::old ? "old" : copy == Copy::same ? "same" : "unversioned");
}

// Status -1 means the program did not start or did not exit normally, which no row expects.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with files as its three standard streams, so no pipe can fill up and block
// either side. The child gets exactly `env` and inherits nothing else, so variables set where the
// tests run can't change a row.
Ran spawn(const fs::path& program, const std::vector<std::string>& env, const std::string& input, const fs::path& work) {
  write(work / "stdin", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (work / "stdin").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (work / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (work / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args{program.string()};
  std::vector<char*> argv{args[0].data(), nullptr};
  // envp holds pointers into these strings and posix_spawn wants them mutable, so the copies must
  // stay alive and unmoved until the call.
  std::vector<std::string> envs = env;
  std::vector<char*> envp;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  Ran ran;
  int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return ran;
  int status = 0;
  // A signal can interrupt the wait; it is repeated so that the child is reaped and its status is
  // valid.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.out = read(work / "stdout");
  ran.err = read(work / "stderr");
  return ran;
}

// Counts matches that don't overlap. `part` must not be empty, because the search would then never
// advance.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Every file and folder under `root`, relative, sorted.
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  // A missing folder and an empty one both give an empty list, so the test checks separately
  // whether the folder exists.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  // Directory iteration has no specified order, and callers compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

class InstallerTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/qv-installer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    // The error code overload keeps a failed cleanup from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

// Builds the application and the disk state for one row, runs the installer once, then compares
// status, output and disk. The disk checks branch on the expected after state, from nothing there,
// through an untouched copy, to a fresh install.
TEST_P(InstallerTable, Row) {
  const Row& row = GetParam();
  SCOPED_TRACE(row.why);
  const fs::perms all = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;

  // The installer application: the program, and the bundle it carries with
  // group and other write bits for the install to take away.
  const fs::path contents = root_ / row.app / "Contents";
  const fs::path program = contents / "MacOS/installer";
  fs::create_directories(program.parent_path());
  fs::copy_file(QV_INSTALLER_PROGRAM, program);
  const fs::path fixture = fs::path(QV_TEST_FIXTURES) / kPluginName;
  const fs::path source = contents / "PlugIns" / kPluginName;
  if (row.source != Source::no_folder) fs::create_directories(contents / "PlugIns");
  if (row.source == Source::bundle) fs::copy(fixture, source, fs::copy_options::recursive);
  if (row.source == Source::unversioned) make_copy(source, Copy::unversioned);
  if (fs::exists(source)) {
    // Without these added bits the permission check at the end could pass even if the install
    // never ran chmod.
    for (const auto& e : fs::recursive_directory_iterator(source)) fs::permissions(e.path(), fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
  }

  const fs::path bin = root_ / "bin";
  write(bin / "ditto", kDitto, all);
  write(bin / "codesign", kCodesign, all);

  const fs::path dir = row.dir ? root_ / row.dir : fs::path(kSystemFolder);
  const fs::path target = dir / kPluginName;
  const fs::path staging = dir / (std::string(kPluginName) + ".new");
  if (row.dir) {
    // With no earlier copy the install folder is not made here, so a fresh install has to create
    // it itself.
    if (row.before != Copy::none) make_copy(target, row.before);
    if (row.stale) write(staging / "Contents/left-over", "stale");
  }

  std::vector<std::string> env{"PATH=" + bin.string() + ":/usr/bin:/bin"};
  if (row.dir) env.push_back("QUORVEL_INSTALL_DIR=" + dir.string());
  for (const auto& [name, value] : row.env) env.push_back(name + "=" + replaced(value, dir.string()));
  fs::create_directories(root_ / "run");
  Ran ran = spawn(program, env, row.input ? row.input : "", root_ / "run");

  EXPECT_EQ(ran.status, row.status) << ran.err;
  EXPECT_EQ(ran.out, replaced(row.out, dir.string()));
  const std::string err = replaced(row.err, dir.string());
  // Attended runs also print the alerts' other text, so only the expected part is counted;
  // unattended runs must match the whole of standard error.
  if (row.input) {
    EXPECT_EQ(count(ran.err, err), static_cast<size_t>(row.err_count)) << ran.err;
  } else {
    EXPECT_EQ(ran.err, err);
  }

  // What is on disk: the target as the row expects, nothing else in the folder.
  EXPECT_FALSE(fs::exists(staging)) << "staging copy left behind";
  if (!row.dir) {
    EXPECT_FALSE(fs::exists(target));
    return;
  }
  if (row.after == Copy::none) {
    EXPECT_EQ(listing(dir), std::vector<std::string>{});
    // After a removal the emptied folder stays; where there was no copy before, as in
    // remove_nothing_there, the folder must not have appeared.
    EXPECT_EQ(fs::exists(dir), row.before != Copy::none) << "the folder is made only by an install";
    return;
  }
  if (row.after != Copy::fresh) {
    const char* marker = row.after == Copy::old ? "old" : row.after == Copy::same ? "same" : "unversioned";
    EXPECT_EQ(read(target / "Contents/marker"), marker) << "left as it was";
    const std::string t = kPluginName;
    // The exact list also shows that no file of a half-done install was mixed into the old copy.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{t, t + "/Contents", t + "/Contents/Info.plist", t + "/Contents/marker"}));
    return;
  }
  // A new install: the fixture's tree exactly, without group or other write bits.
  std::vector<std::string> want;
  for (const std::string& p : listing(fixture)) want.push_back(std::string(kPluginName) + "/" + p);
  // listing() leaves out the root itself, so the bundle's own name is added. At the front it keeps
  // the order sorted, since it is a prefix of all the other entries.
  want.insert(want.begin(), kPluginName);
  EXPECT_EQ(listing(dir), want);
  EXPECT_EQ(read(target / "Contents/Linux-x86-64/Quorvel.ofx"), read(fixture / "Contents/Linux-x86-64/Quorvel.ofx"));
  for (const auto& e : fs::recursive_directory_iterator(target)) {
    // symlink_status reads the entry itself and does not follow a link to its target.
    fs::perms p = fs::symlink_status(e.path()).permissions();
    EXPECT_EQ(p & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << e.path();
  }
}

// The row's name becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Installer, InstallerTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvinstall
