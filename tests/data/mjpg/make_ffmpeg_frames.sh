#!/usr/bin/env bash
# Regenerates the MJPG fixture frames and the pixels expected of them:
#   corpus/ffmpeg_*.jpg   frames from FFmpeg's MJPEG encoder: its standard
#                         (-huffman default) and per-frame optimal tables (the
#                         latter several tables in one short segment), 4:2:2
#                         (written as luma 2x2 with chroma 1x2), 4:2:0 and 4:4:4
#                         (every component 1x2), small sizes with and without
#                         partial MCUs and one 1280x720 frame;
#   corpus/exact_*.jpg    hand-made frames from exact_oracle.py;
#   expected/             their pixels from exact_oracle.py (see there).
# The frames are committed, so the tests need neither FFmpeg nor Python; run
# this only to change them. Needs Debian's ffmpeg package (scripts/setup.sh
# --fixtures installs it) and python3. The committed frames were made with
# FFmpeg 5.1.9-0+deb12u1 (Debian 12).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus
expected=$here/expected
mkdir -p "$corpus" "$expected"

# name size huffman pixel-format quality
frame() {
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$2:rate=1,noise=alls=10:allf=t" \
    -frames:v 1 -c:v mjpeg -huffman "$3" -pix_fmt "$4" -q:v "$5" \
    -fflags +bitexact -flags:v +bitexact "$corpus/$1.jpg"
}

frame ffmpeg_422_default_64x48 64x48 default yuvj422p 3
frame ffmpeg_422_optimal_64x48 64x48 optimal yuvj422p 3
frame ffmpeg_420_default_64x48 64x48 default yuvj420p 2
frame ffmpeg_420_optimal_64x48 64x48 optimal yuvj420p 2
frame ffmpeg_422_optimal_70x38 70x38 optimal yuvj422p 4
frame ffmpeg_420_optimal_1280x720 1280x720 optimal yuvj420p 8
frame ffmpeg_444_optimal_32x16 32x16 optimal yuvj444p 4

rm -f "$corpus"/exact_*.jpg "$expected"/*
python3 "$here/exact_oracle.py" frames "$corpus"
python3 "$here/exact_oracle.py" expect "$expected" "$corpus"/ffmpeg_*.jpg "$corpus"/exact_*.jpg
