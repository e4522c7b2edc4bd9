#include "ezimage/bmp_writer.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "ezimage/output_stream.h"
#include "ezimage/pixel_rows.h"

namespace lv {
namespace {

constexpr int kHeadersSize = 14 + 40;
constexpr int kPaletteSize = 256 * 4;

constexpr std::array<uint8_t, kPaletteSize> GreyPalette() {
  std::array<uint8_t, kPaletteSize> palette{};
  for (int i = 0; i < 256; ++i) {
    palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
  }
  return palette;
}

constexpr std::array<uint8_t, kPaletteSize> kGreyPalette = GreyPalette();

}  // namespace

bool BmpWriter::WriteToFile(const ImageRef& image) {
  if (!writer::Writable(image, writer::Channels::kGreyColourOrFour)) return false;
  const int width = image.Width();
  const int height = image.Height();
  const int channels = image.Channels();
  // One byte per sample in the file, whatever the depth in memory.
  const int sampleBytes = width * channels;
  const int fileRow = (sampleBytes + 3) & ~3;
  const int palette = channels == 1 ? kPaletteSize : 0;
  // Width and height are 16-bit, so even the largest file stays below 2^32.
  const uint32_t fileSize =
      static_cast<uint32_t>(fileRow) * static_cast<uint32_t>(height) + kHeadersSize + palette;

  // 16-bit rows are reduced into a row of the file's own size, padding
  // included, so each one goes out in a single write.
  std::unique_ptr<uint8_t[]> reduced;
  if (image.BitsPerSample() == 16) {
    reduced.reset(new (std::nothrow) uint8_t[fileRow]());
    if (!reduced) return false;
  }

  OutputStream stream;
  if (!stream.Open(FileName())) return false;
  stream.WriteByte('B');
  stream.WriteByte('M');
  stream.Write32(fileSize);
  stream.Write32(0);
  stream.Write32(static_cast<uint32_t>(kHeadersSize + palette));
  stream.Write32(40);
  stream.Write32(static_cast<uint32_t>(width));
  stream.Write32(static_cast<uint32_t>(height));
  stream.Write16(1);
  stream.Write16(static_cast<uint16_t>(channels * 8));
  for (int field = 0; field < 6; ++field) stream.Write32(0);
  if (channels == 1) stream.WriteBytes(kGreyPalette.data(), kPaletteSize);

  static constexpr uint8_t kZeros[4] = {};
  int y = 0;
  if (!reduced && fileRow == sampleBytes && image.LineBytes() == sampleBytes) {
    // The file's rows are the memory rows back to back: long runs of bytes,
    // which the stream hands to the file without copying them.
    const int rowsPerRun = (1 << 30) / sampleBytes;
    for (; y < height; y += rowsPerRun) {
      const int rowsNow = height - y < rowsPerRun ? height - y : rowsPerRun;
      stream.WriteBytes(image.Row(y), sampleBytes * rowsNow);
    }
  }
  for (; y < height; ++y) {
    const uint8_t* row = image.Row(y);
    if (reduced) {
      rows::HighBytes(row, reduced.get(), sampleBytes);
      stream.WriteBytes(reduced.get(), fileRow);
    } else {
      stream.WriteBytes(row, sampleBytes);
      if (fileRow > sampleBytes) stream.WriteBytes(kZeros, fileRow - sampleBytes);
    }
  }
  return stream.Close();
}

}  // namespace lv
