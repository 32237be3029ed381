/*
 * Feeds whole songs to `decode` and compares the channels it returns with samples found another
 * way: the ffmpeg tool's output for the same file, a slice of an untrimmed decoding, or values
 * written out in a row. The songs are made by sox and ffmpeg commands, built as WAV bytes in
 * memory, or patched from a made file by rewriting its MP4 boxes. Trimming is checked by encoding
 * one tone with the same settings with and without an edit list, so the trimmed result must be an
 * exact stretch of the untrimmed one. The remaining tests pin what happens to cut, damaged, joined
 * and unsupported input: which of it still decodes, and the exact message when it does not.
 */
#include "sound/decode/decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>

#include "sound/decode/mp4_boxes.h"
#include "sound/decode/mp4_edit.h"
#include "sound/decode/samples.h"
#include "sound/decode/test_files.h"

namespace qvsound {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Ends in a space because the rest of each command is appended directly. -y lets a command
// overwrite an output left in place, and -nostdin keeps the tool from reading the terminal.
const std::string ff = "ffmpeg -nostdin -v error -y ";

// Signals made once per process and shared by the rows below; no dither, so
// that every run encodes the same bytes.
fs::path tone_wav() { return make("tone.wav", "sox -D -n -r 44100 -c 2 -b 16 {o} synth 1 sine 440 sine 660 gain -1"); }
fs::path mono_wav(const char* name, int rate) {
  return make(name, "sox -D -n -r " + std::to_string(rate) + " -c 1 -b 16 {o} synth 1 sine 300 gain -2");
}
// Must keep the same input and encoder settings as `aac_plain`. The MP4 writer adds an edit list
// unless told otherwise, so the two files then differ in their boxes but not in their coded audio,
// which is what lets one be compared with a slice of the other.
fs::path aac_edit() { return make("aac_edit.m4a", ff + "-i " + tone_wav().string() + " -c:a aac -b:a 128k {o}"); }
fs::path aac_plain() {
  return make("aac_plain.m4a", ff + "-i " + tone_wav().string() + " -c:a aac -b:a 128k -use_editlist 0 {o}");
}

// Takes one argument and goes through `decode` in memory, unlike the two-argument function of the
// same name in the header. The extension is passed without its dot, as a view of a temporary
// string that lives until the return statement is done, so the view must not be kept beyond the
// call.
qv::Result<Decoded> decode_file(const fs::path& file) {
  std::string ext = file.extension().string();
  return decode(read_bytes(file), ext.empty() ? std::nullopt : std::optional<std::string_view>(ext.substr(1)));
}

// Channel lists as one interleaved list, the order the ffmpeg tool writes.
std::vector<float> interleave(const Decoded& d) {
  std::vector<float> out;
  // Needs at least one channel, and takes the length of channel 0 for all of them.
  for (std::size_t i = 0; i < d.channels[0].size(); ++i) {
    for (const auto& ch : d.channels) out.push_back(ch[i]);
  }
  return out;
}

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 count as different, and a
// NaN equals itself when its bits are the same.
std::vector<std::uint32_t> bits_of(const std::vector<float>& v) {
  std::vector<std::uint32_t> out;
  for (float f : v) out.push_back(std::bit_cast<std::uint32_t>(f));
  return out;
}

// Counts the differing samples, so a wrong decoding gives one failure with a number instead of a
// listing of whole songs. The size check must come first, since the loop indexes `want` by the
// size of `got`; when it fails it leaves this function only, not the calling test.
void expect_same_samples(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < got.size(); ++i) differ += std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i]);
  EXPECT_EQ(differ, 0u);
}

// Samples of channel lists [from, from + count).
std::vector<std::vector<float>> slice(const std::vector<std::vector<float>>& lists, std::size_t from, std::size_t count) {
  // Only the end is clamped to the list, so `from` must not exceed any list's length. A range
  // reaching past the end comes back shorter than `count`.
  std::vector<std::vector<float>> out;
  for (const auto& l : lists) out.emplace_back(l.begin() + static_cast<std::ptrdiff_t>(from),
                                               l.begin() + static_cast<std::ptrdiff_t>(std::min(l.size(), from + count)));
  return out;
}

// Names the conversion to f32 a row expects, which is not always the width in the file: 24-bit WAV
// and FLAC use the s32 rule.
enum class Ref { s8, s16, s32, f32, f64 };

