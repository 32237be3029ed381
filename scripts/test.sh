#!/usr/bin/env bash
# Installs what is missing, builds everything with Ninja and runs every test.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$here/scripts/install.sh"
build=${QV_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$build/xdg}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Tests point HOME at folders they delete; Mesa's shader cache, written in the
# background, stays out of them (and warm across the tests).
export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$build/mesa-cache}
mkdir -p "$MESA_SHADER_CACHE_DIR"
cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600
# The fuzz targets, a few seconds each from their seeds, so a crash once found stays found.
cd "$here" && QV_FUZZ_SECONDS=${QV_FUZZ_SECONDS:-5} bash "$here/scripts/fuzz.sh"
