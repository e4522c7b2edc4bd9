// Test frames for the MJPG decoder: realistic scenes encoded by libjpeg, the
// segment surgery that strips or moves their Huffman tables, libjpeg's own
// decode as the oracle, and a hand encoder that writes exact coefficient
// streams (any sampling, restart interval and table placement) so a test
// knows every output byte. Header-only so the benchmarks can share it.
#pragma once

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lv::mjpg::testing {

// ---- scenes --------------------------------------------------------------

// Smooth gradients, a few hard edges and some noise, like a camera picture;
// rgb bytes, top row first.
inline std::vector<uint8_t> MakeScene(int width, int height, uint32_t seed = 1) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  // Unsigned arithmetic wraps here, so the start state depends only on the seed and the same
  // arguments give the same picture on every run.
  uint32_t state = seed * 2654435761u + 12345u;
  // Steps a linear congruential generator and yields -8 to 8. The value comes from the top byte
  // because the low bits of such a generator repeat after short periods. The state is captured by
  // reference, so each call moves it on; the noise therefore depends on the order in which pixels
  // and channels are visited.
  auto noise = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 24) % 17) - 8;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double fx = static_cast<double>(x) / width;
      double fy = static_cast<double>(y) / height;
      double r = 128 + 100 * std::sin(6.0 * fx + 1.5 * fy);
      double g = 40 + 180 * fy;
      double b = 128 + 90 * std::cos(4.0 * fy - 3.0 * fx);
      // Integer division cuts the picture into cells 37 wide and 29 high, and a cell is a patch
      // when its column and row numbers add up to a multiple of 5. The cell at the top left (0 +
      // 0) is one, so even a tiny picture has a patch.
      if (((x / 37) + (y / 29)) % 5 == 0) {  // patches with edges
        r = 255 - r;
        b = 30;
      }
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // Before noise the three channels stay within 27 to 228, so with noise they reach at most 19
      // to 236. The clamp matters once a formula above is given a wider swing, because the cast
      // would then wrap.
      p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(r) + noise(), 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(g) + noise(), 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(static_cast<int>(b) + noise(), 0, 255));
    }
  }
  return rgb;
}

// ---- libjpeg ---------------------------------------------------------------

enum class Sampling { kGrey, k444, k422, k420 };

// The defaults describe a 4:2:2 picture of quality 90. A restart interval of 0 makes libjpeg write
// no restart markers.
struct EncodeOptions {
  int quality = 90;
  Sampling sampling = Sampling::k422;
  int restartInterval = 0;  // in MCUs
};

// The manager has to stay the first member: libjpeg only holds a pointer to it, and the error
// handler casts that pointer back to the whole struct to reach the jump buffer.
struct LibjpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default handler ends the process.
// Jumping makes the setjmp in the calling function return 1 instead. Only fatal errors come this
// way; warnings about damaged data go through another hook and the work carries on.
inline void LibjpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<LibjpegError*>(info->err)->jump, 1);
}

