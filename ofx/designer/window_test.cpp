// The real Designer window under a virtual X display of the test's own, with
// the real page: it opens, receives the init payload, shows a preview, takes
// a control change and applies. A screenshot is left in the build folder.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "designer/designer_window.h"
#include "designer/stack_text.h"
#include "designer/virtual_display.h"

namespace qvdesigner {
namespace {

using nlohmann::json;

DesignerOpenRequest two_frames() {
  DesignerOpenRequest r;
  r.host_name = "Test Host";
  r.layers = 4;
  r.stack_json = default_stack_json("threshold", "house");
  r.time_seconds = 2;
  r.fps = 24;
  r.preview_width = 64;
  r.preview_height = 36;
  r.clip_span_seconds = 0.2;
  for (int i = 0; i < 2; ++i) {
    PreviewFrame f;
    f.offset_seconds = 0.1 * i;
    f.time_seconds = 2 + 0.1 * i;
    f.rgba32f.resize(64 * 36 * 4);
    // A row holds 64 pixels of 4 floats, 256 values, so the ramp from 0 to 1 starts afresh on each
    // row and the rows are alike. Every fourth float is alpha and is set opaque.
    for (size_t p = 0; p < f.rgba32f.size(); ++p) f.rgba32f[p] = p % 4 == 3 ? 1.0f : static_cast<float>(p % 256) / 255;
    r.frames.push_back(std::move(f));
  }
  return r;
}

// Drives the page like a user: waits for a preview, takes a picture, moves a
// slider, waits for the new preview and applies.
class Driver {
 public:
  // The callbacks given to the window capture `this`, so the driver has to live until the window
  // is done. The test therefore owns it outside on_shown.
  explicit Driver(DesignerWindow& w) : window_(w), start_(std::chrono::steady_clock::now()) {}

  // Polls the page and moves through the stages: 0 waits for the init payload and a first frame, 1
  // covers the chain of page actions, 2 waits for a newer frame, 3 means apply was clicked.
  void step() {
    if (std::chrono::steady_clock::now() - start_ > std::chrono::seconds(150)) {
      failure = "timed out in stage " + std::to_string(stage_);
      // Closes the window as well as noting the stage, so a stuck page ends in a readable failure.
      window_.core().window_closed();
      return;
    }
    window_.evaluate("JSON.stringify(document.documentElement.dataset)", [this](const std::string& text) {
      // Parsing without exceptions gives a value that is no object when the text is bad, so such
      // an answer counts as zero frames and the page is polled again. Dataset values are strings,
      // hence atoi.
      const json data = json::parse(text.empty() ? "{}" : text, nullptr, false);
      const int frames = data.is_object() && data.contains("frames") ? std::atoi(data["frames"].get<std::string>().c_str()) : 0;
      saw_init = saw_init || (data.is_object() && data.contains("init"));
      if (stage_ == 0 && saw_init && frames >= 1) {
        stage_ = 1;
        frames_before_change = frames;
        window_.snapshot(QV_ARTEFACTS "/designer_window.png", [this](bool ok) {
          screenshot = ok;
          check_policy();
        });
        // No poll is scheduled here. The snapshot's callback starts check_policy, change and
        // edit_list in turn, and the last of these resumes polling in stage 2.
        return;
      }
      // The count was taken before the slider moved, so a higher one shows that a further preview
      // has arrived.
      if (stage_ == 2 && frames > frames_before_change) {
        stage_ = 3;
        window_.evaluate("document.getElementById('apply').click(); 'clicked'", [](const std::string&) {});
        return;
      }
      window_.after(200, [this] { step(); });
    });
  }

  // The page's content security policy refuses inline scripts and any
  // load from outside the page's own files.
  void check_policy() {
    // Answers "undefined" when the inline script did not run and "1" when it did.
    window_.evaluate(
        "(function(){ const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
        " document.head.append(s); const i = document.createElement('img'); i.src = 'file:///etc/hostname';"
        " document.body.append(i); return String(window.__inline); })()",
        [this](const std::string& text) {
          inline_result = text;
          change();
        });
  }

