// The MJPG decoder on camera-sized frames compared with libjpeg-turbo
// decoding the same bytes into the same picture: 1920 x 1080 at quality 85,
// 4:2:2 and 4:2:0, and 4:2:2 with a restart marker after every MCU row, of
// a scene with gradients, edges and noise; the restart frame also on 4
// threads, the decoder's workers against TurboJPEG decoding a quarter of
// the restart intervals on each of 4 threads.
//
// The peer does the same work as the decoder: nearest-neighbour chroma
// (its fancy upsampling off), the accurate integer IDCT, blue-green-red
// bytes into bottom-up rows of the same length, in one call per frame that
// includes the header parsing; only its colour matrix is JFIF's where the
// decoder's is the camera's (support/mjpg_check.h). A copy of the
// picture's size is the floor of what any decode of it costs in memory
// traffic. Beside the comparisons, the decoder alone at each level.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mjpg/jpeg_maker.h"
#include "mjpg/mjpg_decoder.h"
#include "parallel/row_workers.h"
#include "support/compare.h"
#include "support/mjpg_check.h"
#include "support/peer_threads.h"

#if defined(LUMENVISTA_HAVE_TURBOJPEG)
#include <turbojpeg.h>
#endif

namespace {

using lv::mjpg::testing::EncodeOptions;
using lv::mjpg::testing::Sampling;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kMcusPerRow422 = kWidth / 16;

enum class Stream { k422, k420, k422RestartPerRow };

const std::vector<uint8_t>& Frame(Stream stream) {
  static const std::vector<uint8_t> scene = lv::mjpg::testing::MakeScene(kWidth, kHeight, 11);
  static const std::vector<uint8_t> f422 = lv::mjpg::testing::EncodeWithLibjpeg(
      scene, kWidth, kHeight, EncodeOptions{85, Sampling::k422, 0});
  static const std::vector<uint8_t> f420 = lv::mjpg::testing::EncodeWithLibjpeg(
      scene, kWidth, kHeight, EncodeOptions{85, Sampling::k420, 0});
  static const std::vector<uint8_t> f422Restart = lv::mjpg::testing::EncodeWithLibjpeg(
      scene, kWidth, kHeight, EncodeOptions{85, Sampling::k422, kMcusPerRow422});
  switch (stream) {
    case Stream::k422:
      return f422;
    case Stream::k420:
      return f420;
    case Stream::k422RestartPerRow:
      break;
  }
  return f422Restart;
}

const size_t kRowBytes = lv::mjpg::OutputRowBytes(kWidth);
const size_t kPictureBytes = kRowBytes * kHeight;

void Finish(benchmark::State& state, const std::vector<uint8_t>& jpeg) {
  state.counters["frame_kB"] = static_cast<double>(jpeg.size()) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPictureBytes));
}

void Decode(benchmark::State& state, Stream stream, lv::mjpg::SimdLevel level,
            lv::RowWorkers* workers = nullptr) {
  const std::vector<uint8_t>& jpeg = Frame(stream);
  lv::mjpg::MjpgDecoder decoder;
  decoder.SetSimdLevel(level);
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    auto status =
        decoder.Decode(jpeg.data(), jpeg.size(), kWidth, kHeight, out.data(), out.size(), workers);
    if (status != lv::mjpg::DecodeStatus::kComplete) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Finish(state, jpeg);
}

