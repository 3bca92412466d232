#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
# Only what is missing is installed; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6opengl6-dev
  qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev qt6-httpserver-dev
  qt6-qpa-plugins qt6-l10n-tools qt6-translations-l10n
  qt6-image-formats-plugins # WebP, animated too: the stickers
  qcoro-qt6-dev qtkeychain-qt6-dev
  libmpv-dev libavcodec-dev libavformat-dev libavutil-dev libqrencode-dev libzxing-dev libicu-dev libsqlite3-dev
  nlohmann-json3-dev libgl-dev
  libxcb1-dev # the clipboard read off the UI thread
  # The voice engine: GStreamer with Opus (base), RTP, UDP and the jitter buffer (good),
  # SRTP (bad); the sound server's client library for the devices.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad libpulse-dev
  # A private sound server for the voice tests and the call benchmark (null devices).
  pulseaudio pulseaudio-utils
  # Video compression before sending: x264 (ugly), FFmpeg's decoders and AAC encoder (libav).
  gstreamer1.0-plugins-ugly gstreamer1.0-libav
  # The compression benchmark's reference (libx264 through the ffmpeg program).
  ffmpeg
  fonts-noto-cjk fonts-noto-color-emoji
  osslsigncode openssl curl
  dbus dbus-x11 xvfb xauth
  qt6-image-formats-plugins # WebP, animated too: the stickers
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "[deps] all packages present"
  exit 0
fi

echo "[deps] installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