// Encodes an rgb scene (grey scenes take the red channel as luma).
inline std::vector<uint8_t> EncodeWithLibjpeg(const std::vector<uint8_t>& rgb, int width,
                                              int height, const EncodeOptions& options) {
  jpeg_compress_struct info;
  LibjpegError error;
  // jpeg_std_error fills in the whole manager, so the own handler must be set after it. Both must
  // precede the creation of the codec object, which can already report errors.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = LibjpegErrorExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Work space for one scanline. Standing before setjmp, it is not constructed again or skipped by
  // a jump back. Grey pictures use only its first third.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  // libjpeg allocates this buffer and may replace it as it grows. The pointer and the size are
  // final only after jpeg_finish_compress, and the memory is released here with free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  const bool grey = options.sampling == Sampling::kGrey;
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // This call reads in_color_space, so the colour space must be set first. It also overwrites
  // quality, restart interval and sampling factors, so those have to follow it.
  jpeg_set_defaults(&info);
  // TRUE limits the quantiser entries to 255, which keeps the stream baseline even at low
  // qualities.
  jpeg_set_quality(&info, options.quality, TRUE);
  info.restart_interval = static_cast<unsigned int>(options.restartInterval);
  if (!grey) {
    // Only luma carries the ratio, with chroma fixed at 1x1: 4:4:4 gives luma 1x1, 4:2:2 gives 2x1
    // and 4:2:0 gives 2x2.
    const int h = options.sampling == Sampling::k444 ? 1 : 2;
    const int v = options.sampling == Sampling::k420 ? 2 : 1;
    info.comp_info[0].h_samp_factor = h;
    info.comp_info[0].v_samp_factor = v;
    for (int c = 1; c < 3; ++c)
      info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  }
  // TRUE writes all quantisation and Huffman tables into the stream, which gives MoveHuffmanTables
  // its segments to work on.
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const uint8_t* src = &rgb[static_cast<size_t>(info.next_scanline) * width * 3];
    if (grey) {
      for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = src[3 * x];
    } else {
      std::memcpy(row.data(), src, row.size());
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  std::free(buffer);
  return jpeg;
}

// libjpeg's decode with nearest-neighbour chroma and its integer IDCT: Y, Cb
// and Cr bytes of every pixel (Cb = Cr = 128 for greyscale), top row first.
// Empty when libjpeg refuses the stream.
struct LibjpegPlanes {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> ycc;
};

inline LibjpegPlanes DecodePlanesWithLibjpeg(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct info;
  LibjpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = LibjpegErrorExit;
  LibjpegPlanes planes;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  // The header supplies the component count and resets the decompression settings to their
  // defaults. The colour space, upsampling and IDCT choices below therefore belong between this
  // call and jpeg_start_decompress.
  jpeg_read_header(&info, TRUE);
  const bool grey = info.num_components == 1;
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
  info.do_fancy_upsampling = FALSE;
  info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&info);
  // The output dimensions are valid only once decompression has started.
  planes.width = static_cast<int>(info.output_width);
  planes.height = static_cast<int>(info.output_height);
  planes.ycc.resize(static_cast<size_t>(planes.width) * planes.height * 3);
  std::vector<uint8_t> row(static_cast<size_t>(planes.width) * info.output_components);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const size_t y = info.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* out = &planes.ycc[y * static_cast<size_t>(planes.width) * 3];
    for (size_t x = 0; x < static_cast<size_t>(planes.width); ++x) {
      out[3 * x] = grey ? row[x] : row[3 * x];
      // 128 is the zero point of a chroma byte; callers subtract it and get no colour difference.
      out[3 * x + 1] = grey ? 128 : row[3 * x + 1];
      out[3 * x + 2] = grey ? 128 : row[3 * x + 2];
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return planes;
}

// The camera's colour matrix on one Y, Cb, Cr triple: blue, green, red.
inline std::array<uint8_t, 3> CameraColour(int y, int cb, int cr) {
  auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  // The coefficients are in units of 1/256, and each sum is shifted once, so the fraction is
  // dropped only at the end. Cb and Cr must already be centred on zero. For Y = 100, Cb = -50, Cr
  // = 20, blue is 4470 >> 8 = 17, green 29150 >> 8 = 113 and red 32040 >> 8 = 125.
  return {clamp((256 * y + 411 * cb - 29 * cr) >> 8), clamp((256 * y - 159 * cb - 220 * cr) >> 8),
          clamp((256 * y + 18 * cb + 367 * cr) >> 8)};
}

// libjpeg's decode of the same stream turned into this decoder's picture with
// the camera's colour matrix: bottom-up blue-green-red rows spaced by rowBytes.
inline std::vector<uint8_t> OracleDecode(const std::vector<uint8_t>& jpeg, size_t rowBytes) {
  const LibjpegPlanes planes = DecodePlanesWithLibjpeg(jpeg);
  // An empty result passes on libjpeg's refusal of the stream.
  if (planes.ycc.empty()) return {};
  // rowBytes must be at least three times the width. Bytes past the pixels stay 0, whereas
  // DecodeExact prefills with 0xAA, so a comparison of the two has to leave out the row tails.
  std::vector<uint8_t> out(rowBytes * planes.height, 0);
  for (int y = 0; y < planes.height; ++y) {
    uint8_t* dst = &out[static_cast<size_t>(planes.height - 1 - y) * rowBytes];
    for (int x = 0; x < planes.width; ++x) {
      const uint8_t* p = &planes.ycc[(static_cast<size_t>(y) * planes.width + x) * 3];
      const auto bgr = CameraColour(p[0], p[1] - 128, p[2] - 128);
      std::memcpy(dst + 3 * x, bgr.data(), 3);
    }
  }
  return out;
}

// PSNR over the pixel bytes of both pictures (row tails left out).
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width,
                   int height, size_t rowBytes) {
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < static_cast<size_t>(width) * 3; ++i) {
      double d = static_cast<double>(a[y * rowBytes + i]) - b[y * rowBytes + i];
      sum += d * d;
    }
  }
  double mse = sum / (static_cast<double>(width) * height * 3);
  // Equal pictures would divide by zero, so they get the fixed value 99. A mean squared error of 1
  // gives about 48.1 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// ---- segment surgery ---------------------------------------------------------

