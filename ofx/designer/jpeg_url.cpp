/*
 * Turns RGBA pixels into a JPEG and wraps it as a Base64 data URL. `rgba8_to_jpeg_data_url` checks
 * the input, owns the row and output buffers and calls `encode`, which drives libjpeg one row at a
 * time. Encoder errors come back by longjmp and end as an empty string, so the process keeps
 * running.
 */
#include "designer/jpeg_url.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace qvdesigner {
namespace {

// libjpeg reports failures by calling error_exit, which must not return:
// jump back out of the encoder instead of letting it end the process.
struct Failure {
  // Has to stay the first member: `fail` casts libjpeg's pointer to the manager back to the whole
  // `Failure`.
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

void fail(j_common_ptr info) { std::longjmp(reinterpret_cast<Failure*>(info->err)->back, 1); }
void quiet(j_common_ptr, int) {}
void no_output(j_common_ptr) {}

// Encodes with libjpeg; false on failure. Kept free of C++ objects with
// destructors because of the longjmp.
bool encode(const uint8_t* rgba, uint32_t width, uint32_t height, int quality, unsigned char** out,
            unsigned long* size, unsigned char* row) {
  jpeg_compress_struct info;
  Failure failure;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = fail;
  failure.manager.emit_message = quiet;
  failure.manager.output_message = no_output;
  // Has to be armed before the first libjpeg call that can fail. A later error lands here with a
  // nonzero value, and the encoder is torn down before reporting false.
  if (setjmp(failure.back)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Widened to size_t before multiplying, so the offset of a large picture does not wrap at 32
    // bits.
    const uint8_t* src = rgba + static_cast<size_t>(info.next_scanline) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      row[x * 3] = src[x * 4];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4 + 2];
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // char may be signed; without the casts a byte of 0x80 or more would sign-extend and spoil the
    // upper bits.
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte is left over: "M" (0x4D) gives the indexes 19 and 16, so "TQ==".
  if (i + 1 == bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string rgba8_to_jpeg_data_url(const uint8_t* rgba, uint32_t width, uint32_t height, float quality) {
  if (!rgba || width == 0 || height == 0) return {};
  // Rounds to libjpeg's 1..100 scale, so 0.86 becomes 86 and 0 is raised to 1.
  int q = static_cast<int>(quality * 100.0f + 0.5f);
  q = q < 1 ? 1 : q > 100 ? 100 : q;
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  // Starting from null makes jpeg_mem_dest allocate the output with malloc, hence std::free and
  // not delete below.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = encode(rgba, width, height, q, &out, &size, row.data());
  std::string url;
  if (ok && out && size > 0) {
    url = "data:image/jpeg;base64," + base64(std::string_view(reinterpret_cast<const char*>(out), size));
  }
  std::free(out);
  return url;
}

}  // namespace qvdesigner