// What the decoded samples must be, from the samples the ffmpeg tool decodes.
std::vector<float> reference(const fs::path& file, Ref ref) {
  std::vector<float> out;
  switch (ref) {
    // The tool's output is 32-bit whatever the file holds, with a narrower sample in the top bits.
    // Shifting it down restores the sample before the rule for its width is applied: 0x7F000000 >>
    // 24 is 127 again.
    case Ref::s8:
      for (std::int32_t v : ffmpeg_s32(file)) out.push_back(samples::from_s8(static_cast<std::int8_t>(v >> 24)));
      break;
    case Ref::s16:
      for (std::int32_t v : ffmpeg_s32(file)) out.push_back(samples::from_s16(static_cast<std::int16_t>(v >> 16)));
      break;
    case Ref::s32:
      for (std::int32_t v : ffmpeg_s32(file)) out.push_back(samples::from_s32(v));
      break;
    // Already f32, so any conversion here would hide a change made by the decoder.
    case Ref::f32: out = ffmpeg_f32(file); break;
    case Ref::f64:
      for (double v : ffmpeg_f64(file)) out.push_back(samples::from_f64(v));
      break;
  }
  return out;
}

TEST(Decode, MatchesTheSamplesOfTheFfmpegTool) {
  struct Row {
    const char* why;
    const char* name;
    std::string command;
    Ref ref;
    std::size_t channels;  // in the file; the first two are kept
    std::uint32_t rate;
  };
  const std::string sox = "sox -n ";
  // The content of the noise does not matter, because both decoders read the same file.
  const std::string noise = " synth 0.3 whitenoise";
  // A different pitch in each channel makes a swapped or wrongly chosen channel show up as
  // differing samples.
  const std::string six = " synth 0.3 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700";
  Row rows[] = {
      {"mono 16-bit WAV: one channel", "m16.wav", sox + "-r 44100 -c 1 -b 16 {o}" + noise, Ref::s16, 1, 44100},
      {"six-channel 24-bit WAV keeps the first two", "c6.wav", sox + "-r 48000 -c 6 -b 24 {o}" + six, Ref::s32, 6, 48000},
      {"8-bit WAV is unsigned", "u8.wav", sox + "-r 22050 -c 2 -b 8 {o}" + noise, Ref::s8, 2, 22050},
      {"32-bit integer WAV", "s32.wav", sox + "-r 44100 -c 2 -b 32 -e signed-integer {o}" + noise, Ref::s32, 2, 44100},
      {"32-bit float WAV is taken unchanged", "f32.wav", sox + "-r 44100 -c 2 -b 32 -e floating-point {o}" + noise,
       Ref::f32, 2, 44100},
      {"64-bit float WAV is rounded to f32", "f64.wav", sox + "-r 32000 -c 1 -b 64 -e floating-point {o}" + noise,
       Ref::f64, 1, 32000},
      {"16-bit FLAC uses the 16-bit rule", "f16.flac", sox + "-r 44100 -c 2 -b 16 {o}" + noise, Ref::s16, 2, 44100},
      {"24-bit FLAC scales by 2^-31", "f24.flac", sox + "-r 96000 -c 2 -b 24 {o}" + noise, Ref::s32, 2, 96000},
      {"MP3 with its encoder-delay header, trimmed by the decoder as the tool does", "lame.mp3",
       ff + "-i " + tone_wav().string() + " -c:a libmp3lame -b:a 128k {o}", Ref::f32, 2, 44100},
      {"ALAC in MP4 is decoded whole", "alac.m4a", ff + "-i " + tone_wav().string() + " -c:a alac {o}", Ref::s16, 2,
       44100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    fs::path file = make(r.name, r.command);
    ASSERT_FALSE(file.empty());
    auto d = decode_file(file);
    ASSERT_TRUE(d.ok()) << d.message();
    EXPECT_EQ(d->channels.size(), std::min<std::size_t>(r.channels, 2));
    EXPECT_EQ(d->sample_rate, r.rate);
    for (const auto& ch : d->channels) EXPECT_EQ(ch.size(), d->channels[0].size());
    std::vector<float> all = reference(file, r.ref), want;
    // The reference interleaves all channels of the file, so the position modulo the channel count
    // gives the channel. With six channels the indexes 0, 1, 6, 7, 12, 13 and so on are kept; with
    // one channel the remainder is always 0 and everything is kept.
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i % r.channels < 2) want.push_back(all[i]);
    }
    // Without this, a tool run that gave no samples could match a decoding that gave none.
    ASSERT_FALSE(want.empty());
    expect_same_samples(interleave(*d), want);
  }
}

