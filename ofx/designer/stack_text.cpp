/*
 * Works on the stack document as raw text. find_json_key yields the offset of a value, and the
 * typed readers or matching carry on from there. summarize_stack reads one object's members by
 * passing the range just inside its braces with top_level set, going from the first step into its
 * mix, and then to the doc object. default_stack_json and upsert_json_field build text instead,
 * with json_escape quoting the names they insert. Names count as known only when they are found in
 * tables such as kEffects and kBlendModes.
 */
#include "designer/stack_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "designer/effect_rows.h"

namespace qvdesigner {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The position of the bracket that closes the one at `open` (same kind,
// string-aware), searched up to `last`; kNotFound when none.
size_t matching(std::string_view text, size_t open, size_t last) {
  // Read before any bounds check, so `open` must be a valid offset of a '[' or '{'. Only that kind
  // of bracket is counted: in [{"a":[1]}] the depth goes 1, 2, 1, 0 and the braces play no part.
  const char o = text[open];
  const char c = o == '[' ? ']' : '}';
  int depth = 0;
  bool in_string = false;
  for (size_t i = open; i < last && i < text.size(); ++i) {
    const char b = text[i];
    if (in_string) {
      if (b == '\\') {
        // Steps over the escaped byte, so an escaped quote does not end the string.
        ++i;
      } else if (b == '"') {
        in_string = false;
      }
    } else if (b == '"') {
      in_string = true;
    } else if (b == o) {
      ++depth;
    } else if (b == c) {
      if (--depth == 0) return i;
    }
  }
  return kNotFound;
}

// The number at `at` as strtod reads it, when one was read and it is finite.
bool read_number(std::string_view text, size_t at, double& out) {
  if (at >= text.size()) return false;
  // strtod needs a terminated string, which a view does not promise, so up to 64 bytes are copied.
  // The copy may run past the number: from 0.5,"blend" strtod stops at the comma and gives 0.5.
  std::string tail(text.substr(at, 64));
  char* end = nullptr;
  const double v = std::strtod(tail.c_str(), &end);
  // No progress means no number, as with a quoted "2". strtod also accepts inf and nan, hence the
  // finite check. On failure `out` is untouched, which lets callers keep their defaults.
  if (end == tail.c_str() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

size_t find_json_key(std::string_view text, std::string_view key, size_t first, size_t last, bool top_level) {
  if (last > text.size()) last = text.size();
  int depth = 0;
  for (size_t i = first; i < last; ++i) {
    const char b = text[i];
    if (b == '[' || b == '{') {
      ++depth;
    } else if (b == ']' || b == '}') {
      if (depth > 0) --depth;
    } else if (b == '"') {
      const bool may_match = !top_level || depth == 0;
      // The raw bytes between the quotes are compared without decoding escapes, and the closing
      // quote must follow at once, so "look" does not match "looks".
      if (may_match && i + 1 + key.size() < last && text.compare(i + 1, key.size(), key) == 0 &&
          text[i + 1 + key.size()] == '"') {
        size_t p = i + 2 + key.size();
        while (p < last && is_space(text[p])) ++p;
        // The colon tells a key from a string value with the same text. Without one, `i` still
        // sits on the opening quote and the loop below skips the string.
        if (p < last && text[p] == ':') {
          ++p;
          while (p < last && is_space(text[p])) ++p;
          // This can equal `last` when nothing follows the colon, so callers check the offset
          // before they read the byte there.
          return p;
        }
      }
      // The quote opens a string: skip it.
      for (++i; i < last; ++i) {
        if (text[i] == '\\') {
          if (i + 1 < last) ++i;
        } else if (text[i] == '"') {
          break;
        }
      }
    }
  }
  return kNotFound;
}

bool read_json_string(std::string_view text, size_t at, std::string& out) {
  if (at >= text.size() || text[at] != '"') return false;
  out.clear();
  for (size_t i = at + 1; i < text.size(); ++i) {
    const char b = text[i];
    if (b == '\\') {
      if (i + 1 >= text.size()) {
        out += b;
        break;
      }
      const char n = text[++i];
      out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else if (b == '"') {
      return true;
    } else {
      out += b;
    }
  }
  return false;
}

bool read_json_bool(std::string_view text, size_t at, bool& out) {
  // The bound is tested first because compare throws when `at` lies past the end.
  if (at < text.size() && text.compare(at, 4, "true") == 0 && text.size() - at >= 4) {
    out = true;
    return true;
  }
  if (at < text.size() && text.size() - at >= 5 && text.compare(at, 5, "false") == 0) {
    out = false;
    return true;
  }
  return false;
}

bool find_first_step_bounds(std::string_view text, size_t& start, size_t& end, int& count) {
  count = 0;
  const size_t v = find_json_key(text, "steps", 0, text.size(), false);
  if (v == kNotFound || v >= text.size() || text[v] != '[') return false;
  const size_t close = matching(text, v, text.size());
  if (close == kNotFound) return false;
  size_t from = v + 1;
  bool found = false;
  while (from < close) {
    const size_t open = text.find('{', from);
    if (open == std::string_view::npos || open >= close) break;
    const size_t shut = matching(text, open, text.size());
    if (shut == kNotFound || shut > close) break;
    if (!found) {
      start = open;
      end = shut;
      found = true;
    }
    ++count;
    // Resuming after the closing brace skips nested objects: [{"mix":{}},{}] counts 2, not 3.
    from = shut + 1;
  }
  return found;
}

std::string upsert_json_field(std::string_view text, size_t open, size_t close, std::string_view key,
                              std::string_view value) {
  if (open >= text.size() || close >= text.size() || close <= open) return std::string(text);
  const size_t v = find_json_key(text, key, open + 1, close, true);
  std::string out;
  if (v == kNotFound) {
    bool empty = true;
    // A body of nothing but whitespace counts as empty and gets no comma before the new member.
    for (size_t i = open + 1; i < close; ++i) empty = empty && is_space(text[i]);
    out.append(text.substr(0, close));
    if (!empty) out += ',';
    out += json_escape(key);
    out += ':';
    out.append(value);
    out.append(text.substr(close));
    return out;
  }
  // Stays at the object's closing brace when the value's end is not found earlier, as for the 2 in
  // {"a":2}, where no delimiter comes before the brace.
  size_t end = close;
  const char b = v < text.size() ? text[v] : '\0';
  if (b == '"') {
    for (size_t i = v + 1; i < close; ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        end = i + 1;
        break;
      }
    }
  } else if (b == '[' || b == '{') {
    const size_t m = matching(text, v, text.size());
    end = m == kNotFound ? close : m + 1;
  } else {
    for (size_t i = v; i < close; ++i) {
      const char c = text[i];
      if (c == ',' || c == '}' || c == ' ' || c == '\r' || c == '\n') {
        end = i;
        break;
      }
    }
  }
  out.append(text.substr(0, v));
  out.append(value);
  // Only the value's own bytes are dropped. In {"k":0.5,"a":2} the value covers offsets 5 to 7, so
  // the comma at 8 and the rest stay as they were.
  out.append(text.substr(end));
  return out;
}

std::string json_escape(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fall into the
  // control-character case.
  for (unsigned char c : text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          // The escape takes six characters and a terminator, seven of the eight bytes.
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string default_stack_json(std::string_view effect, std::string_view look) {
  // Ends in two braces: the first closes doc, the second the root object that both return paths
  // leave open.
  static constexpr const char* kDoc = "\"doc\":{\"loopSeconds\":6,\"transparent\":false,\"transfer\":0}}";
  const EffectRow* row = nullptr;
  for (size_t r = 0; !effect.empty() && r < kEffectCount; ++r) {
    if (effect == kEffects[r].key) {
      row = &kEffects[r];
      break;
    }
  }
  if (!row) return std::string("{\"steps\":[],") + kDoc;
  // Key and params start as the default pair and are replaced together, so a look's name is never
  // written with another look's params.
  std::string look_key = "house";
  std::string params = row->params;
  for (size_t l = 0; !look.empty() && l < row->look_count; ++l) {
    if (look == row->looks[l].key) {
      look_key = row->looks[l].key;
      params = row->looks[l].params;
      break;
    }
  }
  if (params.empty()) params = "{}";
  return "{\"steps\":[{\"id\":" + json_escape(row->key) + ",\"enabled\":true,\"look\":" + json_escape(look_key) +
         ",\"params\":" + params +
         ",\"mix\":{\"opacity\":1,\"blend\":\"normal\",\"appears\":\"all\",\"softness\":0.25}}]," + kDoc;
}

StackSummary summarize_stack(std::string_view text) {
  StackSummary s;
  size_t start = 0, end = 0;
  int count = 0;
  // Without a step the step fields keep the struct's defaults, and the doc object below is still
  // read.
  if (find_first_step_bounds(text, start, end, count)) {
    s.step_count = count;
    std::string str;
    size_t at = find_json_key(text, "id", start + 1, end, true);
    if (at != kNotFound && read_json_string(text, at, str) && !str.empty()) {
      for (size_t r = 0; r < kEffectCount; ++r) {
        if (str == kEffects[r].key) {
          s.effect_row = static_cast<int>(r);
          break;
        }
      }
    }
    at = find_json_key(text, "enabled", start + 1, end, true);
    if (at != kNotFound) read_json_bool(text, at, s.enabled);
    // Label, look and title depend on a known effect. With an unknown id they keep "None" and "No
    // effect", while the step count, enabled flag and mix are still filled in.
    if (s.effect_row >= 0) {
      const EffectRow& row = kEffects[s.effect_row];
      s.effect_label = row.label;
      at = find_json_key(text, "look", start + 1, end, true);
      if (at != kNotFound && read_json_string(text, at, str)) {
        for (size_t l = 0; l < row.look_count; ++l) {
          if (str == row.looks[l].key) {
            s.look_row = static_cast<int>(l);
            break;
          }
        }
      }
      s.title = s.effect_label;
      if (count >= 2) s.title += " +" + std::to_string(count - 1);
      // The bytes C2 B7 are a middle dot in UTF-8. Look row 0, which also stands for a missing or
      // unknown look, is not named in the title.
      if (s.look_row >= 1) s.title += std::string(" \xC2\xB7 ") + row.looks[s.look_row].label;
    }
    at = find_json_key(text, "mix", start + 1, end, true);
    if (at != kNotFound && at < end && text[at] == '{') {
      const size_t mix_end = matching(text, at, end + 1);
      // A mix that is not closed within the step is read up to the step's own brace.
      const size_t last = mix_end == kNotFound ? end : mix_end;
      double v = 0;
      size_t p = find_json_key(text, "opacity", at + 1, last, true);
      if (p != kNotFound && read_number(text, p, v)) s.opacity = v;
      p = find_json_key(text, "softness", at + 1, last, true);
      if (p != kNotFound && read_number(text, p, v)) s.softness = v;
      p = find_json_key(text, "blend", at + 1, last, true);
      if (p != kNotFound && read_json_string(text, p, str)) {
        for (size_t b = 0; b < kBlendModeCount; ++b) {
          if (str == kBlendModes[b].key) s.blend = static_cast<int>(b);
        }
      }
      p = find_json_key(text, "appears", at + 1, last, true);
      if (p != kNotFound && read_json_string(text, p, str)) {
        static constexpr const char* kAppears[] = {"all", "highlights", "midtones", "shadows", "edges"};
        for (int a = 0; a < 5; ++a) {
          if (str == kAppears[a]) s.appears = a;
        }
      }
    }
  }
  // Searched at any depth because the scan begins on the root's brace, which puts the root's
  // members at depth 1.
  const size_t doc = find_json_key(text, "doc", 0, text.size(), false);
  if (doc != kNotFound && doc < text.size() && text[doc] == '{') {
    const size_t close = matching(text, doc, text.size());
    const size_t last = close == kNotFound ? text.size() : close;
    double v = 0;
    size_t p = find_json_key(text, "loopSeconds", doc + 1, last, true);
    if (p != kNotFound && read_number(text, p, v)) s.loop_seconds = v;
    p = find_json_key(text, "transfer", doc + 1, last, true);
    if (p != kNotFound && read_number(text, p, v)) {
      const double t = std::trunc(v);
      // Clamped before the cast, since converting a double outside int's range is undefined: 1.9
      // gives 1, 7 gives 2 and 1e12 gives 2.
      s.transfer = t < 0 ? 0 : t > 2 ? 2 : static_cast<int>(t);
    }
    p = find_json_key(text, "transparent", doc + 1, last, true);
    if (p != kNotFound) read_json_bool(text, p, s.transparent);
  }
  return s;
}

}  // namespace qvdesigner