  void change() {
    // Setting a value from script fires no event, so the change event is sent by hand. The answer
    // has the form key=value, which the test splits to find the same value in the applied stack.
    window_.evaluate(
        "(function(){ const i = document.querySelector('#layer .row input[type=range][data-key]');"
        " i.value = i.max; i.dispatchEvent(new Event('change')); return i.dataset.key + '=' + i.value; })()",
        [this](const std::string& text) {
          changed = text;
          edit_list();
        });
  }

  // A list value shows as JSON; text that does not parse keeps the list.
  void edit_list() {
    // Returns the text first shown and, after the bad edit, the field's validity, joined by a bar.
    window_.evaluate(
        "(function(){ const i = document.querySelector('#layer .row input[type=text][data-key=moves]');"
        " if (!i) return 'no moves field'; const shown = i.value; i.value = '[{'; i.dispatchEvent(new Event('change'));"
        " return shown + '|' + String(i.validity.valid); })()",
        [this](const std::string& text) {
          list_edit = text;
          stage_ = 2;
          window_.after(200, [this] { step(); });
        });
  }

  bool saw_init = false;
  bool screenshot = false;
  int frames_before_change = 0;
  std::string changed, failure, inline_result, list_edit;

 private:
  DesignerWindow& window_;
  std::chrono::steady_clock::time_point start_;
  int stage_ = 0;
};

// A test program that aborts leaves no display server behind, and none that
// holds its output open (ctest would wait on it for ever).
TEST(VirtualDisplay, EndsWithAnAbortedProgram) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    // An instance of its own instead of the shared display(), so the server belongs to this child.
    // abort() below skips the destructor, which leaves the parent-death signal set in spawn() to
    // stop the server.
    qvtest::VirtualDisplay d;
    const char* display = getenv("DISPLAY");
    // Sends the server's pid and the display number without its colon, for example "1234 150".
    const std::string line = std::to_string(d.pid()) + " " + (display ? display + 1 : "") + "\n";
    if (write(1, line.data(), line.size()) < 0) _exit(2);
    abort();
  }
  // The parent's copy of the write end must be closed, or read would never report the end of the
  // output.
  close(out[1]);
  std::string text;
  bool closed = false;
  // Leaves more time than the 10 seconds (200 waits of 50 ms) the constructor may spend on one
  // display number.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!closed && std::chrono::steady_clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    // The short timeout brings the loop back to its deadline check even when nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    // read gives 0 only once no process holds the write end, so this also proves that the server
    // did not keep it.
    if (n <= 0) closed = true;
    else text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << text;
  const pid_t server = static_cast<pid_t>(std::atoi(text.c_str()));
  ASSERT_GT(server, 0) << "the display started: " << text;
  EXPECT_TRUE(closed) << "the output is closed once the program is gone";
  // The stat file begins with pid, name and state. A file that cannot be read means the process is
  // gone; state Z means it has ended and merely waits to be collected by its new parent.
  auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
    std::string pid, name, state;
    return !(stat >> pid >> name >> state) || state == "Z";
  };
  // The signal reaches the server on its own time, so up to 5 seconds are allowed.
  for (int i = 0; i < 100 && !gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(gone()) << "the display server ended with the program";
  if (!gone()) kill(server, SIGTERM);
  const std::string number = text.substr(text.find(' ') + 1, text.find('\n') - text.find(' ') - 1);
  EXPECT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X" + number)) << "and took its socket with it";
}

