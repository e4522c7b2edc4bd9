#!/usr/bin/env bash
# Installs what the build, the tests and the independent file readers the
# tests use need, when it is missing. Safe to run again.
set -euo pipefail

packages=(cmake g++ clang make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libjpeg-dev libpng-dev zlib1g-dev python3 python3-pil libtiff-tools
          libpng-tools libjpeg-turbo-progs tmux
          python3-dev pybind11-dev python3-numpy python3-pytest python3-matplotlib)
# Only for regenerating the MJPG fixture frames (tests/data/mjpg/make_ffmpeg_frames.sh);
# the tests use the committed frames.
if [ "${1:-}" = "--fixtures" ]; then packages+=(ffmpeg); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  echo "installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
