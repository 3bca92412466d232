#!/usr/bin/env bash
# Installs what is missing, builds, starts the local test server in demo mode and the
# client pointed at it. The demo user signs in by itself a few seconds after the QR code shows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR="${JIXUN_BUILD_DIR:-build}"

log=$(mktemp)
"$BUILD_DIR/tests/server/jixun-testserver" --demo --fixture tests/server/fixtures/demo.json >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 1 50); do
  grep -q '^PORT ' "$log" && break
  sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$log")
if [ -z "$port" ]; then
  echo "test server did not start:"; cat "$log"; exit 1
fi
echo "[demo] test server on 127.0.0.1:$port"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "[demo] no display found: running under Xvfb (nothing will be visible)"
  exec_prefix=(xvfb-run -a)
else
  exec_prefix=()
fi
JIXUN_BASE_URL="http://127.0.0.1:$port" JIXUN_WS_URL="ws://127.0.0.1:$port/ws" \
  "${exec_prefix[@]}" "$BUILD_DIR/src/jixun" "$@"