struct Segment {
  // The byte that follows 0xFF in the stream.
  uint8_t marker;
  std::vector<uint8_t> payload;  // after the length field
};

// The segments between the start-of-image marker and the scan header
// (inclusive), and the bytes after the scan header.
inline bool SplitHeaders(const std::vector<uint8_t>& jpeg, std::vector<Segment>* segments,
                         std::vector<uint8_t>* scanData) {
  // Steps over the two bytes of the start-of-image marker.
  size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    uint8_t marker = jpeg[pos + 1];
    // The length is big-endian and counts its own two bytes but not the marker. A quantisation
    // table segment with length 67 thus has 65 bytes of payload, and the next marker lies 69 bytes
    // further on.
    size_t length = (static_cast<size_t>(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
    // A segment reaching past the end fails the split. Segments found before it stay in the
    // caller's vector, which is appended to and never cleared here.
    if (pos + 2 + length > jpeg.size()) return false;
    segments->push_back(
        {marker, std::vector<uint8_t>(jpeg.begin() + static_cast<long>(pos + 4),
                                      jpeg.begin() + static_cast<long>(pos + 2 + length))});
    pos += 2 + length;
    // The scan header is the last segment; what follows is entropy-coded data without a length
    // field, so it is copied whole, end-of-image marker included.
    if (marker == 0xDA) {
      scanData->assign(jpeg.begin() + static_cast<long>(pos), jpeg.end());
      return true;
    }
  }
  // The bytes ran out before a scan header appeared.
  return false;
}

// The inverse of SplitHeaders: it puts back the start marker and recomputes each length, so
// callers may change, merge or drop payloads freely.
inline std::vector<uint8_t> JoinHeaders(const std::vector<Segment>& segments,
                                        const std::vector<uint8_t>& scanData) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  for (const Segment& s : segments) {
    // The length field has 16 bits and includes itself, so a payload may hold at most 65533 bytes.
    size_t length = s.payload.size() + 2;
    out.insert(out.end(),
               {0xFF, s.marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  out.insert(out.end(), scanData.begin(), scanData.end());
  return out;
}

// Chooses the form for streams that are already encoded; hand-made frames choose theirs through
// HandFrame::Tables.
enum class TablePlacement {
  kStripped,    // no Huffman segments: the defaults apply
  kApp2Single,  // one 0xE2 segment per table
  kApp2Multi,   // all tables in one 0xE2 segment longer than 207 bytes
};

// Rewrites the Huffman table segments of a stream.
inline std::vector<uint8_t> MoveHuffmanTables(const std::vector<uint8_t>& jpeg,
                                              TablePlacement placement) {
  std::vector<Segment> segments, kept;
  std::vector<uint8_t> scan;
  // A stream that cannot be split gives an empty vector.
  if (!SplitHeaders(jpeg, &segments, &scan)) return {};
  std::vector<uint8_t> tables;
  for (const Segment& s : segments) {
    if (s.marker == 0xC4) {
      tables.insert(tables.end(), s.payload.begin(), s.payload.end());
      // The payload format is unchanged and only the marker differs. One table per segment holds
      // because libjpeg writes each table in a 0xC4 segment of its own.
      if (placement == TablePlacement::kApp2Single) kept.push_back({0xE2, s.payload});
      continue;
    }
    // The joined tables go directly before the scan header, by which point all of them have been
    // collected and after which they would be too late. The four standard tables make 2 x 29 + 2 x
    // 179 = 416 bytes.
    if (s.marker == 0xDA && placement == TablePlacement::kApp2Multi) {
      kept.push_back({0xE2, tables});
    }
    kept.push_back(s);
  }
  return JoinHeaders(kept, scan);
}

// ---- the hand encoder ----------------------------------------------------------

struct TableSpec {
  // counts[i] is the number of codes that are i + 1 bits long, and values lists the symbols in
  // code order. The counts must add up to the size of values, since EncodeTable walks values by
  // them.
  std::array<uint8_t, 16> counts{};
  std::vector<uint8_t> values;
};

// T.81 Annex K tables K.3 to K.6, written out here independently of the decoder.
inline TableSpec AnnexKTable(int index) {
  static const uint8_t dcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  static const uint8_t acLuma[162] = {
      0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
      0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
      0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
      0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
      0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
      0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
      0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
      0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
      0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
      0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
      0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
  static const uint8_t acChroma[162] = {
      0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
      0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
      0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
      0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
      0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
      0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
      0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
      0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
      0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
      0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
      0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
  TableSpec t;
  switch (index) {
    case 0:
      t.counts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
      t.values.assign(dcValues, dcValues + 12);
      break;
    case 1:
      t.counts = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
      t.values.assign(dcValues, dcValues + 12);
      break;
    case 2:
      // The last entry makes up the bulk: 37 codes have up to 15 bits and 0x7d = 125 have 16,
      // together the 162 symbols.
      t.counts = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
      t.values.assign(acLuma, acLuma + 162);
      break;
    // Index 3, and any other value not handled above, gives the chroma AC table.
    default:
      t.counts = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
      t.values.assign(acChroma, acChroma + 162);
      break;
  }
  return t;
}

// A block: 64 quantised coefficients in zigzag order, [0] the absolute DC.
using Block = std::array<int, 64>;

// The DC is given as an absolute level; BuildJpeg turns it into a difference from the previous
// block.
inline Block DcBlock(int dc) {
  Block b{};
  b[0] = dc;
  return b;
}

// Describes a stream for BuildJpeg, which does not check that the parts agree. Width and height
// only reach the frame header, while the number of coded MCUs is the size of mcus, so a change to
// one calls for a matching change to the other.
struct HandFrame {
  int width = 8;
  int height = 8;
  int components = 3;
  // Horizontal and vertical sampling factors per component. Each MCU must hold h x v blocks for
  // every component, so changing a factor means rebuilding mcus.
  int h[3] = {1, 1, 1};
  int v[3] = {1, 1, 1};
  // Two components may share a table; BuildJpeg writes only the tables that some component names.
  int quantId[3] = {0, 1, 1};
  std::array<uint8_t, 64> quant[3];  // zigzag order
  // Counted in MCUs; 0 leaves out both the interval segment and the markers.
  int restartInterval = 0;
  // Tables the encoder uses (0 DC luma, 1 DC chroma, 2 AC luma, 3 AC chroma).
  TableSpec tables[4] = {AnnexKTable(0), AnnexKTable(1), AnnexKTable(2), AnnexKTable(3)};
  // Where they are written: kNone writes none (the decoder's defaults must then
  // be Annex K for the stream to decode), kDht and kApp2Single one 0xC4 or
  // 0xE2 segment per table, kDhtShared and kApp2Multi all four in one.
  enum class Tables { kNone, kDht, kDhtShared, kApp2Single, kApp2Multi } placement = Tables::kNone;
  // Blocks of every MCU in scan order: luma H*V, then component 2, then 3.
  std::vector<std::vector<Block>> mcus;
  // When false, the markers are still written but DC differences run on across them, so a decoder
  // that resets its predictors arrives at other levels.
  bool resetPredictorsAtRestart = true;

  // Quantisers of 1 make the coded coefficients equal to the dequantised ones, which lets a test
  // work out pixel values directly.
  HandFrame() {
    for (auto& q : quant) q.fill(1);
  }
};

// Packs codes into bytes, highest bit first. It appends to a vector it does not own, which must
// outlive it. Bytes put into that vector by others, such as markers, land in the right place only
// after Flush.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
  // Writes the low length bits of code; a length of 0 writes nothing.
  void Put(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((code >> i) & 1));
      if (++bits_ == 8) Emit();
    }
  }
  // Pads the last byte with one bits, as encoders do before a marker.
  void Flush() {
    while (bits_ != 0) Put(1, 1);
  }

 private:
  void Emit() {
    out_->push_back(acc_);
    // A data byte of 0xFF is followed by a zero so that a decoder does not take it for a marker.
    // This covers bytes completed by the padding too.
    if (acc_ == 0xFF) out_->push_back(0x00);
    acc_ = 0;
    bits_ = 0;
  }
  std::vector<uint8_t>* out_;
  uint8_t acc_ = 0;
  int bits_ = 0;
};

// Turns a table's counts and symbols into a code and a length for each symbol, the lookup an
// encoder needs.
struct EncodeTable {
  uint32_t code[256];
  int length[256];
  explicit EncodeTable(const TableSpec& spec) {
    // Length 0 marks a symbol the table lacks. Its code is left unset, which is why Write looks at
    // the length first.
    std::fill(length, length + 256, 0);
    uint32_t next = 0;
    size_t k = 0;
    for (int l = 1; l <= 16; ++l) {  // T.81 Annex C code assignment
      for (int i = 0; i < spec.counts[static_cast<size_t>(l - 1)]; ++i, ++k) {
        // Codes of one length are consecutive, and the next one is doubled on moving to a longer
        // length. For the luma DC table, symbol 0 gets 00, symbols 1 to 5 get 010 to 110, and
        // symbol 6 gets 1110.
        code[spec.values[k]] = next++;
        length[spec.values[k]] = l;
      }
      next <<= 1;
    }
  }
  void Write(BitWriter& w, int symbol) const {
    if (length[symbol] == 0) std::abort();  // the test asked for a symbol the table lacks
    w.Put(code[symbol], length[symbol]);
  }
};

// The number of bits in the magnitude: 0 gives 0, 1 gives 1, 5 gives 3 and -8 gives 4.
inline int Category(int value) {
  int magnitude = std::abs(value), s = 0;
  while (magnitude >> s) ++s;
  return s;
}

// Writes the bits that follow a category symbol; s must be Category(value). Negative values are
// offset so that their first bit is 0: with s = 3, 5 becomes 101 and -5 becomes -5 + 7 = 2, or
// 010. Zero has no bits at all.
inline void WriteValue(BitWriter& w, int value, int s) {
  if (s == 0) return;
  uint32_t bits =
      value >= 0 ? static_cast<uint32_t>(value) : static_cast<uint32_t>(value + (1 << s) - 1);
  w.Put(bits, s);
}

// Big-endian, as header fields are: 1280 becomes 0x05, 0x00. Bits above the low 16 are lost.
inline void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

inline std::vector<uint8_t> TablePayload(int cls, int id, const TableSpec& t) {
  // The class, 0 for DC and 1 for AC, sits in the high half of the byte and the table id in the
  // low half. With the 16 counts this makes 17 bytes before the symbols.
  std::vector<uint8_t> p = {static_cast<uint8_t>((cls << 4) | id)};
  p.insert(p.end(), t.counts.begin(), t.counts.end());
  p.insert(p.end(), t.values.begin(), t.values.end());
  return p;
}

// Writes the header segments first, then codes the MCUs with the frame's own tables, and joins the
// two. The tables are used for coding even when the placement leaves them out of the stream.
inline std::vector<uint8_t> BuildJpeg(const HandFrame& f) {
  std::vector<Segment> segments;
  segments.push_back({0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}});
  for (int id = 0; id < 3; ++id) {
    bool used = false;
    for (int c = 0; c < f.components; ++c) used |= f.quantId[c] == id;
    if (!used) continue;
    // The high half of this byte is 0, meaning 8-bit quantiser entries, so the payload is 65
    // bytes.
    std::vector<uint8_t> p = {static_cast<uint8_t>(id)};
    p.insert(p.end(), f.quant[id].begin(), f.quant[id].end());
    segments.push_back({0xDB, p});
  }
  // The first byte is the sample precision in bits.
  std::vector<uint8_t> sof = {8};
  Put16(sof, f.height);
  Put16(sof, f.width);
  sof.push_back(static_cast<uint8_t>(f.components));
  for (int c = 0; c < f.components; ++c) {
    sof.insert(sof.end(),
               {static_cast<uint8_t>(c + 1), static_cast<uint8_t>((f.h[c] << 4) | f.v[c]),
                static_cast<uint8_t>(f.quantId[c])});
  }
  segments.push_back({0xC0, sof});
  std::vector<uint8_t> all;
  for (int i = 0; i < 4; ++i) {
    // Index i maps to class i / 2 and id i % 2, the same order as AnnexKTable: DC 0, DC 1, AC 0,
    // AC 1.
    std::vector<uint8_t> p = TablePayload(i / 2, i % 2, f.tables[i]);
    if (f.placement == HandFrame::Tables::kDht) segments.push_back({0xC4, p});
    if (f.placement == HandFrame::Tables::kApp2Single) segments.push_back({0xE2, p});
    all.insert(all.end(), p.begin(), p.end());
  }
  if (f.placement == HandFrame::Tables::kDhtShared) segments.push_back({0xC4, all});
  if (f.placement == HandFrame::Tables::kApp2Multi) segments.push_back({0xE2, all});
  if (f.restartInterval != 0) {
    std::vector<uint8_t> p;
    Put16(p, f.restartInterval);
    segments.push_back({0xDD, p});
  }
  std::vector<uint8_t> sos = {static_cast<uint8_t>(f.components)};
  for (int c = 0; c < f.components; ++c) {
    sos.push_back(static_cast<uint8_t>(c + 1));
    // The first component uses DC and AC table 0, the others table 1. This must agree with the
    // choice of table in the coding loop below.
    sos.push_back(c == 0 ? 0x00 : 0x11);
  }
  // Coefficients 0 to 63 in a single pass without successive approximation, as a baseline scan
  // requires.
  sos.insert(sos.end(), {0, 63, 0});
  segments.push_back({0xDA, sos});

  std::vector<uint8_t> data;
  BitWriter w(&data);
  EncodeTable dc[2] = {EncodeTable(f.tables[0]), EncodeTable(f.tables[1])};
  EncodeTable ac[2] = {EncodeTable(f.tables[2]), EncodeTable(f.tables[3])};
  int predictor[3] = {0, 0, 0};
  int restartIndex = 0;
  for (size_t m = 0; m < f.mcus.size(); ++m) {
    // Markers stand between intervals, never before the first MCU or after the last. With 13 MCUs
    // and an interval of 4 they come before MCUs 4, 8 and 12.
    if (f.restartInterval != 0 && m != 0 && m % static_cast<size_t>(f.restartInterval) == 0) {
      // A marker must start on a byte boundary, so the open byte is padded before anything is
      // appended to data directly.
      w.Flush();
      // Written past the BitWriter, which would put a zero after the 0xFF. The marker number runs
      // from 0xD0 to 0xD7 and then starts again.
      data.insert(data.end(), {0xFF, static_cast<uint8_t>(0xD0 + (restartIndex++ & 7))});
      if (f.resetPredictorsAtRestart) predictor[0] = predictor[1] = predictor[2] = 0;
    }
    // Runs on across the components, following the block order within an MCU.
    size_t b = 0;
    for (int c = 0; c < f.components; ++c) {
      const int table = c == 0 ? 0 : 1;
      for (int k = 0; k < f.h[c] * f.v[c]; ++k, ++b) {
        const Block& block = f.mcus[m][b];
        // Each component keeps its own predictor, which passes from block to block within an MCU
        // and on to the next MCU.
        int diff = block[0] - predictor[c];
        predictor[c] = block[0];
        int s = Category(diff);
        dc[table].Write(w, s);
        WriteValue(w, diff, s);
        int run = 0;
        for (int z = 1; z < 64; ++z) {
          if (block[static_cast<size_t>(z)] == 0) {
            ++run;
            continue;
          }
          // A symbol can hold a run of at most 15, so 0xF0 stands for 16 zeros. After 20 zeros a
          // value of 3 is coded as 0xF0, then 0x42 (run 4, size 2) and the bits 11. Doing this
          // only when a non-zero value turns up keeps trailing zeros out of it.
          while (run > 15) {
            ac[table].Write(w, 0xF0);
            run -= 16;
          }
          int value = block[static_cast<size_t>(z)];
          int size = Category(value);
          // The Annex K AC tables have sizes up to 10, so with them a magnitude above 1023 ends in
          // the abort in Write.
          ac[table].Write(w, (run << 4) | size);
          WriteValue(w, value, size);
          run = 0;
        }
        // End of block stands for all remaining zeros. A block whose last coefficient is non-zero
        // goes without it, because a decoder stops by itself after 64.
        if (run > 0) ac[table].Write(w, 0x00);
      }
    }
  }
  w.Flush();
  data.insert(data.end(), {0xFF, 0xD9});
  return JoinHeaders(segments, data);
}

// A frame of w x h pixels whose MCUs are all DC-only with the given values
// per component; used where every pixel's value must be known.
inline HandFrame UniformFrame(int width, int height, int components, int lumaH, int lumaV, int dcY,
                              int dcCb = 0, int dcCr = 0) {
  HandFrame f;
  f.width = width;
  f.height = height;
  f.components = components;
  f.h[0] = lumaH;
  f.v[0] = lumaV;
  // Rounds up so that a partly covered MCU at the edge counts: a width of 1278 with lumaH 2 gives
  // 1293 / 16 = 80 MCUs, or 1280 coded pixels.
  int mcusX = (width + 8 * lumaH - 1) / (8 * lumaH);
  int mcusY = (height + 8 * lumaV - 1) / (8 * lumaV);
  std::vector<Block> mcu(static_cast<size_t>(lumaH * lumaV), DcBlock(dcY));
  // One block each matches the 1x1 chroma factors HandFrame starts with.
  if (components == 3) {
    mcu.push_back(DcBlock(dcCb));
    mcu.push_back(DcBlock(dcCr));
  }
  // Every MCU is its own copy, so a test can alter single blocks afterwards.
  f.mcus.assign(static_cast<size_t>(mcusX * mcusY), mcu);
  return f;
}

}  // namespace lv::mjpg::testing
