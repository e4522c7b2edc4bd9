// Writes the seed corpus of the header fuzz target (and of its replay): one
// small valid frame for each operation the target drives, in its input
// layout (operation, eight argument bytes, the 48-byte header, the pixels
// that go to headerLength). Not part of the build; rebuild the corpus with
//   g++ -std=c++20 -I include fuzz/seeds/make_headers.cpp -o /tmp/make_headers
//   /tmp/make_headers fuzz/corpus/headers
#include <lumenvista/hdcam.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Seed {
  const char* name;
  uint8_t operation;
  uint8_t arguments[8];
  int width, height, channels, bits;
  int lineBytes;  // 0: packed
  size_t pixelBytes;
};

std::vector<uint8_t> Input(const Seed& s) {
  HdFrameHeader h{};
  std::memcpy(h.magic, "QRFM", 4);
  h.width = static_cast<uint16_t>(s.width);
  h.height = static_cast<uint16_t>(s.height);
  h.channels = static_cast<uint8_t>(s.channels);
  h.bitsPerSample = static_cast<uint8_t>(s.bits);
  h.bayerPattern = 5;
  h.headerLength = 512;
  h.lineBytes =
      static_cast<uint16_t>(s.lineBytes != 0 ? s.lineBytes : s.width * s.channels * s.bits / 8);
  // Offsets, as 64-bit builds keep them.
  h.data = 512;
  h.dataEnd = 512 + static_cast<uint32_t>(s.height) * h.lineBytes;
  std::vector<uint8_t> input;
  input.push_back(s.operation);
  input.insert(input.end(), s.arguments, s.arguments + 8);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&h);
  input.insert(input.end(), bytes, bytes + sizeof h);
  for (size_t i = 0; i < s.pixelBytes; ++i) input.push_back(static_cast<uint8_t>(i * 37 + 11));
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const Seed seeds[] = {
      {"decode_16x8", 0, {}, 16, 8, 3, 8, 0, 16 * 8 * 3},
      {"decode_full_size_dark", 0, {}, 1920, 1080, 3, 8, 0, 0},
      {"decode_widest_row", 0, {}, 21845, 1, 3, 8, 0, 256},
      {"decode_in_place_mirrored", 1, {1}, 8, 4, 3, 8, 0, 8 * 4 * 3},
      {"resize_grey16_to_12x3", 2, {12, 3}, 6, 5, 1, 16, 0, 6 * 5 * 2},
      {"save_colour_all_formats", 3, {0x1E, 1}, 8, 4, 3, 8, 0, 8 * 4 * 3},
      {"save_grey16_missing_directory", 3, {0x1E, 0}, 4, 4, 1, 16, 0, 4 * 4 * 2},
      {"flat_field_16bit", 4, {5, 3, 100}, 8, 8, 3, 16, 0, 8 * 8 * 3 * 2},
      {"average_12bit_words", 5, {}, 4, 2, 3, 12, 0, 4 * 2 * 3 * 2},
      {"shift_padded_rows", 6, {0xFE}, 4, 4, 1, 8, 6, 4 * 4},
      {"point_padded_rows", 7, {2, 0, 1, 0}, 4, 3, 3, 8, 16, 2 * 16 + 12},
      {"image_intensity_mosaic", 8, {2, 0, 2, 0, 4, 0, 4, 0}, 8, 8, 1, 8, 0, 64},
  };
  for (const Seed& s : seeds) {
    const std::vector<uint8_t> input = Input(s);
    const std::string path = std::string(argv[1]) + "/" + s.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(input.data(), 1, input.size(), f) != input.size()) return 1;
    std::fclose(f);
  }
  return 0;
}
