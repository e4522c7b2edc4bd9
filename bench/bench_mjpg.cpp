// The MJPG decoder on camera-sized frames beside libjpeg-turbo decoding the
// same bytes to blue-green-red: 1920 x 1080 at quality 85, 4:2:2 and 4:2:0,
// of a scene with gradients, edges and noise.
#include <benchmark/benchmark.h>

#include <vector>

#include "capture/mjpg/mjpg_decoder.h"
#include "mjpg/jpeg_maker.h"

#if defined(LUMENVISTA_HAVE_TURBOJPEG)
#include <turbojpeg.h>
#endif

namespace {

using lv::mjpg::testing::EncodeOptions;
using lv::mjpg::testing::Sampling;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const std::vector<uint8_t>& Frame(Sampling sampling) {
  static const std::vector<uint8_t> scene = lv::mjpg::testing::MakeScene(kWidth, kHeight, 11);
  static const std::vector<uint8_t> f422 = lv::mjpg::testing::EncodeWithLibjpeg(
      scene, kWidth, kHeight, EncodeOptions{85, Sampling::k422, 0});
  static const std::vector<uint8_t> f420 = lv::mjpg::testing::EncodeWithLibjpeg(
      scene, kWidth, kHeight, EncodeOptions{85, Sampling::k420, 0});
  return sampling == Sampling::k422 ? f422 : f420;
}

void DecodeWithLevel(benchmark::State& state, Sampling sampling, lv::mjpg::SimdLevel level) {
  const std::vector<uint8_t>& jpeg = Frame(sampling);
  static lv::mjpg::MjpgDecoder decoder;
  decoder.SetSimdLevel(level);
  std::vector<uint8_t> out(lv::mjpg::OutputRowBytes(kWidth) * kHeight);
  for (auto _ : state) {
    auto status = decoder.Decode(jpeg.data(), jpeg.size(), kWidth, kHeight, out.data(), out.size());
    if (status != lv::mjpg::DecodeStatus::kComplete) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frame_kB"] = static_cast<double>(jpeg.size()) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

void BM_Mjpg422(benchmark::State& s) {
  DecodeWithLevel(s, Sampling::k422, lv::mjpg::BestSimdLevel());
}
void BM_Mjpg420(benchmark::State& s) {
  DecodeWithLevel(s, Sampling::k420, lv::mjpg::BestSimdLevel());
}
void BM_Mjpg422Sse2(benchmark::State& s) {
  DecodeWithLevel(s, Sampling::k422, lv::mjpg::SimdLevel::kSse2);
}
void BM_Mjpg422Scalar(benchmark::State& s) {
  DecodeWithLevel(s, Sampling::k422, lv::mjpg::SimdLevel::kScalar);
}
BENCHMARK(BM_Mjpg422)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mjpg420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mjpg422Sse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mjpg422Scalar)->Unit(benchmark::kMillisecond);

#if defined(LUMENVISTA_HAVE_TURBOJPEG)
void PeerTurbo(benchmark::State& state, Sampling sampling) {
  const std::vector<uint8_t>& jpeg = Frame(sampling);
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    int rc = tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.data(),
                           kWidth, 0, kHeight, TJPF_BGR, TJFLAG_BOTTOMUP);
    if (rc != 0) state.SkipWithError("tjDecompress2 failed");
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(handle);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}
#else
void PeerTurbo(benchmark::State& state, Sampling sampling) {
  const std::vector<uint8_t>& jpeg = Frame(sampling);
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3);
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
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row =
          out.data() + static_cast<size_t>(kHeight - 1 - info.output_scanline) * kWidth * 3;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}
#endif

void BM_PeerLibjpegTurbo422(benchmark::State& s) {
  PeerTurbo(s, Sampling::k422);
}
void BM_PeerLibjpegTurbo420(benchmark::State& s) {
  PeerTurbo(s, Sampling::k420);
}
BENCHMARK(BM_PeerLibjpegTurbo422)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerLibjpegTurbo420)->Unit(benchmark::kMillisecond);

}  // namespace
