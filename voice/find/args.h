// The command line of `quorvel-voice find`: option and value pairs in any
// order, matched exactly; a repeated option keeps its last value.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qvvoice {

inline constexpr std::string_view usage_text =
    "usage: quorvel-voice find --song <file> --model <file> --out <file> --tune <folder> [--url <url>] [--from <s>] "
    "[--to <s>]";

struct Args {
  std::string song, model, out, tune;
  std::optional<std::string> url, stems;
  double from = 0.0;
  std::optional<double> to;
};

// A decimal number with optional sign, point and exponent, or "inf",
// "infinity" or "nan" in any letter case; nothing else.
std::optional<double> parse_seconds(std::string_view text);

// `args` without the program's name. Failures are the error line's text.
qv::Result<Args> parse_args(std::span<const std::string> args);

}  // namespace qvvoice
