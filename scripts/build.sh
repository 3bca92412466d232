#!/usr/bin/env bash
# Configures and builds into build/ (or $JIXUN_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${JIXUN_BUILD_DIR:-build}"
# Release without debug info by default: every test program links the static
# core and UI libraries, and with -g the build tree grows past 20 GB.
# JIXUN_BUILD_TYPE=RelWithDebInfo (or Debug) for a build to step through.
BUILD_TYPE="${JIXUN_BUILD_TYPE:-Release}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DJIXUN_WERROR="${JIXUN_WERROR:-OFF}" "$@"
cmake --build "$BUILD_DIR" --parallel "${JIXUN_JOBS:-$(nproc)}"
