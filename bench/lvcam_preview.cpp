// The cost of one frame of lvcam's live view: scaling a decoded frame to
// the terminal (an area average) and writing it as 24-bit colour text,
// beside the scaling alone by OpenCV's area resize and by the library's
// bilinear HdResizeImage. A stream at 30 frames per second leaves 33 ms.
#include <benchmark/benchmark.h>
#include <lumenvista/hdcam.h>

#include <cstring>
#include <string>
#include <vector>

// lvcam is a program, not a library; its renderer is compiled in here.
#include "../tools/lvcam/terminal_picture.cpp"

#if defined(LUMENVISTA_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kHeaderLength = 512;

// A decoded-looking frame: header and a varied picture.
std::vector<uint8_t> Frame() {
  std::vector<uint8_t> image(kHeaderLength + static_cast<size_t>(kWidth) * kHeight * 3 + 4128);
  HdFrameHeader h{};
  std::memcpy(h.magic, "QRFM", 4);
  h.width = kWidth;
  h.height = kHeight;
  h.bitsPerSample = 8;
  h.channels = 3;
  h.headerLength = kHeaderLength;
  h.lineBytes = kWidth * 3;
  h.data = kHeaderLength;
  h.dataEnd = kHeaderLength + kHeight * h.lineBytes;
  h.processed = 1;
  std::memcpy(image.data(), &h, sizeof h);
  uint8_t* p = image.data() + kHeaderLength;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x, p += 3) {
      p[0] = static_cast<uint8_t>(x / 8);
      p[1] = static_cast<uint8_t>(y / 4);
      p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
    }
  }
  return image;
}

void BM_TerminalPicture(benchmark::State& state) {
  const auto image = Frame();
  HdFrameHeader h;
  std::memcpy(&h, image.data(), sizeof h);
  lvcam::TerminalPicture picture;
  const lvcam::TerminalSize size{static_cast<int>(state.range(0)),
                                 static_cast<int>(state.range(1))};
  picture.Layout(kWidth, kHeight, size);
  std::string text;
  for (auto _ : state) {
    text.clear();
    picture.Render(image.data(), h, " status", &text);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes_out"] = static_cast<double>(text.size());
}
BENCHMARK(BM_TerminalPicture)->Args({100, 30})->Args({240, 70})->Unit(benchmark::kMillisecond);

// Scaling only, by the library's bilinear resize, to the picture sizes
// above (100 x 56 and 240 x 134 pixels).
void BM_HdResizeImage(benchmark::State& state) {
  auto image = Frame();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<uint8_t> small(kHeaderLength + static_cast<size_t>(w) * h * 3 + 4128);
  for (auto _ : state) {
    benchmark::DoNotOptimize(HdResizeImage(image.data(), small.data(), w, h));
  }
}
BENCHMARK(BM_HdResizeImage)->Args({100, 56})->Args({240, 134})->Unit(benchmark::kMillisecond);

#if defined(LUMENVISTA_HAVE_OPENCV)
void BM_OpenCvAreaResize(benchmark::State& state) {
  auto image = Frame();
  const cv::Mat frame(kHeight, kWidth, CV_8UC3, image.data() + kHeaderLength);
  cv::Mat small;
  const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    cv::resize(frame, small, size, 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(small.data);
  }
}
BENCHMARK(BM_OpenCvAreaResize)->Args({100, 56})->Args({240, 134})->Unit(benchmark::kMillisecond);
#endif

}  // namespace
