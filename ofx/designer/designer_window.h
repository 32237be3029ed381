// Opening the Designer window. On Linux it is a GTK window holding a WebKit
// web view (gtk_window.cpp); the page is served from the designer folder
// only, under a scheme of its own, and talks to the window through the
// script message handler "quorvel" and script evaluation.
#pragma once

#include <functional>
#include <string>

#include "designer/designer_core.h"

namespace qvdesigner {

class DesignerWindow;

struct DesignerWindowOptions {
  // The folder holding index.html and what it loads.
  std::string designer_folder;
  // Opens allowed links; null opens none.
  UrlOpener* links = nullptr;
  // Passed on to the core (tests).
  DesignerPlatform platform;
  // Called once the window is shown, on the main thread (tests drive the
  // page from here).
  std::function<void(DesignerWindow&)> on_shown;
  // A script run in the page once it shows its first preview, for hosts
  // that drive the window without a user; empty for none.
  std::string driver_script;
};

// Runs the window modally on the calling thread, which must be the one that
// runs the host's user interface; GTK is set up on first use. Without a
// display the window cannot open: the result is not accepted and names the
// reason in `error`.
DesignerOpenResult open_designer_window(DesignerOpenRequest request, DesignerWindowOptions options);

// The open window, for drivers: scripts with a text answer and a picture of
// the page.
class DesignerWindow {
 public:
  virtual ~DesignerWindow() = default;
  DesignerCore& core() { return *core_; }
  // Runs `script` in the page; `done` gets the value as text ("" on a
  // script error), on the main thread.
  virtual void evaluate(const std::string& script, std::function<void(const std::string&)> done) = 0;
  // Writes a PNG of the visible page; `done` gets whether it was written.
  virtual void snapshot(const std::string& png_path, std::function<void(bool)> done) = 0;
  // Calls `task` on the main thread after `ms` milliseconds.
  virtual void after(int ms, std::function<void()> task) = 0;

 protected:
  DesignerCore* core_ = nullptr;
};

// Runs `script` in the page once it has shown its first preview, polling
// every 200 ms; gives up (closing the window) after `give_up_ms`. For hosts
// that drive the window without a user.
void run_when_previewed(DesignerWindow& window, std::string script, int give_up_ms = 120000);

}  // namespace qvdesigner

// The window lives in a module of its own (libquorvel_designer.so beside the
// plug-in), which the plug-in loads only when the Designer opens and never
// unloads, so that hosts that load and unload the plug-in never load the
// window's toolkit. Fills `result`; never throws.
extern "C" void QvDesignerOpenWindow(qvdesigner::DesignerOpenRequest* request,
                                     qvdesigner::DesignerWindowOptions* options, qvdesigner::DesignerOpenResult* result);
