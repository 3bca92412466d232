#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test.
#   --sanitize  builds into build-sanitize/ (or $JIXUN_BUILD_DIR) with AddressSanitizer,
#               LeakSanitizer and UndefinedBehaviorSanitizer and runs the suite there: any
#               report fails the run. Line tables only, no benchmarks, and the program's
#               libraries shared, so that a test program links in seconds and weighs a few MB.
#               The tests' waits and bounds on time are scaled by JIXUN_TEST_SLOWDOWN.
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
# Half the cores: a program under the sanitizers keeps its own threads busy (decoders, pools,
# the server), and its bounds on a turn's CPU time, scaled for the sanitizers alone, would
# also pay for two programs sharing a core.
jobs="${JIXUN_JOBS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}"
flags="-O1 -g1 -gz -DNDEBUG"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJIXUN_WERROR=ON \
  -DJIXUN_SANITIZE=ON -DJIXUN_SHARED_LIBS=ON -DJIXUN_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE="$flags" -DCMAKE_C_FLAGS_RELEASE="$flags" "$@"
# Everything but the test programs: the program, the server, the media module, the libraries.
cmake --build "$BUILD_DIR" --parallel "$jobs" --target jixun jixun-testserver jixun_media jixun_test_support \
  jixun_full_disk_preload
# A report ends the program with an error and is written to Testing/sanitize/report.PROGRAM.PID
# (the programs the tests start, the client and the server, report there too).
# Leaks are looked for; lsan.supp names what the system's libraries allocate once and keep
# until the process ends, never the program's own code. Each allocation's stack is unwound
# fully: the system's libraries keep no frame pointers, so a stack unwound by them ends at
# the library's allocator, and a g_malloc, pa_proplist or xcb reply the program forgot to
# free would look like the library's own.
# The quarantine (freed memory kept poisoned to catch a late use) is 16 MB, not 256: at 256
# a program that churns megabyte buffers gets fresh pages for each (page faults, zeroing),
# recycles a tenth of it at once in whatever turn frees, and keeps it all resident, costs
# the plain build does not have that the bounds on a turn's time and on memory would
# charge to the program. 16 MB still catches a use in the same turn or soon after.
supp="$PWD/tests/sanitize/lsan.supp"
cd "$BUILD_DIR"
logs="$PWD/Testing/sanitize"
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1:detect_stack_use_after_return=0:quarantine_size_mb=16:log_path=$logs/report:log_exe_name=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:log_path=$logs/report:log_exe_name=1}"
# Every check runs several times slower under the sanitizers: the tests scale their waits
# and their bounds on time by this.
export JIXUN_TEST_SLOWDOWN="${JIXUN_TEST_SLOWDOWN:-4}"
# One build at a time (a second ninja in the same tree would corrupt its logs): the next
# $jobs programs are built while up to $jobs others run.
# Each program's output lands in Testing/sanitize/NAME.log and is shown when it ends.
run_one() {
  local name=$1
  if ctest --output-on-failure --timeout 1800 -R "^${name}\$" >>"$logs/$name.log" 2>&1; then
    touch "$logs/$name.passed"
  fi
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
status=0
if (( ${#failed[@]} )); then
  echo "Failed under the sanitizers (${#failed[@]} of ${#names[@]}): ${failed[*]}" >&2
  status=1
fi
# A file without an error holds a warning of the runtime's own (shown, not counted).
shopt -s nullglob
errors=0
for report in "$logs"/report.*; do
  echo "== $(basename "$report")" >&2
  cat "$report" >&2
  grep -qE 'ERROR: [A-Za-z]+Sanitizer|runtime error:' "$report" && errors=$((errors + 1))
done
if (( errors )); then
  echo "The sanitizers reported ${errors} time(s): see above and $logs." >&2
  status=1
fi
(( status == 0 )) && echo "Every test passed under the sanitizers (${#names[@]} programs), with no report."
exit "$status"
