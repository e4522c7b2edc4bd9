// Marker parsing: the segments before the scan (T.81 Annex B, the subset a
// baseline MJPG frame uses).
//
// Parsing starts right after the start-of-image marker and walks marker by
// marker: the frame header (0xC0), Huffman tables (0xC4), quantisation tables
// (0xDB), the restart interval (0xDD) and the scan header (0xDA), where the
// entropy-coded data begins. A table segment may hold any number of tables
// one after another (T.81 B.2.4.1 and B.2.4.2; encoders that build tables per
// frame put several small ones in one short segment), and is read table by
// table until its length is used up. Some cameras put their Huffman tables in
// an 0xE2 segment instead: one table, or when the segment is longer than 207
// bytes, tables up to the next 0xFF. Other markers from 0xD0 to 0xDF are
// stepped over by two bytes more, everything else is skipped by its segment
// length. Every field is read only after checking it lies inside its segment
// and the frame, and every table is checked before it is kept; a frame outside
// what the decoder handles fails here or in LayoutSupported and leaves the
// destination alone.
//
// The sizes the parser measures against: a Huffman table takes 17 bytes
// before its values (class and identifier, 16 code counts) and at most 256
// values, a quantisation table 65 bytes (precision and identifier, 64 8-bit
// values). The 0xE2 threshold of 207 lies between the two forms its segments
// come in: one table, at most 181 bytes for the standard tables (2 length
// bytes, 17, and the 162 values of an AC table), or all four standard tables
// in 418 bytes.
#include <cstring>

#include "mjpg/mjpg_decoder.h"

