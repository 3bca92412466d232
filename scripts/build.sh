#!/usr/bin/env bash
# Configures and builds into build/ (or $JIXUN_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${JIXUN_BUILD_DIR:-build}"
BUILD_TYPE="${JIXUN_BUILD_TYPE:-RelWithDebInfo}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DJIXUN_WERROR="${JIXUN_WERROR:-OFF}" "$@"
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
