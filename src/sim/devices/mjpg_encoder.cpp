// The camera's MJPG encoder, built on libjpeg's raw-data interface so the
// camera's own colour matrix and subsampling are used rather than
// libjpeg's: the library's decoder turns Y, Cb, Cr back into blue, green
// and red with a fixed 8-bit matrix, and this encoder applies its inverse
// (weights in 1/65536):
//   Y  =  11851 B + 32979 G + 20706 R
//   Cb =  32742 B - 22088 G - 10654 R   (+128)
//   Cr =  -9873 B - 21921 G + 31794 R   (+128)
// Chroma is averaged over each 2 x 1 (4:2:2) or 2 x 2 (4:2:0) group. The
// Huffman tables are libjpeg's standard ones, which is what lets a frame
// without DHT segments decode with the default tables.
#include "sim/devices/mjpg_encoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace lv::sim {
namespace {

inline uint8_t Clamp8(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  longjmp(error->jump, 1);
}

void QuietMessage(j_common_ptr cinfo) {
  (void)cinfo;
}

struct Destination {
  jpeg_destination_mgr base;
  std::vector<uint8_t>* out;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->out->resize(std::max<size_t>(d->out->capacity(), 1u << 16));
  d->base.next_output_byte = d->out->data();
  d->base.free_in_buffer = d->out->size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  const size_t used = d->out->size();
  d->out->resize(used * 2);
  d->base.next_output_byte = d->out->data() + used;
  d->base.free_in_buffer = d->out->size() - used;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->out->resize(d->out->size() - d->base.free_in_buffer);
}

uint16_t BigEndian16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Marker walk up to the scan: calls `segment(position, marker, length)` for
// every segment before it and reports where the entropy-coded data starts
// (0 when the stream has no scan).
template <class Segment>
size_t WalkToScan(const std::vector<uint8_t>& jpeg, Segment segment) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) return 0;
    const uint8_t marker = jpeg[pos + 1];
    const size_t length = BigEndian16(&jpeg[pos + 2]);
    if (length < 2 || pos + 2 + length > jpeg.size()) return 0;
    if (marker == 0xDA) return pos + 2 + length;
    if (!segment(pos, marker, length)) continue;  // the segment was removed
    pos += 2 + length;
  }
  return 0;
}

void StripHuffmanTables(std::vector<uint8_t>* jpeg) {
  (void)WalkToScan(*jpeg, [&](size_t pos, uint8_t marker, size_t length) {
    if (marker != 0xC4) return true;
    jpeg->erase(jpeg->begin() + static_cast<std::ptrdiff_t>(pos),
                jpeg->begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
    return false;
  });
}

// Entropy-coded data: [start, end), before the end-of-image marker.
bool EntropyRange(const std::vector<uint8_t>& jpeg, size_t* start, size_t* end) {
  *start = WalkToScan(jpeg, [](size_t, uint8_t, size_t) { return true; });
  *end = jpeg.size();
  if (*end >= 2 && jpeg[*end - 2] == 0xFF && jpeg[*end - 1] == 0xD9) *end -= 2;
  return *start != 0 && *end > *start;
}

}  // namespace

struct MjpgEncoder::State {
  jpeg_compress_struct cinfo{};
  ErrorManager error{};
  Destination destination{};
  // The frame's layout, fixed before compression starts.
  bool gray = false;
  int hSamp = 2;
  int vSamp = 1;
  int components = 3;
  int paddedWidth = 0;
  int chromaWidth = 0;
  // One row of MCUs: planes of Y, Cb, Cr and full-resolution chroma sums.
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> planes[3];
  std::vector<JSAMPROW> rows[3];
  std::vector<int32_t> cb, cr;
};

namespace {

// One row of MCUs starting at picture row `top` into the planes.
void FillMcuRow(MjpgEncoder::State& s, const Scene& scene, int top);

}  // namespace

