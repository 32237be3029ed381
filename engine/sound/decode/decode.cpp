/*
 * Decodes a song, from memory or a file, into float samples for one or two channels. Each decoding
 * entry runs inside a wrapper that turns exceptions into errors and ends up in one routine, which
 * probes the container, picks the first supported audio track and moves packets through FFmpeg's
 * demuxer and decoder into a collector. The collector trims each frame by the MP4 edit, enforces
 * the length limit, and either stores the samples or hands them to a sink block by block. A shared
 * source record links the read callbacks to the decode loop, which uses it to tell a file that
 * merely ended from one that failed to read. With a sink, the begin call comes before any block.
 */
#include "sound/decode/decode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "base/regular_file.h"
#include "sound/decode/mp4_edit.h"
#include "sound/decode/samples.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

namespace qvsound {
namespace {

constexpr int io_buffer_bytes = 64 * 1024;
// Damaged data or a long stretch of another track ends the stream.
constexpr std::uint64_t max_unheard_bytes = 64ull << 20;

// The demuxers a song may reach: MP4/M4A, MP3, FLAC and WAV.
constexpr std::array<const char*, 4> allowed_formats = {"mov", "mp3", "flac", "wav"};
// The same four names as the array above and must stay in step with it: the array is checked
// against the probed format, this string is enforced by libavformat when the input is opened.
constexpr const char* format_whitelist = "mov,mp3,flac,wav";

// A track whose codec is not listed here is passed over even if FFmpeg has a decoder for it. The
// stated size must equal the number of entries: a larger size would add zero entries, and zero is
// AV_CODEC_ID_NONE, which would then count as allowed.
constexpr std::array<AVCodecID, 22> allowed_codecs = {
    AV_CODEC_ID_AAC,       AV_CODEC_ID_ALAC,      AV_CODEC_ID_MP3,       AV_CODEC_ID_FLAC,
    AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_S8,    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE,
    AV_CODEC_ID_PCM_U16LE, AV_CODEC_ID_PCM_U16BE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE,
    AV_CODEC_ID_PCM_U24LE, AV_CODEC_ID_PCM_U24BE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE,
    AV_CODEC_ID_PCM_U32LE, AV_CODEC_ID_PCM_U32BE, AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE,
    AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE,
};

qv::Error read_failed(const std::string& reason) {
  return qv::make_error(qv::ErrorKind::invalid, "This file's audio could not be read: " + reason);
}
qv::Error decode_failed(const std::string& reason) {
  return qv::make_error(qv::ErrorKind::invalid, "This file's audio could not be decoded: " + reason);
}
qv::Error no_sound_track() {
  return qv::make_error(qv::ErrorKind::invalid, "This file has no sound the plugin can decode.");
}
qv::Error too_long() { return qv::make_error(qv::ErrorKind::invalid, std::string(song_too_long_message)); }
qv::Error rate_too_high(std::uint32_t rate) {
  return decode_failed("the sample rate is too high (" + std::to_string(rate) + " Hz, at most " +
                       std::to_string(max_sample_rate) + " Hz)");
}

std::string av_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  // av_strerror returns a negative value when it has no text for the code, so the bare number is
  // reported instead.
  if (av_strerror(err, buf, sizeof buf) < 0) return "error " + std::to_string(err);
  return buf;
}

// The song as a seekable source: bytes in memory or an open file, read
// through FFmpeg's I/O without holding the file. Reads past the end mark the
// end of the stream, so a cut-off file ends decoding instead of failing it.
struct Source {
  // A view, not a copy: the owner of the bytes must outlive the Source. It is read only when
  // `file` is null.
  std::span<const std::uint8_t> bytes;
  const qv::RegularFile* file = nullptr;
  std::uint64_t size = 0;
  // Stays at or below `size`, since reads are cut to what is left and seeks are clamped; the
  // subtraction in read_source depends on that.
  std::uint64_t pos = 0;
  // Once set it stays set. The decode loop then takes a demuxer error as the end of the song,
  // unless `error` holds a real read failure.
  bool past_end = false;
  int error = 0;  // errno of a failed file read
  // Bytes read since the last decoded samples: junk is not read without end.
  std::uint64_t unheard = 0;
};

int read_source(void* opaque, std::uint8_t* buf, int size) {
  auto* src = static_cast<Source*>(opaque);
  // Checked here, not per packet: a parser hunting for a frame start reads
  // on inside one packet request, holding what it read.
  if (src->pos >= src->size || src->unheard > max_unheard_bytes) {
    src->past_end = true;
    return AVERROR_EOF;
  }
  // A negative request counts as zero. The result is at most the int that was asked for, so the
  // cast on return cannot overflow.
  auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(size, 0)), src->size - src->pos);
  if (src->file) {
    std::int64_t got = src->file->read_at(buf, n, src->pos);
    if (got < 0) {
      // Kept besides being returned, because FFmpeg may report a different code by the time the
      // failure reaches the caller.
      src->error = errno;
      return AVERROR(src->error);
    }
    if (got == 0) {  // the file shrank
      src->past_end = true;
      return AVERROR_EOF;
    }
    n = static_cast<std::uint64_t>(got);
  } else {
    std::memcpy(buf, src->bytes.data() + src->pos, static_cast<std::size_t>(n));
  }
  // Advances by what was really read. A short read is fine, as FFmpeg calls again for the rest.
  src->pos += n;
  src->unheard += n;
  return static_cast<int>(n);
}

