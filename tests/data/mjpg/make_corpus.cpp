// Writes the libjpeg-made seeds of the MJPG fuzz target's corpus (and of its
// replay test): small frames of each layout and table placement at the fuzz
// target's sizes. The FFmpeg-made and hand-made seeds (ffmpeg_*, exact_*) come
// from make_ffmpeg_frames.sh. Not part of the build; rebuild these seeds with
//   g++ -std=c++20 -I tests tests/data/mjpg/make_corpus.cpp -ljpeg -o /tmp/make_corpus
//   /tmp/make_corpus tests/data/mjpg/corpus
#include <cstdio>
#include <string>

#include "mjpg/jpeg_maker.h"

using namespace lv::mjpg::testing;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct Seed {
    const char* name;
    int width, height;
    EncodeOptions options;
    int placement;  // 0 as encoded, 1 stripped, 2 app2 single, 3 app2 multi
  };
  const Seed seeds[] = {
      {"yuv420_16x16", 16, 16, {75, Sampling::k420, 0}, 0},
      {"yuv422_33x17_restart", 33, 17, {85, Sampling::k422, 1}, 1},
      {"grey_40x24", 40, 24, {60, Sampling::kGrey, 0}, 0},
      {"yuv444_8x8_app2", 8, 8, {95, Sampling::k444, 0}, 2},
      {"yuv422_64x48_app2multi", 64, 48, {50, Sampling::k422, 3}, 3},
      {"yuv422_128x64_restart", 128, 64, {70, Sampling::k422, 4}, 1},
      // Camera-sized frames (a few hundred KB): what the decoder meets at
      // full resolution, with the tables left out as the camera leaves them,
      // and once with restart intervals for the workers to split at.
      {"yuv422_1920x1080", 1920, 1080, {92, Sampling::k422, 0}, 1},
      {"yuv420_1920x1080_restart", 1920, 1080, {85, Sampling::k420, 120}, 0},
  };
  for (const Seed& s : seeds) {
    std::vector<uint8_t> jpeg =
        EncodeWithLibjpeg(MakeScene(s.width, s.height, 9), s.width, s.height, s.options);
    if (s.placement == 1) jpeg = MoveHuffmanTables(jpeg, TablePlacement::kStripped);
    if (s.placement == 2) jpeg = MoveHuffmanTables(jpeg, TablePlacement::kApp2Single);
    if (s.placement == 3) jpeg = MoveHuffmanTables(jpeg, TablePlacement::kApp2Multi);
    std::string path = std::string(argv[1]) + "/" + s.name + ".jpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fclose(f);
  }
  return 0;
}
