// Text edits of a WGSL bundle that turn run-time switches into constants
// before the text becomes a shader module, so the GPU compiler drops the
// dead code. They work on plain text: comments are known only where said,
// and declarations are matched by a fixed pattern. A declared constant is
// matched by the name its identifier ends with, since bundles prefix private
// names ("FIELD_ON" matches `_murv_b9dc0423__FIELD_ON`).
//
// Positions are bytes of UTF-8 text. Bytes that do not form valid UTF-8 are
// taken as one character each that is neither part of an identifier nor
// white space. Pure functions, any thread; none fails (std::bad_alloc aside).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Flips the first declaration "const <...>name : bool = <from> ;" (white
// space optional around each token) to `to`, changing only that value word.
// The identifier may carry a prefix of identifier characters (Unicode
// Alphabetic or Numeric, or "_") in front of name, and "const" must come
// before it after Unicode White_Space is dropped. A declaration already
// holding the other value, or without ": bool", does not match: the text
// comes back unchanged.
std::string set_flag(std::string_view text, std::string_view name, bool from, bool to);

// Compiles sound moves out: declares `qvMovesInert`, a zero-valued constant
// of the `moves` uniform's struct type, right after that uniform's ";" and
// points every use of `moves` at it. Comments, longer identifiers, members
// reached after "." and names declared with ":" are left alone. Nothing when
// the text mentions MOVES_ON, declares no "var<uniform> moves" or uses it
// nowhere.
std::optional<std::string> moves_plain(std::string_view text);

// Sets every "const <...>FIELD_ON: bool = true;" declaration to false
// (ASCII identifiers and white space only). Nothing when none matched.
std::optional<std::string> field_plain(std::string_view text);

// Whether the text names a FIELD_ON switch anywhere but where it declares
// one (a name followed by ":"): without such a use the field-plain text
// compiles to the same program.
bool reads_field_switch(std::string_view text);

}  // namespace qv