TEST(DesignerWindow, OpensPreviewsEditsAndApplies) {
  ASSERT_TRUE(qvtest::display().running()) << "Xvfb did not start";
  std::unique_ptr<Driver> driver;
  DesignerWindowOptions options;
  options.designer_folder = QV_DESIGNER_PAGE;
  std::vector<std::string> failures;
  options.platform.failed = [&](const std::string& code, const std::string& context) {
    failures.push_back(code + ":" + context);
  };
  // The driver can only be made once the window exists. Its later steps run from the window's
  // callbacks while open_designer_window is still working, so its fields are read after that call
  // returns.
  options.on_shown = [&](DesignerWindow& w) {
    driver = std::make_unique<Driver>(w);
    driver->step();
  };
  const DesignerOpenResult result = open_designer_window(two_frames(), std::move(options));
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->failure, "");
  EXPECT_TRUE(driver->saw_init) << "the page received __qvInit";
  EXPECT_TRUE(driver->screenshot) << "a screenshot was written";
  EXPECT_TRUE(std::filesystem::exists(QV_ARTEFACTS "/designer_window.png"));
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(driver->inline_result, "undefined") << "inline scripts are refused";
  ASSERT_TRUE(result.accepted) << result.error;
  const size_t eq = driver->changed.find('=');
  ASSERT_NE(eq, std::string::npos) << driver->changed;
  const std::string key = driver->changed.substr(0, eq);
  const double value = std::atof(driver->changed.c_str() + eq + 1);
  const json stack = json::parse(result.stack_json, nullptr, false);
  ASSERT_TRUE(stack.is_object()) << result.stack_json;
  ASSERT_EQ(stack["steps"].size(), 1u);
  EXPECT_EQ(stack["steps"][0]["id"], "threshold");
  EXPECT_DOUBLE_EQ(stack["steps"][0]["values"][key].get<double>(), value) << "the slider's new value is applied";
  // The number 1, which nlohmann::json does not treat as equal to true. default_stack_json wrote
  // true, so this is the page's own text and not the request's handed back.
  EXPECT_EQ(stack["steps"][0]["enabled"], 1);
  EXPECT_EQ(driver->list_edit, "[]|false") << "the moves list shows as JSON and refuses text that does not parse";
  const json& values = stack["steps"][0]["values"];
  EXPECT_TRUE(!values.contains("moves") || values["moves"].is_array()) << "and stays a list: " << values.dump();
}

TEST(DesignerWindow, MissingPageShowsTheNoticeAndReportsIt) {
  ASSERT_TRUE(qvtest::display().running()) << "Xvfb did not start";
  DesignerWindowOptions options;
  options.designer_folder = "/nonexistent/designer";
  std::vector<std::string> failures;
  options.platform.failed = [&](const std::string& code, const std::string& context) {
    failures.push_back(code + ":" + context);
  };
  options.platform.make_engine = [] { return static_cast<QvEngine*>(nullptr); };
  // Poll the page until the notice is in (a loaded machine can take seconds), then close; without the notice
  // in time, apply so that the test fails.
  std::function<void(DesignerWindow&, int)> poll = [&poll](DesignerWindow& w, int tries) {
    // The lambda calls itself through the reference to `poll`, so that variable must stay alive
    // until open_designer_window has returned.
    w.after(250, [&w, &poll, tries] {
      w.evaluate("document.body ? document.body.textContent : ''", [&w, &poll, tries](const std::string& text) {
        const bool shown = text.find("assets missing") != std::string::npos;
        if (!shown && tries > 0) return poll(w, tries - 1);
        // An apply makes the result accepted, which the check on result.accepted below turns into
        // a failure.
        if (!shown) w.core().on_message({{"type", "apply"}, {"stackJson", "?"}});
        w.core().window_closed();
      });
    });
  };
  // 120 further tries at 250 ms each give the page at least 30 seconds.
  options.on_shown = [&poll](DesignerWindow& w) { poll(w, 120); };
  const DesignerOpenResult result = open_designer_window(two_frames(), std::move(options));
  EXPECT_FALSE(result.accepted) << "closing the window is a cancel, and the notice was shown";
  EXPECT_EQ(result.stack_json, "");
  // Compares the whole list, so a second report would fail the test as surely as a missing one.
  EXPECT_EQ(failures, std::vector<std::string>{"FILES_MISSING:open"});
}

}  // namespace
}  // namespace qvdesigner