std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
  auto* src = static_cast<Source*>(opaque);
  auto size = static_cast<std::int64_t>(src->size);
  std::int64_t base = 0;
  // AVSEEK_FORCE is only a flag added to the mode, so it is masked off before the comparison.
  // AVSEEK_SIZE asks for the length and must leave the position alone.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(src->pos); break;
    case SEEK_END: base = size; break;
    default: return AVERROR(EINVAL);
  }
  // The overflow test comes before the addition. A negative offset needs no such test, because
  // `base` is zero or more and the sum can only drop below zero, which the second half refuses.
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
    return AVERROR(EINVAL);
  }
  std::int64_t to = base + offset;
  // A seek past the end succeeds but parks at the end. With 1000 bytes and a target of 1500, `pos`
  // becomes 1000, 1500 is returned, and the next read reports the end of the stream.
  if (to > size) src->past_end = true;
  src->pos = static_cast<std::uint64_t>(std::min(to, size));
  return to;
}

// The file's first top-level "moov" box, header included, as `boxes` would
// find it in the whole file; nothing past `max_moov_bytes` or after
// `max_top_boxes` boxes.
constexpr std::uint64_t max_moov_bytes = 64ull << 20;
constexpr int max_top_boxes = 100000;

std::optional<std::vector<std::uint8_t>> moov_box(const qv::RegularFile& file) {
  const std::uint64_t size = file.size();
  std::uint64_t at = 0;
  // `at` never exceeds `size`, because each box is checked to fit before it is skipped, so the
  // subtraction cannot wrap. Fewer than 8 bytes left cannot hold a box header.
  for (int i = 0; i < max_top_boxes && size - at >= 8; ++i) {
    std::uint8_t h[16];
    if (file.read_at(h, 8, at) != 8) return std::nullopt;
    // Box sizes are big-endian and include the header: the bytes 00 00 01 00 give 256.
    std::uint64_t box = (std::uint64_t{h[0]} << 24) | (std::uint64_t{h[1]} << 16) | (std::uint64_t{h[2]} << 8) | h[3];
    std::uint64_t header = 8;
    // A size of 1 means the real size follows the type as 64 bits, making the header 16 bytes. A
    // size of 0 means the box runs to the end of the file.
    if (box == 1) {
      if (size - at < 16 || file.read_at(h + 8, 8, at + 8) != 8) return std::nullopt;
      box = 0;
      for (int b = 8; b < 16; ++b) box = (box << 8) | h[b];
      header = 16;
    } else if (box == 0) {
      box = size - at;
    }
    // Refusing a box smaller than its own header also guarantees that every step moves forward by
    // at least 8 bytes. Data that is not MP4 usually stops here, and the song is then decoded
    // without an edit.
    if (box > size - at || box < header) return std::nullopt;
    if (std::memcmp(h + 4, "moov", 4) == 0) {
      if (box > max_moov_bytes) return std::nullopt;
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(box));
      std::uint64_t got = 0;
      // One read may return less than asked, so it repeats until the box is full. An error or an
      // early end gives up the whole box rather than return part of it.
      while (got < box) {
        std::int64_t n = file.read_at(bytes.data() + got, box - got, at + got);
        if (n <= 0) return std::nullopt;
        got += static_cast<std::uint64_t>(n);
      }
      return bytes;
    }
    at += box;
  }
  return std::nullopt;
}

