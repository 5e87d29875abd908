#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need. Quiet when all are there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libavcodec-dev libavformat-dev libavfilter-dev libavdevice-dev libavutil-dev
  libswscale-dev libswresample-dev
  qt6-base-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  libcli11-dev nlohmann-json3-dev
  ffmpeg xvfb xauth dbus at-spi2-core python3-pyatspi xdg-utils
  clang libclang-rt-14-dev python3
  desktop-file-utils appstream parallel file
  fonts-wine fonts-dejavu-core
  tesseract-ocr
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
