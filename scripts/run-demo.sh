#!/usr/bin/env bash
# Installs what is missing, builds, starts the local test server in demo mode and the
# client pointed at it. The demo user signs in by itself a few seconds after the QR code shows.
#
# --mobile: the phone-sized mobile interface instead, signed in by password. Beside it a
# desktop window waits on its QR code; the phone's 扫一扫 confirms it through a stand-in
# camera that sees the desktop's current code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR="${JIXUN_BUILD_DIR:-build}"

mobile=0
for arg in "$@"; do
  [ "$arg" = "--mobile" ] && mobile=1
done

server_args=(--demo --fixture tests/server/fixtures/demo.json)
# With a phone in the demo, desktop codes wait for it instead of confirming themselves.
[ "$mobile" = 1 ] && server_args+=(--no-self-confirm)

log=$(mktemp)
camera="$(mktemp -d)/camera.png"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$log" "$(dirname "$camera")"
}
trap cleanup EXIT
"$BUILD_DIR/tests/server/jixun-testserver" "${server_args[@]}" >"$log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do
  grep -q '^PORT ' "$log" && break
  sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$log")
if [ -z "$port" ]; then
  echo "test server did not start:"; cat "$log"; exit 1
fi
echo "[demo] test server on 127.0.0.1:$port"
export JIXUN_BASE_URL="http://127.0.0.1:$port" JIXUN_WS_URL="ws://127.0.0.1:$port/ws"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "[demo] no display found: running under Xvfb (nothing will be visible)"
  exec_prefix=(xvfb-run -a)
else
  exec_prefix=()
fi

if [ "$mobile" = 1 ]; then
  if [ ${#exec_prefix[@]} -eq 0 ]; then
    # The desktop window whose sign-in the phone confirms.
    "$BUILD_DIR/src/jixun" >/dev/null 2>&1 &
    pids+=($!)
    sleep 2 # the phone window opens over it
  fi
  # The stand-in camera looks at the newest desktop code, fetched once a second.
  (
    while true; do
      curl -fsS -o "$camera.part" "http://127.0.0.1:$port/control/latest-scan-qr.png" 2>/dev/null \
        && mv -f "$camera.part" "$camera"
      sleep 1
    done
  ) &
  pids+=($!)
  export JIXUN_FAKE_CAMERA="$camera"
fi
"${exec_prefix[@]}" "$BUILD_DIR/src/jixun" "$@"
