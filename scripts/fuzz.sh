#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz and runs each one for a few
# seconds from its seed folder. A crash, hang or report fails the script and
# leaves the input that caused it in build-fuzz/crashes.
#   QV_FUZZ_SECONDS  seconds per target (default 10)
#   QV_FUZZ_DIR      build folder (default build-fuzz)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QV_FUZZ_DIR:-$here/build-fuzz}
seconds=${QV_FUZZ_SECONDS:-10}
jobs=${QV_JOBS:-$(nproc)}

# A crash report names functions and lines only through a symbolizer
# (llvm-16, installed by scripts/install.sh).
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] || [ ! -x /usr/lib/llvm-16/bin/llvm-symbolizer ] || symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
if [ -z "$symbolizer" ]; then
  echo "fuzz.sh: no llvm-symbolizer; run scripts/install.sh (it installs llvm-16)" >&2
  exit 1
fi
export ASAN_SYMBOLIZER_PATH="$symbolizer" UBSAN_SYMBOLIZER_PATH="$symbolizer"

# clang 16: std::source_location needs clang 15 or later with this libstdc++.
# The shader and font tools run during the build, instrumented like the rest.
export ASAN_OPTIONS="detect_leaks=0"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
  -DQV_FUZZ=ON -DQV_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target qv_fuzz_all

export ASAN_OPTIONS="detect_leaks=1:symbolize=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$build/xdg}
mkdir -p "$XDG_RUNTIME_DIR" "$build/crashes" && chmod 700 "$XDG_RUNTIME_DIR"
while read -r name program seeds; do
  [ -n "$name" ] || continue
  echo "fuzz: $name for ${seconds}s"
  # New inputs go to a corpus folder in the build; the seed folder is only read.
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  "$program" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$name-" "$corpus" "$seeds" </dev/null
done < "$build/fuzz_targets.txt"
