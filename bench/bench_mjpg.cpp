// The MJPG decoder on camera-sized frames beside libjpeg-turbo decoding the
// same bytes into the same picture: 1920 x 1080 at quality 85, 4:2:2 and
// 4:2:0, and 4:2:2 with a restart marker after every MCU row, of a scene with
// gradients, edges and noise.
//
// The peer does the same work as the decoder: nearest-neighbour chroma
// (its fancy upsampling off), the accurate integer IDCT, blue-green-red
// bytes into bottom-up rows of the same length, in one call per frame that
// includes the header parsing. A copy of the picture's size is the floor
// of what any decode of it costs in memory traffic.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "mjpg/jpeg_maker.h"
#include "mjpg/mjpg_decoder.h"
#include "parallel/row_workers.h"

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

#if defined(LUMENVISTA_HAVE_TURBOJPEG)
void Peer(benchmark::State& state, Stream stream) {
  const std::vector<uint8_t>& jpeg = Frame(stream);
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    int rc = tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.data(),
                           kWidth, static_cast<int>(kRowBytes), kHeight, TJPF_BGR,
                           TJFLAG_BOTTOMUP | TJFLAG_FASTUPSAMPLE);
    if (rc != 0) state.SkipWithError("tjDecompress2 failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  tjDestroy(handle);
  Finish(state, jpeg);
}
#else
// Without the TurboJPEG interface, the same work through the libjpeg one.
void Peer(benchmark::State& state, Stream stream) {
  const std::vector<uint8_t>& jpeg = Frame(stream);
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    jpeg_decompress_struct info;
    lv::mjpg::testing::LibjpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = lv::mjpg::testing::LibjpegErrorExit;
    if (setjmp(error.jump)) {
      jpeg_destroy_decompress(&info);
      state.SkipWithError("libjpeg failed");
      break;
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
          out.data() + static_cast<size_t>(kHeight - 1 - info.output_scanline) * kRowBytes;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Finish(state, jpeg);
}
#endif

void BM_PeerLibjpegTurbo422(benchmark::State& s) {
  Peer(s, Stream::k422);
}
void BM_PeerLibjpegTurbo420(benchmark::State& s) {
  Peer(s, Stream::k420);
}
void BM_PeerLibjpegTurboRestart(benchmark::State& s) {
  Peer(s, Stream::k422RestartPerRow);
}
BENCHMARK(BM_PeerLibjpegTurbo422)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerLibjpegTurbo420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerLibjpegTurboRestart)->Unit(benchmark::kMillisecond);

// The picture's bytes copied once: the memory traffic of writing it.
void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kPictureBytes, 0x5A), to(kPictureBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kPictureBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPictureBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