// Demuxers may not open other files or addresses.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// avio_context_free does not release the buffer, so that goes first. It is taken from the context
// because FFmpeg may have replaced the one it was given.
struct IoFree {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
// Closing leaves the I/O context alone because the custom I/O flag is set; IoFree releases that
// one.
struct FormatFree {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct DictFree {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

// Compares demuxer pointers, not names, since one FFmpeg demuxer can answer to several names.
// `fmt` must not be null, because a lookup for a demuxer absent from the FFmpeg build also returns
// null.
bool is_allowed_format(const AVInputFormat* fmt) {
  return std::any_of(allowed_formats.begin(), allowed_formats.end(),
                     [fmt](const char* name) { return av_find_input_format(name) == fmt; });
}

bool is_allowed_codec(AVCodecID id) {
  return std::find(allowed_codecs.begin(), allowed_codecs.end(), id) != allowed_codecs.end();
}

std::string short_name(const AVInputFormat* fmt) {
  std::string name = fmt && fmt->name ? fmt->name : "unknown";
  // FFmpeg can name a demuxer with a comma-separated list; only the first name is shown. Without a
  // comma, find returns npos and the whole name is kept.
  return name.substr(0, name.find(','));
}

// Only plain extensions go into the probe's file-name hint.
std::string hint_name(std::optional<std::string_view> extension) {
  std::string name = "song";
  // A missing, empty or overlong extension leaves the bare name, so the probe goes by content.
  // "m4a" gives "song.m4a", while "tar.gz" contains a dot and is dropped.
  if (!extension || extension->empty() || extension->size() > 16) return name;
  bool plain = std::all_of(extension->begin(), extension->end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  if (plain) name += "." + std::string(*extension);
  return name;
}

// Adds but stops at the largest value instead of wrapping. The test subtracts from the maximum so
// that it cannot overflow itself.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A stream's stated length in its own time base; 0 when it states none.
struct Length {
  std::int64_t duration = 0;
  AVRational time_base{0, 1};

  // Converts to samples at `rate`: a duration of 10240 in units of 1/1024 is 10 seconds, so 480000
  // samples at 48000 Hz. The rate must fit an int because AVRational holds ints. 0 means unknown.
  std::uint64_t samples_at(std::uint32_t rate) const {
    if (duration <= 0 || rate == 0 || rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return 0;
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(av_rescale_q(duration, time_base, AVRational{1, static_cast<int>(rate)}), 0));
  }
};

// Gathers decoded blocks into the lists the analysis uses: channels 0 and 1
// (or 0 alone), trimmed by the edit as they come, never more than ten minutes
// of them. The other channels are decoded and dropped.
class Collector {
 public:
  // `more` asks for the next frame and `stop` ends the song normally with what was gathered. The
  // other three become errors in the decode loop.
  enum class Take { more, stop, too_long, rate_too_high, bad_format };

  // `declared`: the stream's length when the container states it exactly,
  // for one allocation of each list.
  // With a sink the blocks go to it as they come and the lists stay empty.
  Collector(bool flac16, std::optional<Mp4Edit> edit, std::uint32_t track_rate, Length declared, SongSink* sink)
      : flac16_(flac16), edit_(edit), rate_(track_rate), declared_(declared), sink_(sink) {}

  // `decoder_rate` is the decoder's rate after making the block: some
  // decoders stamp the first block after a rate change with the old rate.
  Take take(const AVFrame* f, int decoder_rate) {
    auto n = static_cast<std::size_t>(std::max(f->ch_layout.nb_channels, 0));
    auto r = static_cast<std::uint32_t>(std::max(f->sample_rate, 0));
    // The first frame, not the container, settles the channel count and the rate. Everything below
    // that depends on the rate is worked out here, once.
    if (!started_) {
      started_ = true;
      stream_channels_ = n;
      rate_ = r;
      // Checked before any room is reserved, since the limit and the reservation grow with the
      // rate.
      if (rate_ > max_sample_rate) return Take::rate_too_high;
      lists_.assign(std::min<std::size_t>(n, 2), {});
      if (edit_) {
        TrimCounts t = trim_counts(*edit_, rate_);
        skip_ = t.skip;
        // `end_` is a position in the untrimmed stream, so the skipped samples are part of it. No
        // stated length leaves it empty and the song runs to its end.
        if (t.keep) end_ = add_sat(t.skip, *t.keep);
      }
      // One sample over ten minutes is enough to refuse the song.
      limit_ = static_cast<std::uint64_t>(max_song_seconds) * rate_ + 1;
      // Turns the end position back into a count of kept samples. With skip 1024 and keep 441000,
      // `end_` is 442024 and the limit becomes 441000. The inner min keeps the subtraction from
      // wrapping.
      if (end_) limit_ = std::min(limit_, *end_ - std::min(*end_, skip_));
      std::uint64_t stated = declared_.samples_at(rate_);
      // The stated length covers the samples to be skipped, so they come off. 0 means nothing
      // useful was stated, and the sink is told 0 as well.
      std::uint64_t expected = stated > skip_ ? stated - skip_ : 0;
      if (sink_) {
        sink_->begin(rate_, lists_.size(), std::min(expected, limit_));
        blocks_.resize(lists_.size());
      } else {
        for (auto& list : lists_) list.reserve(static_cast<std::size_t>(std::min(expected, limit_)));
      }
    } else if (n != stream_channels_ || r != rate_ ||
               (decoder_rate > 0 && static_cast<std::uint32_t>(decoder_rate) != rate_)) {
      // A change of channel count or rate ends the song here; the frame that shows it is dropped
      // and earlier samples are kept.
      return Take::stop;
    }
    if (n == 0 || f->nb_samples <= 0) return Take::more;
    // Set before trimming, so a song whose samples all fall outside the edit still counts as
    // having sound.
    got_samples_ = true;

    // Samples before the edit's start or past its length, or past the limit,
    // are not held.
    auto count = static_cast<std::uint64_t>(f->nb_samples);
    // With a skip of 2112 and frames of 1024 samples, the first two frames are dropped whole. The
    // third starts at 2048, so `first` is 64 and 960 samples are kept, if the limit allows.
    std::uint64_t first = position_ < skip_ ? std::min(count, skip_ - position_) : 0;
    position_ = add_sat(position_, count);
    std::uint64_t take = std::min(count - first, limit_ - kept_);

    bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format)) != 0;
    auto from = static_cast<std::size_t>(first);
    auto many = static_cast<std::size_t>(take);
    // Maps planar formats to their packed twin, so one case per sample type covers both layouts;
    // `planar` carries the difference into append.
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(f->format))) {
      case AV_SAMPLE_FMT_U8: append<std::uint8_t>(f, n, planar, from, many, samples::from_u8); break;
      case AV_SAMPLE_FMT_S16: append<std::int16_t>(f, n, planar, from, many, samples::from_s16); break;
      case AV_SAMPLE_FMT_S32:
        // FLAC of 16 bits or fewer that arrives in 32-bit samples has a conversion of its own.
        if (flac16_) {
          append<std::int32_t>(f, n, planar, from, many, samples::from_s32_flac16);
        } else {
          append<std::int32_t>(f, n, planar, from, many, samples::from_s32);
        }
        break;
      case AV_SAMPLE_FMT_FLT: append<float>(f, n, planar, from, many, [](float v) { return v; }); break;
      case AV_SAMPLE_FMT_DBL: append<double>(f, n, planar, from, many, samples::from_f64); break;
      default: return Take::bad_format;
    }
    kept_ += many;
    if (sink_ && many > 0) {
      // The spans point into `blocks_`, which the next frame overwrites, so a sink must copy
      // whatever it wants to keep past this call.
      std::array<std::span<const float>, 2> spans;
      for (std::size_t ch = 0; ch < blocks_.size(); ++ch) spans[ch] = blocks_[ch];
      sink_->take(std::span<const std::span<const float>>(spans.data(), blocks_.size()));
    }

