#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test.
#   --sanitize  builds into build-sanitize/ (or $JIXUN_BUILD_DIR) with AddressSanitizer and
#               UndefinedBehaviorSanitizer and runs the suite there: any report fails its
#               test. Line tables only and no benchmarks. Each test program holds the whole
#               core and the sanitizers' data (about 700 MB a program): they are built a
#               few at a time, run while the next are built and removed once run, so the
#               tree stays at a few GB.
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
# The quarantine (freed memory kept poisoned to catch a late use) is 16 MB, not 256: at 256
# a program that churns megabyte buffers gets fresh pages for each (page faults, zeroing),
# recycles a tenth of it at once in whatever turn frees, and keeps it all resident, costs
# the plain build does not have that the bounds on a turn's time and on memory would
# charge to the program. 16 MB still catches a use in the same turn or soon after.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1:detect_stack_use_after_return=0:quarantine_size_mb=16}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$BUILD_DIR"
# One build at a time (a second ninja in the same tree would corrupt its logs): the next
# $jobs programs are built while up to $jobs others run; each is removed once it has run.
# Each program's output lands in Testing/sanitize/NAME.log and is shown when it ends.
logs=Testing/sanitize
rm -rf "$logs"
mkdir -p "$logs"
run_one() {
  local name=$1
  if ctest --output-on-failure --timeout 1800 -R "^${name}\$" >>"$logs/$name.log" 2>&1; then
    touch "$logs/$name.passed"
  fi
  rm -f "tests/$name"
  flock "$logs/.out" cat "$logs/$name.log"
}
running=()
names=($(ctest -N | sed -n 's/^ *Test *#[0-9]*: //p'))
for ((i = 0; i < ${#names[@]}; i += jobs)); do
  batch=("${names[@]:i:jobs}")
  cmake --build . --parallel "$jobs" --target "${batch[@]}" >"$logs/.build" 2>&1 || true
  for name in "${batch[@]}"; do
    while :; do
      alive=()
      for pid in "${running[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
      running=("${alive[@]}")
      (( ${#running[@]} < jobs )) && break
      wait -n || true
    done
    # A program the batch did not build is built alone, so that its log says why.
    if [[ -x "tests/$name" ]] || cmake --build . --parallel "$jobs" --target "$name" >"$logs/$name.log" 2>&1; then
      run_one "$name" &
      running+=($!)
    else
      flock "$logs/.out" cat "$logs/$name.log"
    fi
  done
done
wait
failed=()
for name in "${names[@]}"; do
  [[ -e "$logs/$name.passed" ]] || failed+=("$name")
done
if (( ${#failed[@]} )); then
  echo "Failed under the sanitizers (${#failed[@]} of ${#names[@]}): ${failed[*]}" >&2
  exit 1
fi
echo "Every test passed under the sanitizers (${#names[@]} programs)."
