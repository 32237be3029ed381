/*
 * Checks the installer's script text, result mapping, settings and version reading, mostly with
 * tables whose `why` column is printed when a row fails. The shell tests start real `/bin/sh`
 * processes, and the version tests write small bundles into a temporary folder. Settings are read
 * through lambdas that stand in for the environment, so no test changes the variables of the
 * process.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <unistd.h>

#include "installer.h"
#include "platform.h"
#include "shell.h"

namespace qvinstall {
namespace {

TEST(InstallerShell, QuotedMakesOneWord) {
  struct Row {
    const char* text;
    const char* want;
    const char* why;
  };
  const Row rows[] = {
      {"", "''", "the empty text is still one word"},
      {"/Library/OFX/Plugins", "'/Library/OFX/Plugins'", "plain path"},
      {"it's", "'it'\\''s'", "a single quote closes, escapes and reopens"},
      {"''", "''\\'''\\'''", "each quote on its own"},
      {"a b $HOME `x` \\ \"q\"", "'a b $HOME `x` \\ \"q\"'", "nothing else is special inside single quotes"},
  };
  for (const Row& r : rows) EXPECT_EQ(quoted(r.text), r.want) << r.why;
}

// The shell must hand every byte back unchanged.
TEST(InstallerShell, QuotedSurvivesTheShell) {
  // The texts cover expansion, globbing, a leading dash, repeated blanks and a line break, each of
  // which an unquoted word would lose or change.
  const std::string texts[] = {"it's", "a  b", "$(echo no)", "`echo no`", "back\\slash", "\"dq\"", "line\nbreak",
                               "-n", "*", "'", "\\'"};
  for (const std::string& t : texts) {
    // The text passes two shells: the one `popen` starts removes the outer quoting, and the inner
    // one removes the quoting around `t`. This also proves that `quoted` can be applied to its own
    // output.
    std::string cmd = "/bin/sh -c " + qvinstall::quoted("printf %s " + qvinstall::quoted(t));
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string got;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
    // `pclose` gives the exit status, so a command that broke on bad quoting fails here even if
    // its output happened to match.
    EXPECT_EQ(pclose(p), 0) << t;
    EXPECT_EQ(got, t);
  }
}

TEST(InstallerShell, ScriptStopsAtTheFirstFailure) {
  EXPECT_EQ(script_text({}), "set -e");
  EXPECT_EQ(script_text({"mkdir -p 'a'", "true"}), "set -e; mkdir -p 'a'; true");
  // "never" would show up in the result if the script ran on after `false`. The expected text also
  // lacks the line break of `echo`, because `run_shell` trims.
  std::optional<std::string> r = run_shell(script_text({"echo first >&2", "false", "echo never >&2"}));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "first");
}

TEST(InstallerShell, AppleScriptEscaping) {
  struct Row {
    const char* script;
    const char* want;
    const char* why;
  };
  // The fourth row fixes the result for a backslash followed by a quote: two characters become
  // four, a doubled backslash and then an escaped quote. Escaping quotes first would double the
  // new backslash as well and give five.
  const Row rows[] = {
      {"rm -rf 'x'", "rm -rf 'x'", "nothing to escape"},
      {"a\"b", "a\\\"b", "double quote"},
      {"a\\b", "a\\\\b", "backslash"},
      {"\\\"", "\\\\\\\"", "backslashes are doubled before quotes gain theirs"},
      {"'it'\\''s'", "'it'\\\\''s'", "a quoted single quote keeps its backslash for the shell"},
  };
  for (const Row& r : rows) EXPECT_EQ(applescript_escaped(r.script), r.want) << r.why;
  // Checks the whole source, since the escaped script has to sit between the literal's own quotes
  // with the prompt and privileges clauses after it.
  EXPECT_EQ(applescript_source("echo \"hi\""),
            "do shell script \"echo \\\"hi\\\"\" with prompt \"Quorvel wants to add its effects to DaVinci "
            "Resolve.\" with administrator privileges");
}

TEST(InstallerShell, AdministratorOutcomes) {
  struct Row {
    bool made;
    bool failed;
    std::optional<long> number;
    const char* message;  // nullptr: none
    const char* want;     // nullptr: success
    const char* why;
  };
  // The cancel row carries a message and still expects the empty text, so the error number must
  // win over the message. The row after it shows that other numbers pass the message through.
  const Row rows[] = {
      {true, false, {}, nullptr, nullptr, "ran"},
      {false, false, {}, nullptr, "macOS refused the change.", "no script object: a failure, not a success"},
      {true, true, -128, "User canceled.", "", "cancelled at the password prompt"},
      {true, true, 1, "rm: x: Operation not permitted", "rm: x: Operation not permitted", "the script's message"},
      {true, true, 1, "", "macOS refused the change.", "an empty message must not read as a cancel"},
      {true, true, {}, nullptr, "macOS refused the change.", "an error with nothing to say"},
  };
  for (const Row& r : rows) {
    AdminOutcome o;
    o.made = r.made;
    o.failed = r.failed;
    o.error_number = r.number;
    if (r.message) o.error_message = r.message;
    // Kept optional so that success (absent) and cancel (empty text) stay different in the
    // comparison; a plain string would merge them.
    std::optional<std::string> want;
    if (r.want) want = r.want;
    EXPECT_EQ(admin_result(o), want) << r.why;
  }
  EXPECT_EQ(platform::run_admin_script("do shell script \"true\"").made, false) << "no AppleScript here";
}

TEST(InstallerShell, RunShellResults) {
  struct Row {
    const char* script;
    std::optional<std::string> want;
    const char* why;
  };
  // The doubled backslashes leave the octal escapes to the shell's `printf`, so the raw bytes are
  // made by the script: 303 251 is the UTF-8 form of é. In the last row `$$` is the shell itself,
  // which makes the status come from a signal instead of an exit.
  const Row rows[] = {
      {"true", std::nullopt, "success"},
      {"echo warn >&2", std::nullopt, "standard error alone is no failure"},
      {"printf '  no room \\n\\n' >&2; exit 3", "no room", "trimmed standard error"},
      {"exit 4", "the script failed with status 4", "silent failure is a failure"},
      {"printf ' \\n' >&2; exit 5", "the script failed with status 5", "blank standard error"},
      {"printf '\\377\\376' >&2; exit 1", "the script failed with status 1", "not UTF-8"},
      {"printf 'caf\\303\\251' >&2; exit 1", "caf\xc3\xa9", "UTF-8 kept"},
      {"kill -9 $$", "the script failed with status 137", "killed"},
  };
  for (const Row& r : rows) EXPECT_EQ(run_shell(r.script), r.want) << r.why;
}

TEST(InstallerShell, Utf8AndTrimming) {
  EXPECT_TRUE(valid_utf8(""));
  // Covers three-byte and four-byte sequences next to plain ASCII.
  EXPECT_TRUE(valid_utf8("plain \xe2\x82\xac \xf0\x9f\x98\x80"));
  EXPECT_FALSE(valid_utf8("\xc3")) << "cut short";
  // The two bytes decode to 0x2f, which fits in one byte, so the minimum of 0x80 for two-byte
  // forms refuses them.
  EXPECT_FALSE(valid_utf8("\xc0\xaf")) << "overlong";
  // Decodes to 0xd800, the first surrogate.
  EXPECT_FALSE(valid_utf8("\xed\xa0\x80")) << "surrogate";
  // Decodes to 0x110000, one past the highest code point.
  EXPECT_FALSE(valid_utf8("\xf4\x90\x80\x80")) << "past U+10FFFF";
  EXPECT_EQ(trimmed(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimmed(" \n "), "");
}

TEST(InstallerSettings, FromEnvironment) {
  // The lambda owns its copy of the map, so the pointers it returns stay valid as long as it
  // lives. A missing name gives null, as `getenv` does, which keeps unset apart from empty.
  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  };
  Settings none = settings_from(env({}), "https://site");
  EXPECT_FALSE(none.test_dir);
  EXPECT_FALSE(none.answer);
  EXPECT_EQ(none.target, "/Library/OFX/Plugins/Quorvel.ofx.bundle");

  // The same empty value is read in two ways: for the folder it counts as unset, for the answer it
  // counts as given.
  Settings empty = settings_from(env({{"QUORVEL_INSTALL_DIR", ""}, {"QUORVEL_INSTALL_ANSWER", ""}}), "");
  EXPECT_FALSE(empty.test_dir) << "an empty folder is no test folder";
  EXPECT_EQ(empty.answer, "") << "an empty answer is still unattended";

  // The trailing slash stays in `target_dir` but must not be doubled when the bundle name is
  // appended to form `target`.
  Settings test = settings_from(
      env({{"QUORVEL_INSTALL_DIR", "/tmp/x/"}, {"QUORVEL_TEST_RESOLVE_OPEN", "1"}, {"QUORVEL_INSTALL_ANSWER", "install"}}),
      "");
  EXPECT_EQ(test.target_dir, "/tmp/x/");
  EXPECT_EQ(test.target, "/tmp/x/Quorvel.ofx.bundle");
  EXPECT_TRUE(test.test_resolve_open);
  // The switch is compared with "1"; other words that suggest yes do not turn it on.
  EXPECT_FALSE(settings_from(env({{"QUORVEL_TEST_RESOLVE_OPEN", "true"}}), "").test_resolve_open);
}

TEST(InstallerSettings, OwnershipChangeOnlyOutsideTestMode) {
  // A null `dir` makes the variable look unset, which selects the system folder.
  auto env = [](const char* dir) {
    return [dir](const char* name) -> const char* {
      return std::string(name) == "QUORVEL_INSTALL_DIR" ? dir : nullptr;
    };
  };
  std::vector<std::string> system = install_commands(settings_from(env(nullptr), ""), "/src/Quorvel.ofx.bundle");
  std::vector<std::string> test = install_commands(settings_from(env("/t"), ""), "/src/Quorvel.ofx.bundle");
  // Both lists must have the same length for the comparison by index below; test mode puts "true"
  // where the ownership change stands instead of leaving the command out.
  ASSERT_EQ(system.size(), test.size());
  for (size_t i = 0; i < system.size(); ++i) {
    // The paths differ between the two lists, so a difference alone proves nothing; the "true" on
    // the test side marks the wanted entry. The ownership is set on the ".new" copy, not on the
    // final path.
    if (system[i] != test[i] && test[i] == "true") {
      EXPECT_EQ(system[i], "chown -R root:wheel '/Library/OFX/Plugins/Quorvel.ofx.bundle.new'");
      return;
    }
  }
  ADD_FAILURE() << "no ownership change";
}

// Gives each test its own temporary folder and helpers that write a bundle holding just an
// Info.plist.
class InstallerVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qv-installer-version-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string bundle(const std::string& plist) {
    // The counter gives every call a new folder, b0.bundle, b1.bundle and so on, so one test can
    // make several bundles without overwriting.
    std::string b = dir_ + "/b" + std::to_string(n_++) + ".bundle";
    std::filesystem::create_directories(b + "/Contents");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before `version` reads it. Binary mode keeps the bytes of the binary property list
    // unchanged.
    std::ofstream(b + "/Contents/Info.plist", std::ios::binary) << plist;
    return b;
  }
  static std::string xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
  }

  std::string dir_;
  int n_ = 0;
};

TEST_F(InstallerVersion, ReadsTheShortVersionText) {
  EXPECT_EQ(version(std::string(QV_TEST_FIXTURES) + "/Quorvel.ofx.bundle"), "1.2.3");
  // The entity must come back decoded, which shows that the XML is parsed and not searched as
  // text.
  EXPECT_EQ(version(bundle(xml("<key>CFBundleShortVersionString</key><string>2.0 &amp; up</string>"))), "2.0 & up");
  EXPECT_EQ(version(bundle(xml("<key>CFBundleShortVersionString</key><integer>2</integer>"))), std::nullopt)
      << "not text";
  EXPECT_EQ(version(bundle(xml("<key>Inner</key><dict><key>CFBundleShortVersionString</key><string>9</string></dict>"))),
            std::nullopt)
      << "only the top-level dictionary counts";
  EXPECT_EQ(version(bundle(xml("<key>CFBundleVersion</key><string>7</string>"))), std::nullopt) << "missing key";
  EXPECT_EQ(version(bundle("<plist><dict><key>CFBundleShortVersionString</key><string>1")), std::nullopt)
      << "cut short";
  EXPECT_EQ(version(bundle("")), std::nullopt) << "empty file";
  EXPECT_EQ(version(dir_ + "/missing.bundle"), std::nullopt) << "no file";

  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "CFBundleShortVersionString", plist_new_string("4.5.6"));
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bin, &length);
  // Built with the length, because a binary property list contains NUL bytes.
  std::string binary(bin, length);
  plist_to_bin_free(bin);
  // Freeing the root also frees the string node, which the dictionary took over when it was set.
  plist_free(root);
  EXPECT_EQ(version(bundle(binary)), "4.5.6") << "binary property list";
}

}  // namespace
}  // namespace qvinstall