    // The comparison is strict: at 44100 Hz, 26460000 samples are exactly ten minutes and pass,
    // and one more is refused. A shorter edit caps `kept_` first, so a long stream with a short
    // edit is accepted.
    if (rate_ > 0 && static_cast<double>(kept_) / static_cast<double>(rate_) > max_song_seconds)
      return Take::too_long;
    return Take::more;
  }

  // Whether any block held samples, kept or not.
  bool got_samples() const { return got_samples_; }
  std::uint32_t rate() const { return rate_; }
  std::uint64_t kept() const { return kept_; }

  // The lists, without room a stated length promised but the stream did not fill.
  std::vector<std::vector<float>> take_lists() {
    for (auto& list : lists_) {
      // Shrinking reallocates and copies, so it happens only when the spare room exceeds a quarter
      // of the samples plus 4096. For 400000 samples that is more than 104096 spare.
      if (list.capacity() - list.size() > list.size() / 4 + 4096) list.shrink_to_fit();
    }
    // Leaves the collector without lists, so this is called once, at the end. rate() and kept()
    // still answer afterwards.
    return std::move(lists_);
  }

 private:
  // Planar data has one plane per channel. Packed data interleaves all the stream's channels, so
  // the step is the stream's count, not the number kept: in a six-channel frame with `from` 64,
  // channel 1 starts at index 385 and moves by 6.
  template <class T, class Convert>
  void append(const AVFrame* f, std::size_t stream_channels, bool planar, std::size_t from, std::size_t count,
              Convert convert) {
    for (std::size_t ch = 0; ch < lists_.size(); ++ch) {
      const T* src = reinterpret_cast<const T*>(f->extended_data[planar ? ch : 0]);
      std::size_t step = planar ? 1 : stream_channels;
      std::size_t at = planar ? from : from * stream_channels + ch;
      float* to = nullptr;
      if (sink_) {
        blocks_[ch].resize(count);
        to = blocks_[ch].data();
      } else {
        std::vector<float>& out = lists_[ch];
        // Must come before the resize, which would otherwise choose its own capacity and could go
        // past the limit.
        grow(out, count);
        const std::size_t had = out.size();
        out.resize(had + count);
        to = out.data() + had;
      }
      for (std::size_t i = 0; i < count; ++i) to[i] = convert(src[at + i * step]);
    }
  }

