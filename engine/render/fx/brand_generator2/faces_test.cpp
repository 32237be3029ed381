/*
 * Pins down three stages in turn: which characters the label and type text need, how those
 * characters are asked of the host, and how the answers are stored. The glyph tests pass a set of
 * json values through p_of and brand2_glyphs and compare the resulting character sets as UTF-8.
 * The Faces tests feed one object a series of answers, so versions and held atlases build up and
 * the order of the calls matters. Several expectations depend on an exact order of characters, not
 * just on which ones are present.
 */
#include "render/fx/brand_generator2/faces.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "render/fx/brand_generator2/text.h"

namespace {

using nlohmann::json;
using namespace qv::fx::brand_generator2;

P2 p_of(const json& values) { return brand2_params(values, json{{"margin", 4.5}, {"gridColumns", 12}}); }

// The same values go in twice, raw and as the parameters read from them, so both describe one
// setup. The default size of 1200 by 600 matters to the ruler rows, where the height decides how
// many letters are needed.
std::string label_chars(const json& values, double w = 1200, double h = 600) {
  return to_utf8(brand2_glyphs(values, p_of(values), w, h).label_chars);
}

// The expected strings start with a fixed run of digits, signs and A to F. The letters a, e, f, k,
// m, r and s after it match the frame text "marks" and "frame"; with caps, only K, M, R and S are
// new, because A, E and F are already in the run.
TEST(BrandGenerator2Glyphs, LabelCharacters) {
  const struct {
    json values;
    double w, h;
    std::string want;
    // Two rows need working out. The alphabet word is cut to its first 16 letters, a to p, and the
    // frame text adds r and s, so q is absent. In the last row U+1F600 comes before U+E000, since
    // its high surrogate D83D is the smaller 16-bit unit; by code point the two would swap.
    const char* why;
  } rows[] = {
      {{{"caps", true}}, 1200, 600, "0123456789,-. #ABCDEFKMRS", "no words, caps"},
      {json::object(), 1200, 600, "0123456789,-. #ABCDEFaefkmrs", "no words"},
      {{{"labelWords", false}}, 1200, 600, "0123456789,-. #ABCDEFaefkmrs", "false words"},
      {{{"labelWords", 0}}, 1200, 600, "0123456789,-. #ABCDEFaefkmrs", "zero words"},
      {{{"labelWords", "12.5"}}, 1200, 600, "0123456789,-. #ABCDEFaefkmrs", "fixed-set word"},
      {{{"labelWords", "zu,b"}}, 1200, 600, "0123456789,-. #ABCDEFabefkmrsuz", "sorted"},
      {{{"labelWords", "abcdefghijklmnopqrstuvwxyz"}}, 1200, 600, "0123456789,-. #ABCDEFabcdefghijklmnoprs",
       "a label shows 16 characters of its word"},
      {{{"rulers", true}, {"gridColumns", 12}}, 1200, 600, "0123456789,-. #ABCDEFaefkmrs", "letters A to E"},
      {{{"rulers", true}, {"gridColumns", 12}}, 1200, 1000, "0123456789,-. #ABCDEFGHIaefkmrs", "letters to I"},
      {{{"rulers", true}, {"gridColumns", 12}, {"caps", true}},
       1200, 3000, "0123456789,-. #ABCDEFGHIJKLMNOPQRSTUVWXYZ", "30 rows: letters wrap"},
      {{{"labelWords", "\xF0\x9F\x98\x80,\xEE\x80\x80"}}, 1200, 600,
       "0123456789,-. #ABCDEFaefkmrs\xF0\x9F\x98\x80\xEE\x80\x80", "astral sorts by its high surrogate"},
  };
  for (const auto& r : rows) EXPECT_EQ(label_chars(r.values, r.w, r.h), r.want) << r.why;
}

TEST(BrandGenerator2Glyphs, WordsAndTypeCharacters) {
  // Blank pieces between commas are dropped, and the tab and the wide space U+3000 are trimmed
  // like plain spaces. Caps changes the words and the frame text alike.
  const json values = {{"labelWords", " , alpha ,,\t beta\u3000, "}, {"caps", true}};
  const Glyphs g = brand2_glyphs(values, p_of(values), 100, 100);
  EXPECT_EQ(g.words, (std::vector<std::string>{"ALPHA", "BETA"}));
  EXPECT_EQ(g.frame_text, "000 MARKS  FRAME 000");
  EXPECT_EQ(to_utf8(g.type_chars), " ") << "no corner text";

  std::string forty;
  // Builds 32 times "g", then 8 times "z". The repeated words still count one by one towards the
  // limit of 32. The letter z is in neither the fixed run nor the frame text, so finding it would
  // mean a later word got through.
  for (int i = 0; i < 40; ++i) forty += (i ? "," : "") + std::string(1, static_cast<char>(i < 32 ? 'g' : 'z'));
  const json many = {{"labelWords", forty}};
  const Glyphs m = brand2_glyphs(many, p_of(many), 100, 100);
  EXPECT_EQ(m.words.size(), 32u);
  EXPECT_EQ(to_utf8(m.label_chars).find('z'), std::string::npos) << "words past 32 add nothing";

  // A number counts as its digits, null adds nothing, and letters shared by two corners appear
  // once.
  const json corners = {{"topLeft", "b a"}, {"topRight", 12}, {"bottomLeft", nullptr}, {"bottomRight", "ab"}};
  EXPECT_EQ(to_utf8(brand2_glyphs(corners, p_of(corners), 100, 100).type_chars), "12ab");
}

TEST(BrandGenerator2Glyphs, RequestsToTheHost) {
  // One face in both roles gives a single request. Its Q stands after the lowercase letters, so
  // the merged set keeps the order in which characters were first met and is not sorted again.
  const json same = {{"labelFace", "inter"}, {"typeFace", "inter"}, {"topLeft", "Q"}};
  const auto one = face_requests(same, json::object(), {1920, 1080});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["kind"], "faceAdvances");
  EXPECT_EQ(one[0]["face"], "inter");
  EXPECT_EQ(one[0]["chars"], "0123456789,-. #ABCDEFaefkmrsQ") << "label, type, frame text and corners, each once";