MjpgEncoder::MjpgEncoder() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.cinfo.err = jpeg_std_error(&s.error.base);
  s.error.base.error_exit = &ErrorExit;
  s.error.base.output_message = &QuietMessage;
  jpeg_create_compress(&s.cinfo);
  s.destination.base.init_destination = &InitDestination;
  s.destination.base.empty_output_buffer = &EmptyOutputBuffer;
  s.destination.base.term_destination = &TermDestination;
  s.cinfo.dest = &s.destination.base;
}

MjpgEncoder::~MjpgEncoder() {
  jpeg_destroy_compress(&state_->cinfo);
}

bool MjpgEncoder::Encode(const Scene& scene, const MjpgSettings& settings,
                         std::vector<uint8_t>* jpeg) {
  State& s = *state_;
  const int width = scene.Width();
  const int height = scene.Height();
  if (width <= 0 || height <= 0 || jpeg == nullptr) return false;
  s.gray = settings.subsampling == "gray";
  s.hSamp = s.gray ? 1 : 2;
  s.vSamp = settings.subsampling == "420" ? 2 : 1;
  s.components = s.gray ? 1 : 3;
  const int mcuWidth = s.hSamp * DCTSIZE;
  const int mcuHeight = s.vSamp * DCTSIZE;
  s.paddedWidth = (width + mcuWidth - 1) / mcuWidth * mcuWidth;
  s.chromaWidth = s.paddedWidth / s.hSamp;

  // Everything that allocates happens before compression starts.
  s.rgb.resize(static_cast<size_t>(width) * 3);
  s.planes[0].resize(static_cast<size_t>(s.paddedWidth) * mcuHeight);
  s.rows[0].resize(static_cast<size_t>(mcuHeight));
  for (int i = 0; i < mcuHeight; ++i) {
    s.rows[0][static_cast<size_t>(i)] = s.planes[0].data() + static_cast<size_t>(i) * s.paddedWidth;
  }
  for (int c = 1; c < s.components; ++c) {
    s.planes[c].resize(static_cast<size_t>(s.chromaWidth) * DCTSIZE);
    s.rows[c].resize(DCTSIZE);
    for (int i = 0; i < DCTSIZE; ++i) {
      s.rows[c][static_cast<size_t>(i)] =
          s.planes[c].data() + static_cast<size_t>(i) * s.chromaWidth;
    }
  }
  s.cb.resize(static_cast<size_t>(s.paddedWidth) * mcuHeight);
  s.cr.resize(static_cast<size_t>(s.paddedWidth) * mcuHeight);
  s.destination.out = jpeg;
  if (!Compress(scene, settings)) return false;
  if (!settings.huffmanTables) StripHuffmanTables(jpeg);
  return true;
}