  // Doubles the room as a vector would, but never past the limit.
  void grow(std::vector<float>& list, std::size_t more) const {
    std::size_t need = list.size() + more;
    if (need <= list.capacity()) return;
    std::size_t room = std::max({need, list.capacity() * 2, std::size_t{4096}});
    // The cap still covers `need`, because take() never asks for more than the limit leaves. A
    // list of 20000000 samples with a limit of 26460001 grows to that limit, not to 40000000.
    list.reserve(std::min<std::size_t>(room, static_cast<std::size_t>(limit_)));
  }

  bool flac16_;
  std::optional<Mp4Edit> edit_;
  std::uint32_t rate_;
  Length declared_;
  bool started_ = false;
  bool got_samples_ = false;
  // The stream's own count, which may be above the one or two channels in `lists_`.
  std::size_t stream_channels_ = 0;
  std::vector<std::vector<float>> lists_;
  // Not owned; null when the samples are to be stored in the lists.
  SongSink* sink_;
  std::vector<std::vector<float>> blocks_;  // the block for the sink
  std::uint64_t kept_ = 0;      // samples per list taken
  std::uint64_t position_ = 0;  // samples per channel the stream has given
  std::uint64_t skip_ = 0;
  std::optional<std::uint64_t> end_;
  std::uint64_t limit_ = 0;  // samples per list held at most
};

