/*
 * Checks the box listing, the search for a trim, and its conversion and use on samples. Most tests
 * are tables: each row has a `why` text that is shown when the row fails, an input and the
 * expected result. The MP4 bytes are built in memory with the box helpers, and `movie` and
 * `tagged` wrap the two usual shapes, one with an edit list and one with a gapless tag. `scaled`
 * and `samples` build the matching expected trims.
 */
#include "sound/decode/mp4_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "sound/decode/mp4_boxes.h"

namespace qvsound {
namespace {

using namespace test;

// Media times that mark an empty edit in lists with 32-bit and 64-bit fields.
constexpr std::uint64_t none32 = 0xFFFFFFFFu;
constexpr std::uint64_t none64 = ~std::uint64_t{0};

Mp4Edit scaled(std::uint64_t start, std::optional<std::uint64_t> length, std::uint64_t timescale) {
  // Filled by position, so this depends on the order of the fields in `Mp4Edit`.
  return {true, start, length, timescale};
}
// The timescale has to be 0, the default that a trim from the tag keeps, because equality compares
// every field.
Mp4Edit samples(std::uint64_t start, std::optional<std::uint64_t> length) { return {false, start, length, 0}; }

Bytes moov(std::initializer_list<Bytes> children) { return box("moov", children); }

// With the default scales 1000 movie units are one second, or 44100 media units.
Bytes movie(const Bytes& elst_box, std::uint32_t movie_scale = 1000, std::uint32_t media_scale = 44100) {
  return moov({header_box("mvhd", movie_scale), sound_trak(media_scale, elst_box)});
}

// The empty edit list makes `sound_trak` leave out "edts", so the search goes on to the tag.
Bytes tagged(std::string_view smpb) { return moov({header_box("mvhd", 1000), sound_trak(44100, {}), gapless_udta({freeform("iTunSMPB", smpb)})}); }

// Hexadecimal 840 is 2112 and A2F5C0 is 10679744. The leading space must not count as an empty
// word, and the two words after the fourth are not read.
constexpr std::string_view smpb_2112 = " 00000000 00000840 000001C0 0000000000A2F5C0 00000000 00000000";

TEST(Mp4Edit, FindsTheTrimOfTheSoundTrack) {
  struct Row {
    const char* why;
    Bytes file;
    std::optional<Mp4Edit> expected;
  };
  Bytes ftyp = box("ftyp", text("M4A \0\0\0\0"));
  // "hdlr" comes first in this meta body, with its type at offset 4, so the children have to be
  // read from offset 0.
  Bytes qt_meta = box("udta", {box("meta", cat({hdlr("mdir"), box("ilst", {freeform("iTunSMPB", smpb_2112)})}))});
  // Expected lengths are duration * media scale / movie scale: 2000 * 48000 / 1000 = 96000, and
  // 2^60 * 44100 / 65536 = 44100 * 2^44, whose product takes 76 bits. Hexadecimal 3FFF and 4000
  // are 16383 and 16384, either side of the delay limit. E3 80 80 is U+3000; its literal is split
  // before "840" because the hex escape would otherwise take in those digits. C0 AF is an overlong
  // form and so not valid UTF-8.
  Row rows[] = {
      {"an empty edit, then media time 2112 for 441000 movie units",
       cat({ftyp, movie(elst({{1000, none32}, {441000, 2112}}))}), scaled(2112, 19448100, 44100)},
      {"a zero segment duration keeps to the end", movie(elst({{0, 1024}})), scaled(1024, std::nullopt, 44100)},
      {"version 1 lists use 64-bit fields",
       movie(elst({{none64 - 5, none64}, {2000, 1024}}, 1), 1000, 48000), scaled(1024, 96000, 48000)},
      {"version 1 movie and media headers read the timescale at offset 20",
       moov({header_box("mvhd", 600, 1), box("trak", {box("edts", {elst({{600, 512}})}),
                                                     box("mdia", {header_box("mdhd", 22050, 1), hdlr("soun")})})}),
       scaled(512, 22050, 22050)},
      {"the length product needs more than 64 bits before the division",
       movie(elst({{std::uint64_t{1} << 60, 0}}, 1), 65536, 44100), scaled(0, std::uint64_t{44100} << 44, 44100)},
      {"the first sound track is used, not a video track before it",
       moov({header_box("mvhd", 1000), sound_trak(90000, elst({{1000, 3003}}), "vide"),
             sound_trak(44100, elst({{1000, 2048}}))}),
       scaled(2048, 44100, 44100)},
      {"the iTunes gapless tag gives sample counts", tagged(smpb_2112), samples(2112, 10679744)},
      {"every edit empty: the gapless tag is read instead",
       moov({header_box("mvhd", 1000), sound_trak(44100, elst({{1000, none32}})),
             gapless_udta({freeform("iTunSMPB", smpb_2112)})}),
       samples(2112, 10679744)},
      {"an edit list without entries falls back to the tag",
       moov({header_box("mvhd", 1000), sound_trak(44100, elst({})), gapless_udta({freeform("iTunSMPB", smpb_2112)})}),
       samples(2112, 10679744)},
      {"a movie timescale of 0 falls back to the tag",
       moov({header_box("mvhd", 0), sound_trak(44100, elst({{1, 1}})), gapless_udta({freeform("iTunSMPB", smpb_2112)})}),
       samples(2112, 10679744)},
      {"a QuickTime meta without version and flags", moov({qt_meta}), samples(2112, 10679744)},
      {"a sample count of 0 keeps to the end", tagged("0 840 0 0"), samples(2112, std::nullopt)},
      {"lower-case digits and a leading plus", tagged("+0 +a 1 +ff"), samples(10, 255)},
      {"a delay of 16383 is the largest", tagged("0 3FFF 0 10"), samples(16383, 16)},
      {"words split at any Unicode white space", tagged("0\xE3\x80\x80" "840\t0\n10"), samples(2112, 16)},
      {"a name other than iTunSMPB is passed over",
       moov({gapless_udta({freeform("iTunNORM", "0 100 0 10"), freeform("iTunSMPB", "0 200 0 20")})}),
       samples(512, 32)},
      {"no moov box", cat({ftyp, box("mdat", Bytes(16, 0))}), std::nullopt},
      {"a moov without trim", moov({header_box("mvhd", 1000), sound_trak(44100, {})}), std::nullopt},
      {"a delay of 0 gives no trim", tagged("0 0 0 10"), std::nullopt},
      {"a delay of 16384 gives no trim", tagged("0 4000 0 10"), std::nullopt},
      {"three words give no trim", tagged("0 840 1C0"), std::nullopt},
      {"a word that is not hexadecimal", tagged("0 840 1C0 12G4"), std::nullopt},
      {"a plus alone is not a number", tagged("0 840 1C0 +"), std::nullopt},
      {"a word past 64 bits", tagged("0 840 1C0 10000000000000000"), std::nullopt},
      {"text that is not UTF-8", tagged("0 840 1C0 10 \xC0\xAF"), std::nullopt},
      {"the matching tag fails, later ones are not tried",
       moov({gapless_udta({freeform("iTunSMPB", "0 0 0 10"), freeform("iTunSMPB", "0 200 0 20")})}), std::nullopt},
      {"a meta body of 3 bytes", moov({box("udta", {box("meta", Bytes{0, 0, 0})})}), std::nullopt},
      {"an entry that does not fit the list", movie(box("elst", Bytes{0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1})),
       std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // An EXPECT lets the loop go on, so one run reports every row that fails.
    EXPECT_EQ(mp4_edit(r.file), r.expected);
  }
}

TEST(Mp4Edit, ListsBoxesUntilOneDoesNotFit) {
  struct Row {
    const char* why;
    Bytes bytes;
    std::vector<std::pair<std::string, std::size_t>> expected;  // type, body size
  };
  // A size field of 1 sends the reader to the 64-bit size after the type: 20 is the 16-byte header
  // plus 4 bytes of body.
  Bytes large;
  put32(large, 1);
  put_text(large, "mdat");
  put64(large, 20);
  put32(large, 7);
  // Thirteen bytes in all; with a size of 0 the body is the five bytes after the header.
  Bytes to_end;
  put32(to_end, 0);
  put_text(to_end, "free");
  to_end.resize(to_end.size() + 5, 0);
  // Claims 100 bytes where only the 8 of its header exist.
  Bytes too_big;
  put32(too_big, 100);
  put_text(too_big, "skip");
  // One byte less than a header. The valid box placed after it in the table must not be listed.
  Bytes too_small;
  put32(too_small, 7);
  put_text(too_small, "skip");
  // Twelve bytes, so the 64-bit size is only half there.
  Bytes short_large;
  put32(short_large, 1);
  put_text(short_large, "mdat");
  put32(short_large, 0);
  Row rows[] = {
      {"plain boxes in order", cat({box("ftyp", Bytes(4, 0)), box("free", Bytes{})}), {{"ftyp", 4}, {"free", 0}}},
      {"size 1 reads a 64-bit size and a 16-byte header", cat({large, box("free", Bytes{})}), {{"mdat", 4}, {"free", 0}}},
      {"size 0 runs to the end", cat({box("ftyp", Bytes{}), to_end}), {{"ftyp", 0}, {"free", 5}}},
      {"a size past the end stops the listing", cat({box("ftyp", Bytes{}), too_big}), {{"ftyp", 0}}},
      {"a size below the header stops the listing", cat({too_small, box("ftyp", Bytes{})}), {}},
      {"a 64-bit size needs 16 bytes", short_large, {}},
      {"fewer than 8 bytes hold no box", Bytes{0, 0, 0, 8, 'f', 'r', 'e'}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::vector<Box> got = boxes(r.bytes);
    // Has to be an ASSERT: with more boxes than expected, the loop below would index past the end
    // of `r.expected`.
    ASSERT_EQ(got.size(), r.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::string(got[i].type.data(), 4), r.expected[i].first);
      EXPECT_EQ(got[i].body.size(), r.expected[i].second);
    }
  }
}

// An "elst" of size 0 runs to the end of "edts" and not of the file, because `boxes` sees only the
// parent's body. The "mdia" after it must still be found.
TEST(Mp4Edit, ABoxSizeOfZeroEndsWithItsParent) {
  Bytes inner;
  put32(inner, 0);
  put_text(inner, "elst");
  // Version 0 and a count of 1, followed by one entry: duration 0, media time 777, rate 1.0. The
  // zero duration is why no length is expected.
  Bytes elst_body{0, 0, 0, 0, 0, 0, 0, 1};
  put32(elst_body, 0);
  put32(elst_body, 777);
  put32(elst_body, 0x00010000);
  inner.insert(inner.end(), elst_body.begin(), elst_body.end());
  Bytes file = moov({header_box("mvhd", 1000), box("trak", {box("edts", inner), box("mdia", {header_box("mdhd", 8000), hdlr("soun")})})});
  EXPECT_EQ(mp4_edit(file), scaled(777, std::nullopt, 8000));
}

TEST(Mp4Edit, TrimCountsAtTheDecodedRate) {
  struct Row {
    const char* why;
    Mp4Edit edit;
    std::uint32_t rate;
    TrimCounts expected;
  };
  // Rounding down shows in the second row: 1001 * 44100 / 48000 = 919.67 gives 919, and 3000 *
  // 44100 / 48000 = 2756.25 gives 2756. The gapless row uses a rate of 48000 to show that its
  // counts ignore the rate.
  Row rows[] = {
      {"edit list at the decoded rate", scaled(2112, 19448100, 44100), 44100, {2112, 19448100}},
      {"edit list in another timescale rounds down", scaled(1001, 3000, 48000), 44100, {919, 2756}},
      {"gapless counts are samples already", samples(2112, 10679744), 48000, {2112, 10679744}},
      {"no length keeps everything", scaled(1024, std::nullopt, 44100), 44100, {1024, std::nullopt}},
      {"a timescale of 0 trims nothing", scaled(1024, 10, 0), 44100, {0, std::nullopt}},
      {"a product past 64 bits saturates", scaled(~std::uint64_t{0}, std::nullopt, 1), 48000, {~std::uint64_t{0}, std::nullopt}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(trim_counts(r.edit, r.rate), r.expected);
  }
}

TEST(Mp4Edit, TrimsEveryChannel) {
  struct Row {
    const char* why;
    Mp4Edit edit;
    std::size_t length;
    std::size_t first_kept;  // value of the first sample left (samples count 0, 1, 2, ...)
    std::size_t left;
  };
  // In the last row 22050 units per second against 44100 samples doubles both numbers: skip 4,
  // keep 6, which is exactly what remains of 10.
  Row rows[] = {
      {"skip, then keep at most the length", samples(3, 4), 10, 3, 4},
      {"keep longer than what is left", samples(3, 100), 10, 3, 7},
      {"no length keeps to the end", samples(2, std::nullopt), 10, 2, 8},
      {"a skip past the end leaves nothing", samples(11, std::nullopt), 10, 0, 0},
      {"scaled at half the rate", scaled(2, 3, 22050), 10, 4, 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::vector<std::vector<float>> channels(2);
    for (std::size_t i = 0; i < r.length; ++i) {
      // Each sample holds its own index, so the first value left tells how many were dropped.
      channels[0].push_back(static_cast<float>(i));
      channels[1].push_back(static_cast<float>(i));
    }
    trim_to_edit(channels, r.edit, 44100);
    for (const auto& ch : channels) {
      ASSERT_EQ(ch.size(), r.left);
      // A channel with nothing left has no first sample, so `first_kept` is not looked at in that
      // row.
      if (!ch.empty()) {
        EXPECT_EQ(ch[0], static_cast<float>(r.first_kept));
      }
    }
  }
}

}  // namespace
}  // namespace qvsound