TEST(Decode, StudioTrackAndSeconds) {
  struct Row {
    const char* why;
    std::uint16_t channels;          // in the file
    std::vector<std::uint8_t> data;  // 16-bit little-endian samples, interleaved
    std::vector<float> left, right;
    double seconds;
  };
  // The bytes FF 7F are 32767 and must read as exactly 1; 00 80 are -32768 and must read as
  // exactly -1. In the stereo row the four samples 1, -1, -1, 0 split into left {1, -1} and right
  // {-1, 0}, two samples per channel and so 2 / 8000 s.
  Row rows[] = {
      {"mono gives its channel twice", 1, {0xFF, 0x7F, 0x00, 0x80, 0, 0, 0, 0}, {1, -1, 0, 0}, {1, -1, 0, 0}, 4 / 8000.0},
      {"stereo gives left and right", 2, {0xFF, 0x7F, 0x00, 0x80, 0, 0x80, 0, 0}, {1, -1}, {-1, 0}, 2 / 8000.0},
      {"six channels give the first two", 6, {0xFF, 0x7F, 0x00, 0x80, 1, 0, 2, 0, 3, 0, 4, 0}, {1}, {-1}, 1 / 8000.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto d = decode(wav_bytes(8000, r.channels, 16, 1, r.data), "wav");
    ASSERT_TRUE(d.ok()) << d.message();
    EXPECT_EQ(d->channels.size(), std::min<std::size_t>(r.channels, 2)) << "only the studio track's channels are kept";
    EXPECT_EQ(d->seconds(), r.seconds);
    // The copying form has to run before the moving one, which may leave the song without its
    // channels.
    auto copied = d->studio_track();
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0], r.left);
    EXPECT_EQ(copied[1], r.right);
    auto moved = std::move(d.value()).studio_track();
    EXPECT_EQ(moved, copied);
  }
  // An empty song has rate 0 too, so its length must not come from a division.
  EXPECT_EQ(Decoded{}.seconds(), 0.0);
}

// The file with `udta` in place of its moov box's own; the moov must follow the media data.
Bytes with_udta(const Bytes& file, const Bytes& udta) {
  // The boxes view the bytes of `file`, which is why a box's offset can be found by subtracting
  // pointers below. The media data has to come first because the sample tables inside moov hold
  // absolute file offsets: a moov of another size in front of it would shift the data away from
  // them.
  std::vector<Box> top = boxes(file);
  for (const Box& b : top) {
    if (!b.is("moov")) continue;
    std::size_t body_at = static_cast<std::size_t>(b.body.data() - file.data());
    std::size_t end = body_at + b.body.size();
    // Stops 8 bytes before the body, at the start of the moov box's header (a 4-byte size and a
    // 4-byte type), since `box` writes a new header with the new size.
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(body_at - 8));
    Bytes body;
    for (const Box& child : boxes(b.body)) {
      // The old box is dropped so that the given one is the only udta in the result.
      if (child.is("udta")) continue;
      Bytes kept = box(std::string_view(child.type.data(), 4), Bytes(child.body.begin(), child.body.end()));
      body.insert(body.end(), kept.begin(), kept.end());
    }
    Bytes moov = box("moov", cat({body, udta}));
    out.insert(out.end(), moov.begin(), moov.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(end), file.end());
    return out;
  }
  // Without a moov box the result is empty.
  return {};
}

