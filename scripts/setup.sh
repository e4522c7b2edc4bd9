#!/usr/bin/env bash
# Installs what the build, the tests, the independent file readers the
# tests use and the format and tidy checks need, when it is missing. Safe to
# run again. With --bench, also the benchmarks' OpenCV peer (TurboJPEG's
# comes with the build's packages), which CI does not need.
set -euo pipefail

packages=(cmake g++ clang clang-format clang-tidy make pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libjpeg-dev libpng-dev zlib1g-dev python3 python3-pil libtiff-tools
          libpng-tools libjpeg-turbo-progs libturbojpeg0-dev tmux
          python3-dev pybind11-dev python3-numpy python3-pytest python3-matplotlib python3-mypy
          python3-setuptools python3-wheel python3-pip python3-venv
          libcli11-dev nlohmann-json3-dev libboost-dev
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
          ffmpeg chromium
          libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
          gstreamer1.0-plugins-base gstreamer1.0-plugins-good)
# lvcam's command line (CLI11), JSON (nlohmann-json), recordings (FFmpeg's
# libraries) and web view (Boost.Beast and Asio, header-only); ffprobe
# checks its recordings and headless Chromium its web page. ffmpeg also regenerates the MJPG fixture
# frames (tests/data/mjpg/make_ffmpeg_frames.sh; --fixtures is kept for it).
# mypy checks the Python package's type stubs (mypy --strict, stubtest); setuptools,
# wheel, pip and venv build and install it as pip does (pyproject.toml, offline).
# GStreamer's development files build the lumenvistasrc element; its tools
# and the base and good plugins (videoconvert, jpegdec, pngenc) test it.
if [ "${1:-}" = "--bench" ]; then
  packages+=(libopencv-dev)
fi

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