void BM_Mjpg422(benchmark::State& s) {
  Decode(s, Stream::k422, lv::mjpg::BestSimdLevel());
}
void BM_Mjpg420(benchmark::State& s) {
  Decode(s, Stream::k420, lv::mjpg::BestSimdLevel());
}
void BM_MjpgRestart(benchmark::State& s) {
  Decode(s, Stream::k422RestartPerRow, lv::mjpg::BestSimdLevel());
}
// The restart stream shared among threads (the argument: how many, the
// caller included); the figure is the wall time of a frame.
void BM_MjpgRestartWorkers(benchmark::State& s) {
  lv::RowWorkers workers;
  if (!workers.SetCount(static_cast<int>(s.range(0)))) {
    s.SkipWithError("threads not started");
    return;
  }
  Decode(s, Stream::k422RestartPerRow, lv::mjpg::BestSimdLevel(), &workers);
}
void BM_Mjpg422Avx2(benchmark::State& s) {
  Decode(s, Stream::k422, lv::mjpg::SimdLevel::kAvx2);
}
void BM_Mjpg422Sse41(benchmark::State& s) {
  Decode(s, Stream::k422, lv::mjpg::SimdLevel::kSse41);
}
void BM_Mjpg422Sse2(benchmark::State& s) {
  Decode(s, Stream::k422, lv::mjpg::SimdLevel::kSse2);
}
void BM_Mjpg422Scalar(benchmark::State& s) {
  Decode(s, Stream::k422, lv::mjpg::SimdLevel::kScalar);
}
BENCHMARK(BM_Mjpg422)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mjpg420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MjpgRestart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MjpgRestartWorkers)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mjpg422Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mjpg422Sse41)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mjpg422Sse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mjpg422Scalar)->Unit(benchmark::kMillisecond);

// The peer's decode of one frame into bottom-up B, G, R rows of `out`.
#if defined(LUMENVISTA_HAVE_TURBOJPEG)
constexpr const char* kPeerName = "TurboJPEG";

struct PeerDecoder {
  PeerDecoder() : handle(tjInitDecompress()) {}
  ~PeerDecoder() { tjDestroy(handle); }
  PeerDecoder(const PeerDecoder&) = delete;
  PeerDecoder& operator=(const PeerDecoder&) = delete;

  // `rows` of the picture from `out` on, the frame's first row last.
  bool Decode(const std::vector<uint8_t>& jpeg, uint8_t* out, int rows) {
    return tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out, kWidth,
                         static_cast<int>(kRowBytes), rows, TJPF_BGR,
                         TJFLAG_BOTTOMUP | TJFLAG_FASTUPSAMPLE) == 0;
  }
  tjhandle handle;
};
#else
// Without the TurboJPEG interface, the same work through the libjpeg one.
constexpr const char* kPeerName = "libjpeg";

struct PeerDecoder {
  bool Decode(const std::vector<uint8_t>& jpeg, uint8_t* out, int rows) {
    jpeg_decompress_struct info;
    lv::mjpg::testing::LibjpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = lv::mjpg::testing::LibjpegErrorExit;
    if (setjmp(error.jump)) {
      jpeg_destroy_decompress(&info);
      return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    info.do_fancy_upsampling = FALSE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row =
          out + static_cast<size_t>(rows - 1 - static_cast<int>(info.output_scanline)) * kRowBytes;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
  }
};
#endif

// A frame with restart intervals cut into `parts` frames of whole
// intervals, each with the frame's headers, its own height and its restart
// markers numbered from 0, as a peer without a splitter of its own shares
// a frame among threads. Part i covers the picture's rows from firstRow.
struct FramePart {
  std::vector<uint8_t> jpeg;
  int firstRow = 0;
  int rows = 0;
};

std::vector<FramePart> SplitAtRestarts(const std::vector<uint8_t>& jpeg, int parts,
                                       int intervalRows) {
  // The headers up to the end of the start-of-scan segment.
  size_t at = 2, sof = 0;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    const size_t length = (static_cast<size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
    if (marker == 0xC0) sof = at;
    at += 2 + length;
    if (marker == 0xDA) break;
  }
  if (sof == 0 || at >= jpeg.size()) return {};
  const std::vector<uint8_t> headers(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(at));
  // The entropy-coded intervals between the restart markers.
  std::vector<std::pair<size_t, size_t>> intervals;
  size_t start = at;
  for (size_t i = at; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || jpeg[i + 1] == 0x00) continue;
    const uint8_t marker = jpeg[i + 1];
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0xD9) {
      intervals.emplace_back(start, i);
      start = i + 2;
      if (marker == 0xD9) break;
    }
    ++i;
  }
  const int count = static_cast<int>(intervals.size());
  std::vector<FramePart> result;
  for (int p = 0; p < parts; ++p) {
    const int first = count * p / parts, last = count * (p + 1) / parts;
    FramePart part;
    part.firstRow = first * intervalRows;
    part.rows = std::min(kHeight, last * intervalRows) - part.firstRow;
    part.jpeg = headers;
    part.jpeg[sof + 5] = static_cast<uint8_t>(part.rows >> 8);
    part.jpeg[sof + 6] = static_cast<uint8_t>(part.rows & 0xFF);
    for (int k = first; k < last; ++k) {
      const auto [from, to] = intervals[static_cast<size_t>(k)];
      part.jpeg.insert(part.jpeg.end(), jpeg.begin() + static_cast<ptrdiff_t>(from),
                       jpeg.begin() + static_cast<ptrdiff_t>(to));
      part.jpeg.push_back(0xFF);
      part.jpeg.push_back(k + 1 < last ? static_cast<uint8_t>(0xD0 + (k - first) % 8) : 0xD9);
    }
    result.push_back(std::move(part));
  }
  return result;
}