// With a sink the result's lists stay empty; their count is the kept channels'.
qv::Result<Decoded> decode_source(Source& source, std::optional<Mp4Edit> edit,
                                  std::optional<std::string_view> extension, SongSink* sink,
                                  std::uint64_t* kept) {
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(io_buffer_bytes));
  if (!buffer) return read_failed(av_text(AVERROR(ENOMEM)));
  // From here the context owns the buffer; only if this fails is it freed by hand. `io` is
  // declared before `format`, so it is destroyed after the demuxer that reads through it.
  std::unique_ptr<AVIOContext, IoFree> io(
      avio_alloc_context(buffer, io_buffer_bytes, 0, &source, read_source, nullptr, seek_source));
  if (!io) {
    av_free(buffer);
    return read_failed(av_text(AVERROR(ENOMEM)));
  }

  std::string hint = hint_name(extension);
  const AVInputFormat* fmt = nullptr;
  int err = av_probe_input_buffer2(io.get(), &fmt, hint.c_str(), nullptr, 0, 0);
  // A failed file read gives a more exact reason than the probe's own code, so it is preferred.
  if (err < 0) return read_failed(av_text(source.error ? AVERROR(source.error) : err));
  if (!is_allowed_format(fmt)) return read_failed("the " + short_name(fmt) + " format is not supported");
  bool mp4 = fmt == av_find_input_format("mov");

  std::unique_ptr<AVFormatContext, FormatFree> format(avformat_alloc_context());
  if (!format) return read_failed(av_text(AVERROR(ENOMEM)));
  format->pb = io.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = refuse_open;
  // Copied with FFmpeg's allocator because the format context frees this string itself.
  format->format_whitelist = av_strdup(format_whitelist);
  AVDictionary* raw_options = nullptr;
  // The AAC start is trimmed here from the file's own boxes, not by the demuxer.
  if (mp4) av_dict_set(&raw_options, "ignore_editlist", "1", 0);
  std::unique_ptr<AVDictionary, DictFree> options(raw_options);
  // avformat_open_input frees the context and nulls the pointer on failure, and swaps the
  // dictionary for one holding the unused options. Both are therefore released before the call and
  // taken back after it, before `err` is looked at, so nothing is freed twice or leaked.
  AVFormatContext* raw_format = format.release();
  raw_options = options.release();
  err = avformat_open_input(&raw_format, hint.c_str(), fmt, &raw_options);
  options.reset(raw_options);
  format.reset(raw_format);
  if (err < 0) return read_failed(av_text(err));

  int track = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    // The first audio track with an allowed codec wins. The rest are marked for discarding, so the
    // demuxer can drop their packets.
    if (track < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO && is_allowed_codec(par->codec_id)) {
      track = static_cast<int>(i);
    } else {
      format->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  if (track < 0) return no_sound_track();
  const AVCodecParameters* par = format->streams[track]->codecpar;
  bool aac = par->codec_id == AV_CODEC_ID_AAC;

  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return decode_failed("no decoder for " + std::string(avcodec_get_name(par->codec_id)));
  std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
  if (!decoder) return decode_failed(av_text(AVERROR(ENOMEM)));
  err = avcodec_parameters_to_context(decoder.get(), par);
  if (err < 0) return decode_failed(av_text(err));
  decoder->pkt_timebase = format->streams[track]->time_base;
  // Leave the priming samples in; the edit or gapless tag says how many to drop.
  if (mp4) decoder->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  err = avcodec_open2(decoder.get(), codec, nullptr);
  if (err < 0) return decode_failed(av_text(err));

  // The container's figure comes first, then the decoder's. If neither knows, `bits` is 0 and the
  // ordinary 32-bit conversion is used.
  int bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : decoder->bits_per_raw_sample;
  bool flac16 = par->codec_id == AV_CODEC_ID_FLAC && bits > 0 && bits <= 16;
  // MP3 lengths are estimates; the other containers state theirs.
  const AVStream* stream = format->streams[track];
  Length declared;
  if (fmt != av_find_input_format("mp3") && stream->duration > 0 && stream->time_base.num > 0 &&
      stream->time_base.den > 0)
    declared = {stream->duration, stream->time_base};
  // The edit is applied to AAC alone. The rate given here is a placeholder until the first frame
  // replaces it.
  Collector collector(flac16, aac ? edit : std::nullopt, par->sample_rate > 0 ? par->sample_rate : 0, declared, sink);

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!packet || !frame) return decode_failed(av_text(AVERROR(ENOMEM)));

  // Takes every frame the decoder has ready. false: stop reading.
  std::optional<qv::Error> failure;
  auto receive = [&]() -> bool {
    for (;;) {
      int r = avcodec_receive_frame(decoder.get(), frame.get());
      // EAGAIN means the decoder wants another packet, and EOF that it is drained; neither stops
      // the reading.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r == AVERROR_INVALIDDATA) continue;  // a damaged packet
      if (r < 0) {
        failure = decode_failed(av_text(r));
        return false;
      }
      // Read before av_frame_unref resets the frame, as the error text below needs it.
      int sample_format = frame->format;
      // Only decoded samples reset the count, so the read limit measures a stretch without sound,
      // not the length of the file.
      if (frame->nb_samples > 0) source.unheard = 0;
      Collector::Take t = collector.take(frame.get(), decoder->sample_rate);
      av_frame_unref(frame.get());
      switch (t) {
        case Collector::Take::more: break;
        case Collector::Take::stop: return false;
        case Collector::Take::too_long: failure = too_long(); return false;
        case Collector::Take::rate_too_high: failure = rate_too_high(collector.rate()); return false;
        case Collector::Take::bad_format:
          const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(sample_format));
          failure = decode_failed("unsupported sample format (" + std::string(name ? name : "none") + ")");
          return false;
      }
    }
  };
  auto send = [&](const AVPacket* p) -> bool {
    for (;;) {
      int r = avcodec_send_packet(decoder.get(), p);
      // The decoder's output is full and the packet was not accepted, so the frames are drained
      // and the same packet is sent again.
      if (r == AVERROR(EAGAIN)) {
        if (!receive()) return false;
        continue;
      }
      if (r == AVERROR_INVALIDDATA) return receive();  // a damaged packet
      if (r == AVERROR_EOF) return true;
      if (r < 0) {
        failure = decode_failed(av_text(r));
        return false;
      }
      return receive();
    }
  };

  bool reading = true;
  while (reading) {
    int r = av_read_frame(format.get(), packet.get());
    if (r == AVERROR_EOF || (r < 0 && source.past_end && source.error == 0)) {
      // A null packet puts the decoder into draining mode, which brings out frames it still holds
      // back. Without it the end of the song could be lost.
      send(nullptr);
      break;
    }
    if (r < 0) return read_failed(av_text(r));
    // A false result means either that `failure` is set or that the format changed; the check
    // after the loop tells them apart.
    if (packet->stream_index == track) reading = send(packet.get());
    av_packet_unref(packet.get());
  }
  if (failure) return *failure;

  std::vector<std::vector<float>> lists = collector.take_lists();
  // An empty `lists` means the decoder gave no frame, or a frame without channels. With a sink the
  // lists hold no samples but are still counted, so this test works there too.
  if (lists.empty() || !collector.got_samples() || collector.rate() == 0) return decode_failed("no sound in it.");
  if (kept) *kept = collector.kept();
  return Decoded{std::move(lists), collector.rate()};
}

}  // namespace

