// The Layers plug-in's way into the Designer: how densely frames around the
// playhead are captured and how each goes into the request. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>

#include "designer/designer_core.h"

namespace qvofx {

// The capture stride in frames (at least 1): about every frame of a 30 fps
// clip for an empty stack or one with the VHS effect, else about every
// tenth of a second.
double preview_stride(double fps, const std::string& stack);

// Adds a float RGBA frame (`pixels` at its bottom-left corner, rows
// `row_bytes` apart, upward) to the request, downscaled nearest-neighbour to
// at most about 1.5 million pixels and 1600 a side, top row first. The first
// frame sets the preview and source sizes; a later one of another size, or
// bad arguments, is refused (false).
bool append_frame(qvdesigner::DesignerOpenRequest& request, const void* pixels, long row_bytes, int width,
                  int height, double render_scale, double clip_time, double offset);

}  // namespace qvofx

extern "C" {
// For hosts that drive the plug-in without a user: the stack that the next
// Designer opening applies without showing a window ("" cancels it, null
// shows the window again).
void QvDesignerAnswer(const char* stack);
// For hosts that drive the plug-in without a user: a script that the next
// Designer windows run in the page once it shows a preview (null: none).
void QvDesignerScript(const char* script);
// How many frames and of what size the last Designer opening was handed.
void QvDesignerLastCapture(int32_t* frames, int32_t* width, int32_t* height, double* clip_span);
}