// Kept apart from the preparation: between the jump point and libjpeg's
// error exit only the state object is touched, so nothing on this stack
// frame can be clobbered by the jump.
bool MjpgEncoder::Compress(const Scene& scene, const MjpgSettings& settings) {
  State& s = *state_;
  if (setjmp(s.error.jump) != 0) {
    jpeg_abort_compress(&s.cinfo);
    return false;
  }
  jpeg_compress_struct& cinfo = s.cinfo;
  cinfo.image_width = static_cast<JDIMENSION>(scene.Width());
  cinfo.image_height = static_cast<JDIMENSION>(scene.Height());
  cinfo.input_components = s.components;
  cinfo.in_color_space = s.gray ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, s.gray ? JCS_GRAYSCALE : JCS_YCbCr);
  jpeg_set_quality(&cinfo, std::clamp(settings.quality, 1, 100), TRUE);
  cinfo.write_JFIF_header = FALSE;
  cinfo.raw_data_in = TRUE;
  cinfo.optimize_coding = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.restart_interval = static_cast<unsigned int>(std::max(settings.restart, 0));
  cinfo.comp_info[0].h_samp_factor = s.hSamp;
  cinfo.comp_info[0].v_samp_factor = s.vSamp;
  for (int c = 1; c < s.components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  JSAMPARRAY image[3] = {s.rows[0].data(), s.components > 1 ? s.rows[1].data() : nullptr,
                         s.components > 2 ? s.rows[2].data() : nullptr};
  for (int top = 0; top < scene.Height(); top += s.vSamp * DCTSIZE) {
    FillMcuRow(s, scene, top);
    (void)jpeg_write_raw_data(&cinfo, image, static_cast<JDIMENSION>(s.vSamp * DCTSIZE));
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

namespace {

void FillMcuRow(MjpgEncoder::State& s, const Scene& scene, int top) {
  const int width = scene.Width();
  const int height = scene.Height();
  const int mcuHeight = s.vSamp * DCTSIZE;
  const bool colour = s.components > 1;
  for (int i = 0; i < mcuHeight; ++i) {
    // Rows and columns past the picture repeat its last ones.
    scene.RowRgb(std::min(top + i, height - 1), s.rgb.data());
    uint8_t* luma = s.rows[0][static_cast<size_t>(i)];
    int32_t* cb = s.cb.data() + static_cast<size_t>(i) * s.paddedWidth;
    int32_t* cr = s.cr.data() + static_cast<size_t>(i) * s.paddedWidth;
    const uint8_t* p = s.rgb.data();
    for (int x = 0; x < width; ++x, p += 3) {
      const int r = p[0], g = p[1], b = p[2];
      luma[x] = static_cast<uint8_t>((11851 * b + 32979 * g + 20706 * r + 32768) >> 16);
      if (colour) {
        cb[x] = 32742 * b - 22088 * g - 10654 * r;
        cr[x] = -9873 * b - 21921 * g + 31794 * r;
      }
    }
    for (int x = width; x < s.paddedWidth; ++x) {
      luma[x] = luma[width - 1];
      cb[x] = cb[width - 1];
      cr[x] = cr[width - 1];
    }
  }
  if (!colour) return;
  // Sums of 2 (4:2:2) or 4 (4:2:0) weights, rounded back to samples.
  const int shift = s.vSamp == 2 ? 18 : 17;
  const int32_t half = 1 << (shift - 1);
  for (int c = 1; c < 3; ++c) {
    const std::vector<int32_t>& full = c == 1 ? s.cb : s.cr;
    for (int i = 0; i < DCTSIZE; ++i) {
      uint8_t* out = s.rows[c][static_cast<size_t>(i)];
      const int32_t* a = full.data() + static_cast<size_t>(i * s.vSamp) * s.paddedWidth;
      if (s.vSamp == 2) {
        const int32_t* b = a + s.paddedWidth;
        for (int x = 0; x < s.chromaWidth; ++x) {
          const int32_t sum = a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1];
          out[x] = Clamp8(((sum + half) >> shift) + 128);
        }
      } else {
        for (int x = 0; x < s.chromaWidth; ++x) {
          out[x] = Clamp8(((a[2 * x] + a[2 * x + 1] + half) >> shift) + 128);
        }
      }
    }
  }
}

}  // namespace

void CutShort(std::vector<uint8_t>* jpeg) {
  size_t start = 0, end = 0;
  if (!EntropyRange(*jpeg, &start, &end)) return;
  jpeg->resize(start + (end - start) / 2);
}

void CorruptEntropyData(std::vector<uint8_t>* jpeg) {
  size_t start = 0, end = 0;
  if (!EntropyRange(*jpeg, &start, &end)) return;
  // Eight stuffed 0xFF bytes: 64 one-bits. However a Huffman code or value
  // before them ends, a code of 16 ones follows, which no table holds.
  constexpr size_t kRun = 16;
  size_t pos = start + (end - start) / 3;
  while (pos > start && (*jpeg)[pos - 1] == 0xFF) ++pos;
  if (pos + kRun > end) {
    CutShort(jpeg);
    return;
  }
  for (size_t i = 0; i < kRun; i += 2) {
    (*jpeg)[pos + i] = 0xFF;
    (*jpeg)[pos + i + 1] = 0x00;
  }
}

std::string DamageEveryNth(uint32_t number, int every, std::vector<uint8_t>* jpeg) {
  if (every <= 0 || number % static_cast<uint32_t>(every) != 0) return "";
  if ((number / static_cast<uint32_t>(every)) % 2 == 1) {
    CutShort(jpeg);
    return "cut";
  }
  CorruptEntropyData(jpeg);
  return "bits";
}

}  // namespace lv::sim
