#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
JIXUN_WERROR=ON bash scripts/build.sh
BUILD_DIR="${JIXUN_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "${JIXUN_JOBS:-$(nproc)}" --timeout 600
