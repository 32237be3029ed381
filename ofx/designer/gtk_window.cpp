// The Designer window on Linux: a GTK window with a WebKitGTK web view.
//
// The page is served under the "qv-designer" scheme from the designer folder
// and nowhere else (no file URLs, so no file access from them); navigation
// away from it is refused. Page messages arrive through the script message
// handler "quorvel" as JSON; the core answers with scripts evaluated in the
// page. The modal run is a nested GLib main loop on the calling thread.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "designer/designer_window.h"

namespace qvdesigner {
namespace {

// Used for registering the handler, for marking the scheme as secure and for the navigation check;
// kPageUri must begin with it. The host part of that URI plays no role in serve(), which looks at
// the path alone.
constexpr const char* kScheme = "qv-designer";
constexpr const char* kPageUri = "qv-designer://designer/index.html";

// Heap holder that carries a std::function through GLib's untyped callback pointer.
struct Task {
  std::function<void()> run;
};

// Runs a task once. Exceptions stop here because they must not unwind through GLib's C frames.
gboolean run_task(gpointer data) {
  try {
    static_cast<Task*>(data)->run();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes away, whether or not the task ran, so a dropped task does
// not leak.
void free_task(gpointer data) { delete static_cast<Task*>(data); }

// Queues on the default main context and may be called from other threads. Default priority is
// higher than GLib's usual idle priority, so posted work does not wait for redraws to finish.
void post_task(guint delay_ms, std::function<void()> fn) {
  if (delay_ms == 0) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task{std::move(fn)}, free_task);
  } else {
    g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run_task, new Task{std::move(fn)}, free_task);
  }
}

// Matches the extension case-sensitively: "a.png" is an image, "a.PNG" falls through to plain
// bytes.
const char* mime_of(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

// Every refusal reports "not found" to the page. The error remains this function's to free after
// the request is finished.
void refuse(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves a file of the designer folder; anything outside it is refused.
void serve(WebKitURISchemeRequest* request, gpointer folder_text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Resolves links in the folder's own path, so the prefix test below compares two resolved paths.
  // A missing folder sets `ec` and refuses the request.
  const fs::path folder = fs::canonical(static_cast<const char*>(folder_text), ec);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw ? raw : "";
  // Any ".." in the path is refused, even inside a name such as "a..b.js".
  if (ec || path.empty() || path[0] != '/' || path.find("..") != std::string::npos) {
    refuse(request, "not a designer file");
    return;
  }
  // The leading slash has to go: joining a folder with the absolute "/index.html" would yield
  // "/index.html" itself. Resolving the result also follows symbolic links, so a link that leads
  // out of the folder is judged by its target.
  const fs::path file = fs::weakly_canonical(folder / path.substr(1), ec);
  // The closing slash stops a sibling folder from matching: "/x/designer-old/a.js" starts with
  // "/x/designer" but not with "/x/designer/".
  const std::string base = folder.string() + "/";
  if (ec || file.string().compare(0, base.size(), base) != 0 || !fs::is_regular_file(file, ec)) {
    refuse(request, "not a designer file");
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string body = bytes.str();
  // g_bytes_new copies the data, so `body` may go out of scope while WebKit is still reading the
  // stream.
  GBytes* data = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, mime_of(file));
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops just the references taken here; the response holds the stream and the stream holds the
  // bytes for as long as they are needed.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// Modal run for one window: run() blocks in a nested loop until stop(), while posted tasks and the
// timer are served on the same thread. Once stopped it does not loop again.
class GtkModal final : public ModalRun {
 public:
  GtkModal() : loop_(g_main_loop_new(nullptr, FALSE)) {}
  ~GtkModal() override {
    stop_timer();
    g_main_loop_unref(loop_);
  }
  void run() override {
    if (show) show();
    // Quitting a loop that has not started has no effect, so a stop() that came before or during
    // show() is remembered in `stopped_` and checked here.
    if (!stopped_) g_main_loop_run(loop_);
  }
  void stop() override {
    stopped_ = true;
    if (g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
  }
  void post(std::function<void()> task) override { post_task(0, std::move(task)); }
  // One timer at a time: starting replaces the previous one. The interval is cut to whole
  // milliseconds, so 0.25 seconds gives 250.
  void start_timer(double seconds, std::function<void()> tick) override {
    stop_timer();
    tick_ = std::move(tick);
    timer_ = g_timeout_add(static_cast<guint>(seconds * 1000), on_tick, this);
  }
  void stop_timer() override {
    if (timer_ != 0) g_source_remove(timer_);
    // Zero marks "no timer", so a second stop does not remove a source id twice.
    timer_ = 0;
  }
  std::function<void()> show;

 private:
  static gboolean on_tick(gpointer self) {
    auto* modal = static_cast<GtkModal*>(self);
    // A copy is run because the tick may call start_timer, which replaces `tick_` and would
    // destroy the function while it is executing.
    std::function<void()> tick = modal->tick_;
    if (tick) tick();
    // If the tick stopped the timer, the source is already destroyed and this return value does
    // not bring it back.
    return G_SOURCE_CONTINUE;
  }
  GMainLoop* loop_;
  bool stopped_ = false;
  guint timer_ = 0;
  std::function<void()> tick_;
};

class GtkPicker final : public FilePicker {
 public:
  // Set by build_window once the window exists, so that the dialog opens above it.
  GtkWindow* parent = nullptr;
  // Blocks in a nested loop of its own, during which timers and posted tasks still run. The result
  // is empty when the user cancels or when the choice has no local file name.
  std::optional<std::string> pick_audio(const std::string& title) override {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Audio and movies");
    gtk_file_filter_add_mime_type(filter, "audio/*");
    gtk_file_filter_add_mime_type(filter, "video/*");
    // The chooser takes over the filter's floating reference, so the filter is not released here
    // and goes with the dialog.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    std::optional<std::string> picked;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (name) picked = name;
      g_free(name);
    }
    gtk_widget_destroy(dialog);
    return picked;
  }
};

// Frames are listed in GDK's monitor order, and mouse_screen and main_screen return indexes into
// that same order; change them together.
class GtkScreens final : public Screen {
 public:
  std::vector<ScreenRect> visible_frames() const override {
    std::vector<ScreenRect> frames;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return frames;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle area;
      // The work area leaves out panels and docks, so a window placed within it is not covered by
      // them.
      gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
      frames.push_back({static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
                        static_cast<double>(area.height)});
    }
    return frames;
  }
  int mouse_screen() const override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return -1;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return index_of(display, gdk_display_get_monitor_at_point(display, x, y));
  }
  int main_screen() const override {
    GdkDisplay* display = gdk_display_get_default();
    return display ? index_of(display, gdk_display_get_primary_monitor(display)) : -1;
  }

 private:
  // Translates a monitor into its index. A null monitor, as when no primary one is set, skips the
  // loop and gives -1.
  static int index_of(GdkDisplay* display, GdkMonitor* monitor) {
    for (int i = 0; monitor && i < gdk_display_get_n_monitors(display); ++i) {
      if (gdk_display_get_monitor(display, i) == monitor) return i;
    }
    return -1;
  }
};

// Joins both sides of the conversation: as PageBridge it carries the core's scripts to the page,
// and as DesignerWindow it serves drivers. open() must run before core() or the script calls are
// used, since it creates the core and the view.
class GtkDesigner final : public DesignerWindow, public PageBridge {
 public:
  explicit GtkDesigner(DesignerWindowOptions options) : options_(std::move(options)) {}

  // Signal handlers are disconnected before anything is destroyed, so teardown cannot call back
  // into this object. The core is a member and is still alive throughout this body, which the
  // queued tasks run at the end may rely on.
  ~GtkDesigner() override {
    if (manager_) {
      g_signal_handlers_disconnect_by_data(manager_, this);
      webkit_user_content_manager_unregister_script_message_handler(manager_, "quorvel");
    }
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (window_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      // Destroying the window also destroys the web view inside it, so `view_` is not released
      // separately.
      gtk_widget_destroy(window_);
    }
    // Cleared before the queue is drained: run_script, evaluate and snapshot test `view_` and do
    // nothing once it is null.
    window_ = nullptr;
    view_ = nullptr;
    if (manager_) g_object_unref(manager_);
    if (context_) g_object_unref(context_);
    // Let the window and the web process go, and run what was queued for
    // the window (it does nothing now).
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }

  DesignerOpenResult open(DesignerOpenRequest request) {
    // Starts from the caller's platform and replaces page, modal, picker, links and screen; the
    // other members, such as jobs or the engine factory, pass through unchanged.
    DesignerPlatform platform = options_.platform;
    platform.page = this;
    platform.modal = &modal_;
    platform.picker = &picker_;
    platform.links = options_.links;
    platform.screen = &screens_;
    core_owned_ = std::make_unique<DesignerCore>(std::move(request), std::move(platform));
    core_ = core_owned_.get();
    // Creates the context and view that the loading below needs. It follows the core's creation
    // because the signal handlers it connects use `core_`.
    build_window();
    const PageSource source = core_->page_source(options_.designer_folder);
    if (source.found) {
      folder_ = source.folder;
      // Must come before the load, or the page URI would have no handler. The context gets its own
      // copy of the folder path and frees it with g_free.
      webkit_web_context_register_uri_scheme(context_, kScheme, serve, g_strdup(folder_.c_str()), g_free);
      webkit_web_view_load_uri(view_, kPageUri);
    } else {
      // Without a page folder the core's inline HTML is shown; it loads as about:blank, which
      // on_policy lets through.
      webkit_web_view_load_html(view_, source.inline_html.c_str(), nullptr);
    }
    // Held back until GtkModal::run calls it, so the window appears when the core starts its modal
    // run.
    modal_.show = [this] {
      gtk_widget_show_all(window_);
      gtk_window_present(GTK_WINDOW(window_));
      // Posted rather than called, so the callback runs inside the modal loop, where the answers
      // to evaluate() can arrive.
      if (options_.on_shown) post_task(0, [this] { options_.on_shown(*this); });
    };
    return core_->run_modal();
  }

  // Fire and forget: no callback is given, so the script's value and errors are dropped.
  void run_script(const std::string& script) override {
    if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void evaluate(const std::string& script, std::function<void(const std::string&)> done) override {
    if (!view_) return;
    // The callback moves to the heap because the answer arrives after this call has returned;
    // evaluated() takes ownership and deletes it.
    auto* pending = new std::function<void(const std::string&)>(std::move(done));
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, evaluated, pending);
  }

  void snapshot(const std::string& png_path, std::function<void(bool)> done) override {
    if (!view_) return;
    // Owned by snapped() from here on, in the same way.
    auto* pending = new Snap{png_path, std::move(done)};
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapped, pending);
  }

  void after(int ms, std::function<void()> task) override { post_task(static_cast<guint>(ms), std::move(task)); }

 private:
  struct Snap {
    std::string path;
    std::function<void(bool)> done;
  };

  // Builds window and view without showing them. Handlers and settings are in place before open()
  // loads anything, so the first load already runs under them.
  void build_window() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), kWindowTitle);
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    const PanelPlace place = place_panel(screens_);
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(place.frame.w), static_cast<int>(place.frame.h));
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(place.frame.x), static_cast<int>(place.frame.y));
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(place.min_w);
    hints.min_height = static_cast<int>(place.min_h);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    picker_.parent = GTK_WINDOW(window_);

    // Scheme handlers belong to a context, so a context per window ties the served folder to this
    // window and not to WebKit's shared default context.
    context_ = webkit_web_context_new();
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_), kScheme);
    manager_ = webkit_user_content_manager_new();
    // The detail after "::" must equal the name registered next. Connecting first means no message
    // can arrive before there is a handler.
    g_signal_connect(manager_, "script-message-received::quorvel", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(manager_, "quorvel");
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", manager_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Roughly 25, 24, 22 on a 0 to 255 scale: a near-black shown until the page paints its own
    // background.
    const GdkRGBA background{0.098, 0.094, 0.086, 1.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  }

  // Converts the page's value to JSON text and parses it again, so the core deals with nlohmann
  // types and not with WebKit's. Values with no JSON form are ignored.
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* d = static_cast<GtkDesigner*>(self);
    // Borrowed from `result`, so it is not released here, unlike the value in evaluated().
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = value ? jsc_value_to_json(value, 0) : nullptr;
    if (!text) return;
    const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (!body.is_discarded()) d->core_->on_message(body);
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    static_cast<GtkDesigner*>(self)->core_->page_load_failed();
    // FALSE lets WebKit carry on with its own handling of the failed load after the core has been
    // told.
    return FALSE;
  }

  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<GtkDesigner*>(self)->core_->page_stopped();
  }

  // The view shows the page and nothing else; links go through "openUrl".
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Covers window.open and links that ask for a new window: the request is dropped, and TRUE
    // tells WebKit the decision has been made.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Other decisions, such as those on responses, keep WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string u = uri ? uri : "";
    if (u.rfind(std::string(kScheme) + "://", 0) == 0 || u == "about:blank") return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkDesigner*>(self)->core_->window_closed();
    // TRUE keeps GTK from destroying the window on its own; the core is told of the closing, and
    // the destructor destroys `window_` later.
    return TRUE;
  }

  // Takes back the callback from evaluate() and calls it once whether the script succeeded or
  // failed. On failure there is no value, so the text stays empty.
  static void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(const std::string&)>> done(
        static_cast<std::function<void(const std::string&)>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    std::string text;
    if (value) {
      char* s = jsc_value_to_string(value);
      if (s) text = s;
      g_free(s);
      g_object_unref(value);
    }
    if (error) g_error_free(error);
    // A driver may pass an empty function, which would throw if called.
    if (*done) (*done)(text);
  }

  // Reports true when WebKit delivered a picture and cairo wrote it; a failed snapshot or an
  // unwritable path both give false.
  static void snapped(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Snap> snap(static_cast<Snap*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    bool written = false;
    if (surface) {
      written = cairo_surface_write_to_png(surface, snap->path.c_str()) == CAIRO_STATUS_SUCCESS;
      cairo_surface_destroy(surface);
    }
    if (error) g_error_free(error);
    if (snap->done) snap->done(written);
  }

  DesignerWindowOptions options_;
  std::unique_ptr<DesignerCore> core_owned_;
  GtkModal modal_;
  GtkPicker picker_;
  GtkScreens screens_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  std::string folder_;
};