TEST(Decode, TrimsAacInMp4ByItsEditListOnce) {
  auto plain = decode_file(aac_plain());
  auto edited = decode_file(aac_edit());
  ASSERT_TRUE(plain.ok()) << plain.message();
  ASSERT_TRUE(edited.ok()) << edited.message();
  // Confirms that the two files differ as intended; otherwise the comparisons below could pass
  // without any trimming.
  EXPECT_EQ(mp4_edit(read_bytes(aac_plain())), std::nullopt);
  EXPECT_EQ(mp4_edit(read_bytes(aac_edit())), (Mp4Edit{true, 1024, 44100, 44100}));

  // The untrimmed stream holds the 1024 priming samples and the padding of 45 frames.
  EXPECT_EQ(plain->channels[0].size(), 45u * 1024u);
  // The untrimmed 46080 samples are 1024 of priming, 44100 of song and 956 of padding. Were the
  // start dropped twice, by the demuxer and again afterwards, the result would begin at 2048 and
  // not match the slice.
  EXPECT_EQ(edited->channels[0].size(), 44100u);
  EXPECT_EQ(edited->channels, slice(plain->channels, 1024, 44100));

  // The ffmpeg tool drops the same start but keeps the padding at the end.
  std::vector<float> tool = ffmpeg_f32(aac_edit());
  ASSERT_GE(tool.size(), 2u * 44100u);
  // Two interleaved channels of 44100 samples; the cut removes the padding the tool leaves in.
  tool.resize(2u * 44100u);
  EXPECT_EQ(bits_of(interleave(*edited)), bits_of(tool));
}

// The file with the media time of its first edit (a version 0 list) set to `media_time`.
Bytes with_media_time(Bytes file, std::uint32_t media_time) {
  const std::uint8_t tag[] = {'e', 'l', 's', 't'};
  auto at = std::search(file.begin(), file.end(), std::begin(tag), std::end(tag));
  // A version 1 list has a 64-bit duration, which would put the media time at another offset, so
  // it is refused with an empty result that the caller checks for.
  if (at == file.end() || at[4] != 0) return {};
  auto p = at + 4 + 8 + 4;  // version and flags, entry count, segment duration
  // MP4 numbers are big-endian: 3100 is written as 00 00 0C 1C.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(media_time >> (24 - 8 * i));
  return file;
}