std::vector<std::vector<float>> Decoded::studio_track() const& {
  if (channels.empty()) return {{}, {}};
  // Gives two lists in every case: mono is doubled and further channels are ignored.
  return {channels[0], channels.size() > 1 ? channels[1] : channels[0]};
}

std::vector<std::vector<float>> Decoded::studio_track() && {
  if (channels.empty()) return {{}, {}};
  std::vector<std::vector<float>> out(2);
  if (channels.size() > 1) {
    out[1] = std::move(channels[1]);
  } else {
    // Mono is copied before channel 0 is moved out below; the other order would copy an emptied
    // list.
    out[1] = channels[0];
  }
  out[0] = std::move(channels[0]);
  channels.clear();
  return out;
}

double SongLength::seconds() const {
  if (channels == 0 || sample_rate == 0) return 0.0;
  return static_cast<double>(samples) / static_cast<double>(sample_rate);
}

double Decoded::seconds() const {
  if (channels.empty() || sample_rate == 0) return 0.0;
  // Uses the stored samples, so a result decoded into a sink gives 0 here; SongLength carries the
  // length for that case.
  return static_cast<double>(channels[0].size()) / static_cast<double>(sample_rate);
}

namespace {

// Runs one decoding with every fault turned into a message for the user.
template <class Body>
auto guarded(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // Must be caught before std::exception, its base class, or this message would not be reached.
    // Exceptions thrown by a sink also end up in these handlers.
    return decode_failed("out of memory");
  } catch (const std::exception& e) {
    return decode_failed(e.what());
  } catch (...) {
    return decode_failed("unknown failure");
  }
}

}  // namespace