// One round of the wait: ask the page for its frame count, then either run the script or come back
// in 200 ms. `left_ms` falls by 200 per round and leaves out the time the answers take, so 120000
// allows 600 questions before the window is closed.
void poll_preview(DesignerWindow& window, std::shared_ptr<std::string> script, int left_ms) {
  // Tested first, so a round still queued when the window closes ends the chain without touching
  // the page.
  if (window.core().closed()) return;
  if (left_ms <= 0) {
    window.core().window_closed();
    return;
  }
  // A page that has not set the count answers '0', and a script error answers "", which atoi also
  // reads as 0; both mean "not yet". The shared pointer spares copying the script in every round.
  window.evaluate("document.documentElement.dataset.frames || '0'", [&window, script, left_ms](const std::string& text) {
    if (std::atoi(text.c_str()) >= 1) {
      window.evaluate(*script, [](const std::string&) {});
      return;
    }
    window.after(200, [&window, script, left_ms] { poll_preview(window, script, left_ms - 200); });
  });
}

}  // namespace

void run_when_previewed(DesignerWindow& window, std::string script, int give_up_ms) {
  poll_preview(window, std::make_shared<std::string>(std::move(script)), give_up_ms);
}

DesignerOpenResult open_designer_window(DesignerOpenRequest request, DesignerWindowOptions options) {
  DesignerOpenResult result;
  try {
    // A host's own on_shown takes precedence; the driver script is then not run from here.
    if (!options.driver_script.empty() && !options.on_shown) {
      // Captures a copy of the script, because `options` is moved into the window further down.
      options.on_shown = [script = options.driver_script](DesignerWindow& w) { run_when_previewed(w, script); };
    }
    // Unlike gtk_init, this returns FALSE when there is no display and does not end the host
    // process. It must succeed before GtkDesigner creates widgets.
    if (!gtk_init_check(nullptr, nullptr)) {
      result.error = "The Designer window could not open: there is no display.";
      return result;
    }
    // Lives inside the try block, so the window is torn down before the function returns and also
    // when open() throws.
    GtkDesigner window(std::move(options));
    result = window.open(std::move(request));
  } catch (const std::exception& e) {
    // Starts over from a blank result, so nothing set before the failure reaches the caller next
    // to the error.
    result = DesignerOpenResult{};
    result.error = std::string("The Designer window failed: ") + e.what();
  } catch (...) {
    result = DesignerOpenResult{};
    result.error = "The Designer window failed.";
  }
  return result;
}

}  // namespace qvdesigner

// C entry point looked up by the plug-in. Request and options are moved from, so the caller must
// not count on their contents afterwards. If any pointer is null it returns without touching
// `result`.
extern "C" void QvDesignerOpenWindow(qvdesigner::DesignerOpenRequest* request,
                                     qvdesigner::DesignerWindowOptions* options, qvdesigner::DesignerOpenResult* result) {
  if (!request || !options || !result) return;
  try {
    *result = qvdesigner::open_designer_window(std::move(*request), std::move(*options));
  } catch (...) {
    // Exceptions must not cross the C boundary; anything that escapes while moving the arguments
    // or the result is turned into a result that is not accepted.
    result->accepted = false;
    result->stack_json.clear();
    result->error = "The Designer window failed.";
  }
}
