// Writes the Designer's effect rows from the engine's effects spec:
// gen_effect_rows <effects.json> <out.cpp>.
//
// Per effect, in the spec's order: its id and name, its "house" object as
// compact JSON, and its looks ("house" first, then the spec's looks). Also
// the blend modes and the compact effect list the page edits from.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// A C++ string literal of `text`, split into lines.
std::string literal(const std::string& text) {
  // Adjacent literals are joined by the compiler, so the breaks do not change the text. `column`
  // counts characters written, escapes included.
  std::string out = "\"";
  size_t column = 0;
  for (unsigned char c : text) {
    // Tested before a character is written, so an escape is never split across two lines; a line
    // can run to 104 columns when a four-character escape starts at 100.
    if (column > 100) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      column += 2;
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      // Three octal digits are the most such an escape can take, so a digit that follows is not
      // swallowed, as it could be after a hex escape. A newline becomes \012 and the UTF-8 bytes
      // of é become \303\251. Escaping '?' rules out trigraphs.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
      column += 4;
    } else {
      out += static_cast<char>(c);
      ++column;
    }
  }
  return out + "\"";
}

// Turns a key into a label: "color-dodge" becomes "Color dodge". An empty key stays empty.
std::string blend_label(const std::string& key) {
  std::string label = key;
  for (char& c : label) {
    if (c == '-') c = ' ';
  }
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_effect_rows <effects.json> <out.cpp>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  ordered_json spec = ordered_json::parse(in, nullptr, false);
  // The object test must precede the lookup, since operator[] is meant for objects; on a missing
  // key it adds null, which then fails the array test. An unreadable file ends here too, as a
  // discarded parse.
  if (spec.is_discarded() || !spec.is_object() || !spec["effects"].is_array()) {
    std::fprintf(stderr, "gen_effect_rows: %s is not an effects spec\n", argv[1]);
    return 1;
  }
  // The whole output is built in memory and the target opened last, so a bad spec leaves an
  // existing output file as it was.
  std::ostringstream out;
  out << "// Generated from the effects spec by gen_effect_rows.cpp.\n#include \"designer/effect_rows.h\"\n\n"
         "namespace qvdesigner {\nnamespace {\n\n";
  ordered_json page_effects = ordered_json::array();
  size_t row = 0;
  for (const auto& fx : spec["effects"]) {
    // Indent -1 gives compact JSON; non-ASCII text stays as UTF-8 because literal() escapes it.
    const std::string house = fx.value("house", ordered_json::object()).dump(-1, ' ', false);
    // The default look is written unconditionally, so the array always has an element and
    // look_count is at least 1.
    out << "const EffectLook kLooks" << row << "[] = {\n  {\"house\", \"Default look\", " << literal(house) << "},\n";
    ordered_json looks = ordered_json::array();
    for (const auto& look : fx.value("looks", ordered_json::array())) {
      const std::string id = look.value("id", std::string());
      const std::string name = look.value("name", std::string());
      out << "  {" << literal(id) << ", " << literal(name) << ", "
          << literal(look.value("params", ordered_json::object()).dump(-1, ' ', false)) << "},\n";
      looks.push_back({{"id", id}, {"name", name}, {"params", look.value("params", ordered_json::object())}});
    }
    out << "};\n\n";
    ordered_json entry = {{"id", fx.value("id", std::string())},
                          {"name", fx.value("name", std::string())},
                          {"controls", fx.value("controls", ordered_json::object())},
                          {"folds", fx.value("folds", ordered_json::array())},
                          {"house", fx.value("house", ordered_json::object())},
                          {"looks", looks}};
    page_effects.push_back(entry);
    ++row;
  }
  out << "}  // namespace\n\nconst EffectRow kEffects[] = {\n";
  // Restarts the numbering: this loop must walk the effects in the same order as the first,
  // because kLooks<row> is the sole link between a row and its looks.
  row = 0;
  for (const auto& fx : spec["effects"]) {
    // The sizeof quotient lets the compiler count the looks: the default plus two from the spec
    // gives 3.
    out << "  {" << literal(fx.value("id", std::string())) << ", " << literal(fx.value("name", std::string())) << ", "
        << literal(fx.value("house", ordered_json::object()).dump(-1, ' ', false)) << ", kLooks" << row
        << ", sizeof kLooks" << row << " / sizeof kLooks" << row << "[0]},\n";
    ++row;
  }
  out << "};\nconst size_t kEffectCount = " << row << ";\n\nconst BlendMode kBlendModes[] = {\n";
  size_t blends = 0;
  for (const auto& b : spec.value("blendModes", ordered_json::array())) {
    // An entry that is not a string still yields a row, with empty key and label, and is counted.
    const std::string key = b.is_string() ? b.get<std::string>() : std::string();
    out << "  {" << literal(key) << ", " << literal(blend_label(key)) << "},\n";
    ++blends;
  }
  out << "};\nconst size_t kBlendModeCount = " << blends << ";\n\n";
  ordered_json page = {{"effects", page_effects},
                       {"blendModes", spec.value("blendModes", ordered_json::array())},
                       {"appears", spec.value("appears", ordered_json::array())},
                       {"mixDefault", spec.value("mixDefault", ordered_json::object())}};
  out << "const char* const kPageEffects =\n    " << literal(page.dump(-1, ' ', false)) << ";\n\n}  // namespace qvdesigner\n";
  std::ofstream file(argv[2]);
  file << out.str();
  // An output file that could not be opened leaves the stream failed, which becomes exit code 1.
  return file.good() ? 0 : 1;
}
