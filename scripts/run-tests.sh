#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test.
#   --sanitize  builds into build-sanitize/ (or $JIXUN_BUILD_DIR) with AddressSanitizer and
#               UndefinedBehaviorSanitizer and runs the suite there: any report fails its
#               test. Line tables only, compressed, and no benchmarks: every test program
#               holds the whole core, and with full debug information the tree passes 60 GB.
# Further arguments go to CMake (e.g. -DCMAKE_CXX_COMPILER_LAUNCHER=ccache).
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=1
  shift
fi
bash scripts/install-deps.sh
if (( sanitize )); then
  export JIXUN_BUILD_DIR="${JIXUN_BUILD_DIR:-build-sanitize}"
  flags="-O1 -g1 -gz -DNDEBUG"
  JIXUN_WERROR=ON bash scripts/build.sh -DJIXUN_SANITIZE=ON -DJIXUN_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELEASE="$flags" -DCMAKE_C_FLAGS_RELEASE="$flags" "$@"
  # A report ends the program with an error. Leaks are not looked for: the libraries below
  # (fontconfig, GLib, GStreamer) keep what they allocate once until the process ends.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1:detect_stack_use_after_return=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
else
  JIXUN_WERROR=ON bash scripts/build.sh "$@"
fi
BUILD_DIR="${JIXUN_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "${JIXUN_JOBS:-$(nproc)}" --timeout 600