struct MjpgLine {
  explicit MjpgLine(int t) : threads(t), pool(t), peers(static_cast<size_t>(t)) {}
  int threads;
  lv::RowWorkers workers;
  lv::mjpg::MjpgDecoder decoder;
  lv::bench::PeerThreads pool;
  std::vector<PeerDecoder> peers;
  std::vector<FramePart> parts;
  std::vector<uint8_t> own = std::vector<uint8_t>(kPictureBytes);
  std::vector<uint8_t> peer = std::vector<uint8_t>(kPictureBytes);
  bool ownDecoded = false, peerDecoded = false;
};

lv::bench::Comparison MjpgComparison(Stream stream, int threads, std::string* why) {
  const std::vector<uint8_t>& jpeg = Frame(stream);
  auto line = std::make_shared<MjpgLine>(threads);
  if (threads > 1 && !line->workers.SetCount(threads)) {
    *why = "workers not started";
    return {};
  }
  lv::bench::Comparison c;
  c.threads = threads;
  c.project = {"library", [line, &jpeg] {
                 line->ownDecoded =
                     line->decoder.Decode(jpeg.data(), jpeg.size(), kWidth, kHeight,
                                          line->own.data(), line->own.size(),
                                          line->threads > 1 ? &line->workers : nullptr) ==
                     lv::mjpg::DecodeStatus::kComplete;
               }};
  if (threads == 1) {
    c.peers.push_back({kPeerName, [line, &jpeg] {
                         line->peerDecoded =
                             line->peers[0].Decode(jpeg, line->peer.data(), kHeight);
                       }});
  } else {
    // Restart intervals of one MCU row: 8 picture rows each.
    line->parts = SplitAtRestarts(jpeg, threads, 8);
    if (line->parts.size() != static_cast<size_t>(threads)) {
      *why = "the frame has no restart intervals to share";
      return {};
    }
    c.peers.push_back(
        {std::string(kPeerName) + " x4", [line] {
           std::atomic<int> decoded{0};
           line->pool.Run([&](int i) {
             const FramePart& part = line->parts[static_cast<size_t>(i)];
             uint8_t* rows = line->peer.data() +
                             static_cast<size_t>(kHeight - part.firstRow - part.rows) * kRowBytes;
             if (line->peers[static_cast<size_t>(i)].Decode(part.jpeg, rows, part.rows)) ++decoded;
           });
           line->peerDecoded = decoded == line->threads;
         }});
  }
  c.check = [line, &jpeg]() -> std::string {
    if (!line->ownDecoded || !line->peerDecoded) return "a decode failed";
    return lv::bench::CheckMjpgPictures(jpeg, kWidth, kHeight, kRowBytes, line->own.data(),
                                        line->peer.data());
  };
  c.memcpy = lv::bench::FrameMemcpy(kPictureBytes);
  return c;
}

const bool kRegistered = [] {
  lv::bench::RegisterComparison(
      "mjpg:422", [](std::string* why) { return MjpgComparison(Stream::k422, 1, why); });
  lv::bench::RegisterComparison(
      "mjpg:420", [](std::string* why) { return MjpgComparison(Stream::k420, 1, why); });
  lv::bench::RegisterComparison("mjpg:restart", [](std::string* why) {
    return MjpgComparison(Stream::k422RestartPerRow, 1, why);
  });
  lv::bench::RegisterComparison("mjpg:restart@4w", [](std::string* why) {
    return MjpgComparison(Stream::k422RestartPerRow, 4, why);
  });
  return true;
}();

}  // namespace