  // A missing typeFace turns into the name "undefined" and gets its own request. Both requests
  // carry the full set of characters, whichever role needs them.
  const json two = {{"labelFace", "inter"}};
  const auto both = face_requests(two, json::object(), {1920, 1080});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1]["face"], "undefined");
  EXPECT_EQ(both[0]["chars"], both[1]["chars"]);

  // The label atlas comes first and the type atlas second. The dump has its keys in alphabetical
  // order because the json object sorts them.
  const json atlases = atlas_request_sized(json{{"typeFace", "Futura"}}, json::object(), {1920, 1080});
  ASSERT_EQ(atlases.size(), 2u);
  EXPECT_EQ(atlases[0]["fontFamily"], "\"undefined\", ui-monospace, monospace");
  EXPECT_EQ(atlases[1].dump(),
            R"({"fontFamily":"\"Futura\", ui-monospace, monospace","glyphs":" ","layout":"center","tileSize":64,"weight":400})");
}

// Builds an answer as the host sends it: a head line, a newline, then each double as eight bytes,
// lowest byte first on every machine. For example, 1.0 becomes six zero bytes, then F0 and 3F. The
// extra zero bytes at the end stand for an incomplete further value.
std::vector<std::byte> bytes_of(const std::string& head, std::initializer_list<double> values, size_t extra = 0) {
  std::vector<std::byte> out;
  for (char c : head) out.push_back(static_cast<std::byte>(c));
  out.push_back(std::byte{'\n'});
  for (double v : values) {
    const uint64_t b = std::bit_cast<uint64_t>(v);
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::byte>((b >> (8 * k)) & 0xFF));
  }
  out.resize(out.size() + extra, std::byte{0});
  return out;
}