namespace lv::mjpg {
namespace {

// The markers the parser tells apart (T.81 Table B.1).
enum Marker : uint8_t {
  kBaselineFrame = 0xC0,
  kHuffmanTables = 0xC4,
  kFirstWithoutLength = 0xD0,  // 0xD0..0xDF are stepped over, but for the three below
  kEndOfImage = 0xD9,
  kStartOfScan = 0xDA,
  kQuantTables = 0xDB,
  kRestartInterval = 0xDD,
  kLastWithoutLength = 0xDF,
  kApp2 = 0xE2,  // Huffman tables, from some cameras
};

// Every marker begins with this byte.
constexpr uint8_t kMarkerPrefix = 0xFF;

constexpr size_t kHuffmanTableHead = 17;
constexpr size_t kHuffmanMaxValues = 256;
constexpr size_t kQuantTableBytes = 65;
constexpr uint16_t kApp2SingleTableMax = 207;

uint16_t BigEndian16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Bytes from pos to the frame's end; 0 when pos lies beyond it.
size_t Remaining(size_t length, size_t pos) {
  return pos < length ? length - pos : 0;
}

}  // namespace

MjpgDecoder::Parse MjpgDecoder::ParseMarkers(const uint8_t* frame, size_t length,
                                             size_t* scanStart) {
  size_t pos = 2;  // past the start-of-image marker, which is not examined
  for (;;) {
    if (Remaining(length, pos) < 2) return Parse::kFail;
    const uint8_t marker = frame[pos + 1];
    pos += 2;
    if (marker == kEndOfImage) return Parse::kFail;  // before a scan
    if (marker >= kFirstWithoutLength && marker <= kLastWithoutLength && marker != kStartOfScan &&
        marker != kQuantTables && marker != kRestartInterval) {
      pos += 2;
      continue;
    }
    if (Remaining(length, pos) < 2) return Parse::kFail;
    const uint16_t segmentLength = BigEndian16(frame + pos);
    const size_t segmentEnd = pos + segmentLength;  // the length counts itself
    const uint8_t* body = frame + pos + 2;
    const size_t available = Remaining(length, pos + 2);
    switch (marker) {
      case kBaselineFrame:
        if (ParseFrameHeader(body, available) != Parse::kOk) return Parse::kFail;
        pos = segmentEnd;
        break;
      case kHuffmanTables:
        if (segmentLength < 2 || segmentEnd > length) return Parse::kFail;
        if (ParseHuffmanTables(body, segmentLength - 2u) != Parse::kOk) return Parse::kFail;
        pos = segmentEnd;
        break;
      case kApp2:
        if (ParseApp2HuffmanSegment(frame, length, pos, &pos) != Parse::kOk) return Parse::kFail;
        break;
      case kQuantTables:
        if (segmentLength < 2 || segmentEnd > length) return Parse::kFail;
        if (ParseQuantTables(body, segmentLength - 2u) != Parse::kOk) return Parse::kFail;
        pos = segmentEnd;
        break;
      case kRestartInterval:
        if (available < 2) return Parse::kFail;
        restartInterval_ = BigEndian16(body);
        pos = segmentEnd;
        break;
      case kStartOfScan:
        if (ParseScanHeader(body, available) != Parse::kOk) return Parse::kFail;
        *scanStart = segmentEnd;
        return Parse::kOk;
      default:
        pos = segmentEnd;
        break;
    }
  }
}

MjpgDecoder::Parse MjpgDecoder::ParseFrameHeader(const uint8_t* p, size_t available) {
  if (available < 6) return Parse::kFail;
  // p[0] is the sample precision, not examined.
  height_ = BigEndian16(p + 1);
  width_ = BigEndian16(p + 3);
  const int count = p[5];
  if (count != 1 && count != 3) return Parse::kFail;
  if (available < 6 + 3 * static_cast<size_t>(count)) return Parse::kFail;
  componentCount_ = count;
  for (int c = 0; c < count; ++c) {
    const uint8_t* q = p + 6 + 3 * c;
    if (q[2] > 2) return Parse::kFail;
    components_[c] = Component{q[0], q[1] >> 4, q[1] & 0x0F, q[2]};
  }
  if (count == 1) {
    components_[1] = Component{0, 1, 1, components_[0].quant};
    components_[2] = components_[1];
  }
  return Parse::kOk;
}

MjpgDecoder::Parse MjpgDecoder::ReadHuffmanTable(const uint8_t* p, size_t available, size_t* used) {
  if (available < kHuffmanTableHead) return Parse::kFail;
  const int tableClass = p[0] >> 4;
  const int identifier = p[0] & 0x0F;
  if (tableClass > 1 || identifier > 1) return Parse::kFail;
  const uint8_t* counts = p + 1;
  size_t total = 0;
  for (int i = 0; i < 16; ++i) total += counts[i];
  if (total > kHuffmanMaxValues || available - kHuffmanTableHead < total) return Parse::kFail;
  if (!BuildHuffmanTable(counts, p + kHuffmanTableHead, &huffman_[identifier + 2 * tableClass])) {
    return Parse::kFail;
  }
  *used = kHuffmanTableHead + total;
  return Parse::kOk;
}

MjpgDecoder::Parse MjpgDecoder::ParseHuffmanTables(const uint8_t* p, size_t size) {
  size_t at = 0;
  while (at < size) {
    size_t used = 0;
    if (ReadHuffmanTable(p + at, size - at, &used) != Parse::kOk) return Parse::kFail;
    at += used;
  }
  return Parse::kOk;
}

MjpgDecoder::Parse MjpgDecoder::ParseApp2HuffmanSegment(const uint8_t* frame, size_t length,
                                                        size_t pos, size_t* next) {
  const uint16_t segmentLength = BigEndian16(frame + pos);
  size_t p = pos + 2;
  size_t used = 0;
  if (segmentLength > kApp2SingleTableMax) {
    // The tables run up to the next marker, whatever the length says.
    for (;;) {
      if (Remaining(length, p) < 1) return Parse::kFail;
      if (frame[p] == kMarkerPrefix) break;
      if (ReadHuffmanTable(frame + p, Remaining(length, p), &used) != Parse::kOk) {
        return Parse::kFail;
      }
      p += used;
    }
    *next = p;
  } else {
    if (ReadHuffmanTable(frame + p, Remaining(length, p), &used) != Parse::kOk) {
      return Parse::kFail;
    }
    *next = pos + segmentLength;
  }
  return Parse::kOk;
}

MjpgDecoder::Parse MjpgDecoder::ParseQuantTables(const uint8_t* p, size_t size) {
  size_t at = 0;
  while (at < size) {
    if (size - at < kQuantTableBytes) return Parse::kFail;
    const int precision = p[at] >> 4;
    const int identifier = p[at] & 0x0F;
    if (precision != 0 || identifier > 2) return Parse::kFail;
    std::memcpy(quant_[identifier], p + at + 1, 64);
    at += kQuantTableBytes;
  }
  return Parse::kOk;
}

MjpgDecoder::Parse MjpgDecoder::ParseScanHeader(const uint8_t* p, size_t available) {
  if (available < 1) return Parse::kFail;
  const int count = p[0];
  if (count != componentCount_) return Parse::kFail;
  if (available < 1 + 2 * static_cast<size_t>(count)) return Parse::kFail;
  for (int c = 0; c < count; ++c) {
    const uint8_t identifier = p[1 + 2 * c];
    const int dc = p[2 + 2 * c] >> 4;
    const int ac = p[2 + 2 * c] & 0x0F;
    if (dc > 1 || ac > 1) return Parse::kFail;
    if (identifier == components_[0].id) {
      lumaDc_ = dc;
      lumaAc_ = ac + 2;
    } else {
      chromaDc_ = dc;
      chromaAc_ = ac + 2;
    }
  }
  return Parse::kOk;
}

bool MjpgDecoder::LayoutSupported() const {
  if (width_ == 0 || height_ == 0) return false;
  const Component& luma = components_[0];
  if (luma.h < 1 || luma.v < 1 || luma.h * luma.v > 4) return false;
  if (componentCount_ == 1) return luma.h == 1 && luma.v == 1;
  if (componentCount_ != 3) return false;
  int blocks = luma.h * luma.v;
  for (int c = 1; c < 3; ++c) {
    const Component& chroma = components_[c];
    if (chroma.h < 1 || chroma.v < 1 || chroma.h > luma.h || chroma.v > luma.v) return false;
    blocks += chroma.h * chroma.v;
  }
  return blocks <= 10;
}

}  // namespace lv::mjpg