TEST(Decode, TrimsAnyEditStartOnce) {
  auto plain = decode_file(aac_plain());
  ASSERT_TRUE(plain.ok()) << plain.message();
  struct Row {
    const char* why;
    std::uint32_t media_time;
  };
  // AAC packets hold 1024 samples, so 3100 is three whole packets and 28 samples of the fourth.
  // The edit still asks for 44100 samples, but only 46080 - 3100 = 42980 are left, and `slice`
  // clamps the expected lists in the same way.
  Row rows[] = {
      {"a start inside the first packet", 100},
      {"a start three packets in, which the demuxer would drop on its own", 3100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    Bytes bytes = with_media_time(read_bytes(aac_edit()), r.media_time);
    ASSERT_FALSE(bytes.empty());
    auto d = decode(bytes, "m4a");
    ASSERT_TRUE(d.ok()) << d.message();
    EXPECT_EQ(d->channels, slice(plain->channels, r.media_time, 44100));
  }
}

TEST(Decode, ATrimThatLeavesNothingIsNotAnError) {
  // A tenth of a second: six AAC packets, 6144 samples, fewer than the skip.
  fs::path wav = make("short.wav", "sox -n -r 44100 -c 1 -b 16 {o} synth 0.1 sine 300");
  fs::path m4a = make("short.m4a", ff + "-i " + wav.string() + " -c:a aac -use_editlist 0 {o}");
  // The second field is the number of samples to skip: 0x3FFF is 16383, more than the 6144 there
  // are. The file is made without an edit list, so the trim comes from this tag.
  Bytes udta = gapless_udta({freeform("iTunSMPB", " 00000000 00003FFF 00000000 0000000000000010")});
  auto d = decode(with_udta(read_bytes(m4a), udta), "m4a");
  ASSERT_TRUE(d.ok()) << d.message();
  // The channel count and the rate survive although no sample does. This differs from a WAV
  // without samples, which fails with "no sound in it".
  ASSERT_EQ(d->channels.size(), 1u);
  EXPECT_TRUE(d->channels[0].empty());
  EXPECT_EQ(d->sample_rate, 44100u);
}

TEST(Decode, TrimsOnlyAac) {
  fs::path alac = make("alac_tone.m4a", ff + "-i " + tone_wav().string() + " -c:a alac -use_editlist 0 {o}");
  // If applied, this tag would skip 0x400 = 1024 samples and keep 0x100 = 256, so a wrongly
  // trimmed track could not be mistaken for the whole one.
  Bytes udta = gapless_udta({freeform("iTunSMPB", " 00000000 00000400 00000380 0000000000000100")});
  auto whole = decode_file(alac);
  auto tagged = decode(with_udta(read_bytes(alac), udta), "m4a");
  ASSERT_TRUE(whole.ok()) << whole.message();
  ASSERT_TRUE(tagged.ok()) << tagged.message();
  EXPECT_EQ(whole->channels[0].size(), 44100u);
  EXPECT_EQ(tagged->channels, whole->channels) << "an ALAC track is never trimmed";

  // Nor is an MP3 track in MP4.
  fs::path mp3 = make("mp3.mp4", ff + "-i " + tone_wav().string() + " -c:a libmp3lame -use_editlist 0 {o}");
  auto plain = decode_file(mp3);
  auto mp3_tagged = decode(with_udta(read_bytes(mp3), udta), "mp4");
  ASSERT_TRUE(plain.ok()) << plain.message();
  ASSERT_TRUE(mp3_tagged.ok()) << mp3_tagged.message();
  // Only a lower bound, as MP3 coding adds delay and padding around the song; the equality that
  // follows is the real check.
  EXPECT_GE(plain->channels[0].size(), 44100u);
  EXPECT_EQ(mp3_tagged->channels, plain->channels);
}

TEST(Decode, StopsAtAChangeOfRateOrChannels) {
  // Leaves out the Xing header and the ID3v2 tag, so the joined files are one run of MP3 frames,
  // with no stated length for the first half and no tag at the join.
  const std::string lame = " -c:a libmp3lame -write_xing 0 -id3v2_version 0 {o}";
  fs::path first = make("first.mp3", ff + "-i " + mono_wav("m44.wav", 44100).string() + lame);
  fs::path slower = make("slower.mp3", ff + "-i " + mono_wav("m22.wav", 22050).string() + lame);
  fs::path stereo = make("stereo.mp3", ff + "-i " + tone_wav().string() + lame);
  auto alone = decode_file(first);
  ASSERT_TRUE(alone.ok()) << alone.message();
  struct Row {
    const char* why;
    fs::path second;
  };
  // A change in the middle is not a failure: the result must equal the first file decoded alone,
  // with nothing of the second converted or appended.
  Row rows[] = {{"the second half at 22050 Hz is dropped", slower}, {"the stereo second half is dropped", stereo}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto d = decode(cat({read_bytes(first), read_bytes(r.second)}), "mp3");
    ASSERT_TRUE(d.ok()) << d.message();
    EXPECT_EQ(d->sample_rate, 44100u);
    EXPECT_EQ(d->channels, alone->channels);
  }
}

TEST(Decode, RefusesWhatItCannotRead) {
  // A fixed seed gives the same garbage on each run, so the expected message cannot vary with it.
  std::mt19937 random(7);
  Bytes garbage(5000);
  for (auto& b : garbage) b = static_cast<std::uint8_t>(random());
  fs::path tone = tone_wav();
  Bytes header_cut = read_bytes(tone);
  // 30 bytes end inside the format chunk, whose body starts at byte 20 and takes at least 16
  // bytes.
  header_cut.resize(30);
  fs::path moov_last = aac_edit();
  Bytes cut_before_moov = read_bytes(moov_last);
  // The moov box is written after the media data here, so half of the file has coded audio but
  // nothing that describes it.
  cut_before_moov.resize(cut_before_moov.size() / 2);
  struct Row {
    const char* why;
    Bytes bytes;
    std::optional<std::string_view> ext;
    std::string message;
  };
  // Failures fall in three groups: the container cannot be opened or is not accepted, it opens but
  // has no track of a supported codec, or a track is found and yields no samples. The ogg,
  // matroska and aac in the messages are the detected formats, not the extension: the .webm file
  // is reported as matroska.
  const std::string not_read = "This file's audio could not be read: ";
  const std::string no_track = "This file has no sound the plugin can decode.";
  auto file = [](const char* name, const std::string& command) { return read_bytes(make(name, command)); };
  Row rows[] = {
      {"no bytes", {}, std::nullopt, not_read + "Invalid data found when processing input"},
      {"random bytes", garbage, std::nullopt, not_read + "Invalid data found when processing input"},
      {"random bytes named .wav", garbage, "wav", not_read + "Invalid data found when processing input"},
      {"a WAV header cut short", header_cut, "wav",
       not_read + "Invalid data found when processing input"},
      {"an MP4 cut before its moov box", cut_before_moov, "m4a", not_read + "Invalid data found when processing input"},
      {"Ogg Vorbis is not a supported format",
       file("v.ogg", ff + "-i " + tone.string() + " -c:a libvorbis {o}"), "ogg",
       not_read + "the ogg format is not supported"},
      {"WebM is not a supported format", file("o.webm", ff + "-i " + tone.string() + " -c:a libopus {o}"), "webm",
       not_read + "the matroska format is not supported"},
      {"raw ADTS AAC is not a supported format", file("raw.aac", ff + "-i " + tone.string() + " -c:a aac {o}"), "aac",
       not_read + "the aac format is not supported"},
      {"Opus in MP4 is not a supported codec", file("opus.mp4", ff + "-i " + tone.string() + " -c:a libopus {o}"),
       "mp4", no_track},
      {"an MP4 with only video",
       file("video.mp4", ff + "-f lavfi -i color=c=red:s=16x16:d=0.1 -c:v mpeg4 {o}"), "mp4", no_track},
      {"A-law WAV is not a supported codec", wav_bytes(8000, 1, 8, 6, Bytes(800, 0xD5)), "wav", no_track},
      {"a WAV without samples", wav_bytes(8000, 1, 16, 1, {}), "wav",
       "This file's audio could not be decoded: no sound in it."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto d = decode(r.bytes, r.ext);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.message(), r.message);
  }
}

TEST(Decode, ACutFileKeepsWhatItHas) {
  // Moves the moov box ahead of the media data, so the cut leaves the tables whole and loses only
  // samples. With the default order the same cut is refused, as in the test above.
  fs::path fast = make("fast.m4a", ff + "-i " + tone_wav().string() + " -c:a aac -movflags +faststart {o}");
  struct Row {
    const char* why;
    fs::path file;
    double keep;  // fraction of the bytes kept
  };
  Row rows[] = {
      {"WAV cut in its samples", tone_wav(), 0.6},
      {"FLAC cut inside a frame", make("cut.flac", "sox " + tone_wav().string() + " {o}"), 0.5},
      {"MP3 cut inside a frame", make("cut.mp3", ff + "-i " + tone_wav().string() + " -c:a libmp3lame -write_xing 0 {o}"), 0.5},
      {"MP4 with its moov first, cut in the media data", fast, 0.5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    Bytes bytes = read_bytes(r.file);
    auto whole = decode(bytes, r.file.extension().string().substr(1));
    ASSERT_TRUE(whole.ok()) << whole.message();
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * r.keep));
    auto cut = decode(bytes, r.file.extension().string().substr(1));
    ASSERT_TRUE(cut.ok()) << cut.message();
    std::size_t n = cut->channels[0].size();
    // The bounds are loose because the share of samples kept need not equal the share of bytes.
    // The exact rule is the last check: what is kept must be an unchanged beginning of the whole
    // song.
    EXPECT_GT(n, whole->channels[0].size() / 4);
    EXPECT_LT(n, whole->channels[0].size());
    EXPECT_EQ(cut->channels, slice(whole->channels, 0, n));
  }
}

TEST(Decode, SkipsDamagedPackets) {
  fs::path mp3 = make("long.mp3", ff + "-i " + tone_wav().string() + " -c:a libmp3lame -write_xing 0 {o}");
  Bytes bytes = read_bytes(mp3);
  auto whole = decode(bytes, "mp3");
  ASSERT_TRUE(whole.ok()) << whole.message();
  std::mt19937 random(3);
  // The seed is fixed, so each run damages the same 600 bytes in the same way.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 600; ++i) bytes[i] = static_cast<std::uint8_t>(random());
  auto damaged = decode(bytes, "mp3");
  ASSERT_TRUE(damaged.ok()) << damaged.message();
  // Damaged packets may be dropped, which shortens the song, but may not make it longer. The 10000
  // samples compared at the end lie well before the damage, which starts near the middle of a song
  // of about 44100 samples.
  std::size_t n = damaged->channels[0].size();
  EXPECT_GT(n, whole->channels[0].size() * 2 / 3);
  EXPECT_LE(n, whole->channels[0].size());
  // What comes before the damage is untouched.
  EXPECT_EQ(slice(damaged->channels, 0, 10000), slice(whole->channels, 0, 10000));
}

}  // namespace
}  // namespace qvsound