qv::Result<Decoded> decode(std::vector<std::uint8_t> bytes, std::optional<std::string_view> extension) {
  return guarded([&] {
    Source source;
    // A view of the by-value parameter, which lives until the decoding returns.
    source.bytes = bytes;
    source.size = bytes.size();
    return decode_source(source, mp4_edit(bytes), extension, nullptr, nullptr);
  });
}

namespace {

// The song file at `path` opened for decoding, or "<path>: <reason>".
qv::Result<qv::RegularFile> open_song(const std::string& path) {
  auto file = qv::RegularFile::open(path);
  if (!file.ok()) return qv::make_error(file.error().kind, path + ": " + file.message());
  return file;
}

qv::Result<Decoded> decode_opened(const qv::RegularFile& file, std::optional<std::string_view> extension,
                                  SongSink* sink, std::uint64_t* kept) {
  return guarded([&]() -> qv::Result<Decoded> {
    if (file.size() > max_song_file_bytes) return read_failed(std::string(song_too_large_reason));
    std::optional<Mp4Edit> edit;
    // Reads just the "moov" box, so the edit is found without loading the song. If there is none,
    // decoding goes on untrimmed.
    if (auto moov = moov_box(file)) edit = mp4_edit(*moov);
    Source source;
    source.file = &file;
    source.size = file.size();
    return decode_source(source, edit, extension, sink, kept);
  });
}

}  // namespace

qv::Result<Decoded> decode_file(const std::string& path, std::optional<std::string_view> extension) {
  auto file = open_song(path);
  if (!file.ok()) return file.error();
  return decode_open(*file, extension);
}

qv::Result<Decoded> decode_open(const qv::RegularFile& file, std::optional<std::string_view> extension) {
  return decode_opened(file, extension, nullptr, nullptr);
}

qv::Result<SongLength> decode_file_into(const std::string& path, std::optional<std::string_view> extension,
                                        SongSink& sink) {
  auto file = open_song(path);
  if (!file.ok()) return file.error();
  std::uint64_t kept = 0;
  // An error can arrive after the sink has already taken blocks, for example when the song proves
  // too long, so those blocks do not mean success.
  qv::Result<Decoded> decoded = decode_opened(*file, extension, &sink, &kept);
  if (!decoded) return decoded.error();
  return SongLength{decoded->sample_rate, kept, decoded->channels.size()};
}

qv::Result<SongLength> feed_decoded(const Decoded& decoded, SongSink& sink, std::size_t block) {
  const std::vector<std::vector<float>>& channels = decoded.channels;
  const std::size_t samples = channels.empty() ? 0 : channels[0].size();
  for (const std::vector<float>& c : channels) {
    // Checked for every channel before begin is called, so a mismatch leaves the sink untouched.
    if (c.size() != samples) return qv::make_error(qv::ErrorKind::invalid, "Audio channel lengths must match.");
  }
  // A block of 0 would keep the loop below from advancing.
  block = std::max<std::size_t>(block, 1);
  return guarded([&]() -> qv::Result<SongLength> {
    sink.begin(decoded.sample_rate, channels.size(), samples);
    std::vector<std::span<const float>> blocks(channels.size());
    // The last block is whatever remains: 10000 samples in blocks of 4096 go out as 4096, 4096 and
    // 1808. With no samples the sink gets begin and no blocks.
    for (std::size_t at = 0; at < samples; at += block) {
      for (std::size_t c = 0; c < channels.size(); ++c)
        blocks[c] = std::span<const float>(channels[c]).subspan(at, std::min(block, samples - at));
      sink.take(blocks);
    }
    return SongLength{decoded.sample_rate, samples, channels.size()};
  });
}

}  // namespace qvsound
