#include "ezimage/tiff_writer.h"

#include <cstdint>
#include <memory>
#include <new>

#include "ezimage/output_stream.h"
#include "ezimage/pixel_rows.h"

namespace lv {
namespace {

constexpr int kTargetStripBytes = 8192;
// A batch of converted rows goes to the file in two writes (the rest of the
// stream's block, then whole blocks straight from the batch), and each
// write costs the file system tens of microseconds beyond its copy: batches
// of a megabyte keep a full-HD frame to a dozen writes, where batches of
// 128 KB made it a hundred and twenty and the file took a third longer
// than one write of its bytes. A megabyte is still in the processor's
// cache when the system copies it.
constexpr int kStagingBytes = 32 * OutputStream::kBlockSize;
constexpr int kHeaderSize = 8;
constexpr int kEntries = 9;
constexpr int kDirectorySize = 2 + kEntries * 12 + 4;
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;

void Entry(OutputStream& stream, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  stream.Write16(tag);
  stream.Write16(type);
  stream.Write32(count);
  stream.Write32(value);
}

}  // namespace

bool PlanTiffStrips(int width, int height, int channels, int bitsPerSample, TiffStrips* plan) {
  if (width <= 0 || height <= 0 || channels <= 0 || (bitsPerSample != 8 && bitsPerSample != 16)) {
    return false;
  }
  const int64_t rowBytes = static_cast<int64_t>(width) * channels * (bitsPerSample / 8);
  if (rowBytes > UINT16_MAX) return false;
  TiffStrips p;
  p.rowBytes = static_cast<int>(rowBytes);
  p.rowsPerStrip = kTargetStripBytes / p.rowBytes;
  if (p.rowsPerStrip < 1) p.rowsPerStrip = 1;
  if (p.rowsPerStrip > height) p.rowsPerStrip = height;
  p.count = (height + p.rowsPerStrip - 1) / p.rowsPerStrip;
  p.tablesAt = kHeaderSize + rowBytes * height;
  int64_t tables = 0;
  if (p.count >= 3) tables = static_cast<int64_t>(p.count) * (4 + 2);
  if (p.count == 2) tables = 2 * 4;
  const int64_t bitsArray = channels > 1 ? 2 * channels : 0;
  p.fileSize = p.tablesAt + tables + bitsArray + kDirectorySize;
  if (p.fileSize > UINT32_MAX) return false;
  *plan = p;
  return true;
}

bool TiffWriter::WriteToFile(const ImageRef& image) {
  if (!writer::Writable(image, writer::Channels::kGreyOrColour)) return false;
  const int width = image.Width();
  const int height = image.Height();
  const int channels = image.Channels();
  const int bits = image.BitsPerSample();
  TiffStrips plan;
  if (!PlanTiffStrips(width, height, channels, bits, &plan)) return false;

  // Colour rows are converted a batch at a time into a staging area of
  // whole rows, which the stream then hands on mostly without copying.
  int rowsPerBatch = 0;
  if (channels > 1) {
    rowsPerBatch = kStagingBytes / plan.rowBytes;
    if (rowsPerBatch < 1) rowsPerBatch = 1;
    if (rowsPerBatch > height) rowsPerBatch = height;
    const size_t needed = static_cast<size_t>(rowsPerBatch) * plan.rowBytes;
    if (m_stagingSize < needed) {
      m_staging.reset(new (std::nothrow) uint8_t[needed]);
      m_stagingSize = m_staging ? needed : 0;
      if (!m_staging) return false;
    }
  }

  OutputStream stream;
  if (!stream.Open(FileName())) return false;
  stream.WriteByte('I');
  stream.WriteByte('I');
  stream.Write16(42);
  // Everything before the directory has a size known from the plan, so
  // its offset goes into the header now and the file is written in one go.
  const auto directoryAt = static_cast<uint32_t>(plan.fileSize - kDirectorySize);
  stream.Write32(directoryAt);

  // Strips follow one another without gaps, so strip k starts at
  // 8 + k * N * L and all but the last hold N * L bytes.
  if (channels == 1) {
    for (int y = height - 1; y >= 0; --y) stream.WriteBytes(image.Row(y), plan.rowBytes);
  } else {
    const auto swap = bits == 8 ? rows::SwapRedBlue8 : rows::SwapRedBlue16;
    for (int y = height - 1; y >= 0;) {
      uint8_t* target = m_staging.get();
      int batch = 0;
      for (; batch < rowsPerBatch && y >= 0; ++batch, --y, target += plan.rowBytes) {
        swap(image.Row(y), target, width);
      }
      stream.WriteBytes(m_staging.get(), batch * plan.rowBytes);
    }
  }

  const uint32_t stripBytes = static_cast<uint32_t>(plan.rowsPerStrip) * plan.rowBytes;
  const uint32_t lastStripBytes =
      static_cast<uint32_t>(height - (plan.count - 1) * plan.rowsPerStrip) * plan.rowBytes;
  auto stripOffset = [&](int k) { return kHeaderSize + static_cast<uint32_t>(k) * stripBytes; };
  auto stripCount = [&](int k) { return k == plan.count - 1 ? lastStripBytes : stripBytes; };

  const auto offsetsAt = static_cast<uint32_t>(stream.Position());
  if (plan.count >= 2) {
    for (int k = 0; k < plan.count; ++k) stream.Write32(stripOffset(k));
  }
  const auto countsAt = static_cast<uint32_t>(stream.Position());
  if (plan.count >= 3) {
    for (int k = 0; k < plan.count; ++k) stream.Write16(static_cast<uint16_t>(stripCount(k)));
  }
  const auto bitsAt = static_cast<uint32_t>(stream.Position());
  if (channels > 1) {
    for (int c = 0; c < channels; ++c) stream.Write16(static_cast<uint16_t>(bits));
  }
  const bool planned = stream.Position() == directoryAt;

  uint32_t stripCountsValue = countsAt;
  if (plan.count == 1) stripCountsValue = stripCount(0);
  if (plan.count == 2) stripCountsValue = stripCount(0) + (stripCount(1) << 16);

  const auto c = static_cast<uint32_t>(channels);
  const auto k = static_cast<uint32_t>(plan.count);
  stream.Write16(kEntries);
  Entry(stream, 256, kLong, 1, static_cast<uint32_t>(width));
  Entry(stream, 257, kLong, 1, static_cast<uint32_t>(height));
  Entry(stream, 258, kShort, c, channels == 1 ? static_cast<uint32_t>(bits) : bitsAt);
  Entry(stream, 259, kLong, 1, 1);
  Entry(stream, 262, kShort, 1, channels == 1 ? 1 : 2);
  Entry(stream, 273, kLong, k, plan.count == 1 ? stripOffset(0) : offsetsAt);
  Entry(stream, 277, kShort, 1, c);
  Entry(stream, 278, kLong, 1, static_cast<uint32_t>(plan.rowsPerStrip));
  Entry(stream, 279, plan.count == 1 ? kLong : kShort, k, stripCountsValue);
  stream.Write32(0);

  if (!planned) {
    stream.Discard();
    return false;
  }
  return stream.Close();
}

}  // namespace lv
