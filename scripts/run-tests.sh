#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test.
#   --sanitize  builds into build-sanitize/ (or $JIXUN_BUILD_DIR) with AddressSanitizer and
#               UndefinedBehaviorSanitizer and runs the suite there: any report fails its
#               test. Line tables only and no benchmarks. Each test program holds the whole
#               core and the sanitizers' data (about 700 MB a program): they are built, run
#               and removed one at a time, so the tree stays at a few GB.
# Further arguments go to CMake (e.g. -DCMAKE_CXX_COMPILER_LAUNCHER=ccache).
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=1
  shift
fi
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
if (( ! sanitize )); then
  JIXUN_WERROR=ON bash scripts/build.sh "$@"
  cd "${JIXUN_BUILD_DIR:-build}"
  exec ctest --output-on-failure --parallel "${JIXUN_JOBS:-$(nproc)}" --timeout 600
fi

BUILD_DIR="${JIXUN_BUILD_DIR:-build-sanitize}"
jobs="${JIXUN_JOBS:-$(nproc)}"
flags="-O1 -g1 -gz -DNDEBUG"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJIXUN_WERROR=ON \
  -DJIXUN_SANITIZE=ON -DJIXUN_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE="$flags" -DCMAKE_C_FLAGS_RELEASE="$flags" "$@"
# Everything but the test programs: the program, the server, the media module.
cmake --build "$BUILD_DIR" --parallel "$jobs" --target jixun jixun-testserver jixun_media jixun_test_support
# A report ends the program with an error. Leaks are not looked for: the libraries below
# (fontconfig, GLib, GStreamer) keep what they allocate once until the process ends.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1:detect_stack_use_after_return=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$BUILD_DIR"
failed=()
for name in $(ctest -N | sed -n 's/^ *Test *#[0-9]*: //p'); do
  cmake --build . --parallel "$jobs" --target "$name"
  ctest --output-on-failure --timeout 1800 -R "^${name}\$" || failed+=("$name")
  rm -f "tests/$name"
done
if (( ${#failed[@]} )); then
  echo "Failed under the sanitizers: ${failed[*]}" >&2
  exit 1
fi
echo "Every test passed under the sanitizers."