TEST(BrandGenerator2Faces, AdvanceAnswers) {
  Faces f;
  int uploads = 0;
  // Counts its calls and fails with a known text, so the last row can show both that the atlas
  // path was taken and that its error comes back unchanged.
  const Faces::Upload upload = [&](std::span<const std::byte>) -> qv::Result<qv::GlyphAtlas> {
    ++uploads;
    return qv::make_error(qv::ErrorKind::invalid, "atlas: no head");
  };
  const struct {
    std::vector<std::byte> bytes;
    const char* error;  // empty for success
  } rows[] = {
      {{std::byte{'{'}}, "brandGenerator2: an atlas part without a head"},
      {bytes_of("{nope", {}), "brandGenerator2: atlas head: "},
      {bytes_of(R"({"kind":"faceAdvances","chars":"ab"})", {}), "brandGenerator2: faceAdvances without a face"},
      {bytes_of(R"({"kind":"faceAdvances","face":"x"})", {}), "brandGenerator2: faceAdvances without chars"},
      {bytes_of(R"({"kind":"faceAdvances","face":"x","chars":"abcd"})", {1, 2, 3, 4, 5}),
       "brandGenerator2: 5 advances for 4 characters"},
      {bytes_of(R"({"kind":"faceAdvances","face":"x","chars":"aé"})", {0.5, 0.75}, 7), ""},
      {bytes_of(R"({"width":1})", {}), "atlas: no head"},
  };
  // All rows share one Faces. A single row succeeds, which is why the version is 1 afterwards.
  // That row has two characters in three UTF-8 bytes and 16 bytes of advances plus 7 left over, so
  // characters are counted by code point and the incomplete value is ignored.
  for (const auto& r : rows) {
    const auto got = f.take_bytes(r.bytes, upload);
    if (*r.error == 0) {
      EXPECT_TRUE(got.ok()) << got.message();
    } else {
      ASSERT_FALSE(got.ok()) << r.error;
      // Only the start is compared, because the json parser adds its own text after "atlas head:
      // ".
      EXPECT_EQ(got.message().substr(0, std::strlen(r.error)), r.error);
    }
  }
  EXPECT_EQ(uploads, 1) << "only a head without the faceAdvances kind goes to the atlas reader";
  EXPECT_EQ(*f.advance_of("x", U'é'), 0.75);
  EXPECT_EQ(f.version(), 1u);
  EXPECT_EQ(f.advance_of("x", U'\n').message(),
            "brandGenerator2: no advance for '\\n' in the face \"x\" yet (the faceAdvances host picture)");
  EXPECT_EQ(f.advance_of("y\"", U'a').message(),
            "brandGenerator2: no advance for 'a' in the face \"y\\\"\" yet (the faceAdvances host picture)");

  // The picture path: answers that do not fit are dropped.
  f.keep_requests({{{"kind", "faceAdvances"}, {"face", "z"}, {"chars", "abcd"}}});
  // The kept request has four characters. Five advances, an index past the only request and a
  // string in place of the array are each dropped without raising the version.
  f.use_advance_answer(0, {{"advances", {1, 2, 3, 4, 5}}});
  f.use_advance_answer(1, {{"advances", {1, 2, 3, 4}}});
  f.use_advance_answer(0, {{"advances", "no"}});
  EXPECT_EQ(f.version(), 1u);
  f.use_advance_answer(0, {{"advances", {1, "x", 3, 4}}});
  EXPECT_EQ(f.version(), 2u);
  EXPECT_EQ(*f.advance_of("z", U'b'), 0.6) << "a non-number is 0.6";
  f.use_advance_answer(0, {{"advances", {1, "x", 3, 4}}});
  EXPECT_EQ(f.version(), 2u) << "the same advances again change nothing";
}

// Takes one glyph per byte, so the text must be ASCII. The default weight of 400 and tile of 64
// are the values that atlas_request_sized asks for.
qv::GlyphAtlas atlas(const std::string& glyphs, double weight = 400, uint32_t tile = 64) {
  qv::GlyphAtlas a;
  for (char c : glyphs) a.glyphs.push_back(std::string(1, c));
  a.font_family = "inter";
  a.layout = "center";
  a.weight = weight;
  a.tile_size = tile;
  return a;
}

TEST(BrandGenerator2Faces, HeldAtlases) {
  Faces f;
  // Eight atlases go in and six stay, so the two oldest, a and b, are gone and c is at the front.
  for (const char* key : {"a", "b", "c", "d", "e", "f", "g", "h"}) f.use_glyph_atlas(atlas(key));
  ASSERT_EQ(f.held().size(), 6u);
  EXPECT_EQ(f.held().front().glyphs, "c");
  // The order turns from c d e f g h into c e f g h d, which puts e at index 1.
  f.use_glyph_atlas(atlas("d"));
  ASSERT_EQ(f.held().size(), 6u);
  EXPECT_EQ(f.held().back().glyphs, "d") << "an equal atlas replaces the held one and moves to the end";
  EXPECT_EQ(f.held()[1].glyphs, "e");
  EXPECT_NE(f.atlas_for({"h", "inter"}), nullptr);
  EXPECT_EQ(f.atlas_for({"h", "lato"}), nullptr);
  f.use_glyph_atlas(atlas("w", 700));
  f.use_glyph_atlas(atlas("t", 400, 32));
  EXPECT_EQ(f.atlas_for({"w", "inter"}), nullptr) << "weight 700 is held but never answers";
  EXPECT_EQ(f.atlas_for({"t", "inter"}), nullptr) << "tile 32 is held but never answers";
}

}  // namespace
