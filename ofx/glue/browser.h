// Opening a link in the user's browser, and the display's backing scale.
//
// Both belong to the main thread and hand their work to the main queue when
// called elsewhere. This build has no desktop to talk to: the opened links
// are kept for the tests to read (`opened_links`), and the screens are a
// stand-in the tests set (`set_screens`).
#pragma once

#include <string>
#include <vector>

extern "C" {
// Queues the link for opening when `text` is a URL (scheme ":" rest, no
// blanks or control characters); null or anything else does nothing.
void QvOpenUrl(const char* text);
// Device pixels per screen point: read and cached on the main thread; from
// other threads the cached value (2 before the first read), with a read
// queued on the main queue.
double QvBackingScale(void);
}

namespace qvofx {

bool is_url(const char* text);
std::vector<std::string> opened_links();

// The screens: the scale of the main window's screen and of the key
// window's (0 when there is no such window) and of every attached screen.
void set_screens(double main_window, double key_window, std::vector<double> screens);

}  // namespace qvofx
