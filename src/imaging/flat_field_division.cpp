// Flat-field division.
//
// The quotient s * mean / r is formed in single precision and truncated.
// That gives exactly the integer quotient: s * mean stays below 2^24, so it
// is exact in a float, and a correctly rounded quotient of two such numbers
// never crosses the next integer, nor 255, before truncation (the quotient
// lies at least 1/r below the next integer and its rounding error is below
// 255 * 2^-24 wherever the result is not capped). Division in floating
// point runs pipelined and eight lanes wide, where integer division does
// neither.
#include "imaging/flat_field_division.h"

#include <immintrin.h>

#include <algorithm>

namespace lv {
namespace {

inline uint8_t Divide(uint32_t sample, uint32_t mean, uint32_t reference) {
  const float quotient =
      static_cast<float>(sample * mean) / static_cast<float>(std::max<uint32_t>(reference, 1));
  return quotient >= 255.0f ? 255 : static_cast<uint8_t>(static_cast<int>(quotient));
}

void DivideScalar(uint8_t* p, const uint8_t* r, size_t from, size_t samples, int channels,
                  const uint32_t means[3]) {
  for (size_t i = from; i < samples; ++i) p[i] = Divide(p[i], means[i % channels], r[i]);
}

__attribute__((target("avx2"))) inline __m256i Divide8(__m128i sample, __m128i reference,
                                                       __m256 mean) {
  const __m256 s = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(sample));
  const __m256i r32 = _mm256_max_epi32(_mm256_cvtepu8_epi32(reference), _mm256_set1_epi32(1));
  // s * mean is an integer below 2^24, so the float product is exact.
  const __m256 q = _mm256_div_ps(_mm256_mul_ps(s, mean), _mm256_cvtepi32_ps(r32));
  return _mm256_min_epi32(_mm256_cvttps_epi32(q), _mm256_set1_epi32(255));
}

__attribute__((target("avx2"))) inline void Divide16(uint8_t* p, const uint8_t* r, __m256 meanLow,
                                                     __m256 meanHigh) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
  const __m256i low = Divide8(s, ref, meanLow);
  const __m256i high = Divide8(_mm_srli_si128(s, 8), _mm_srli_si128(ref, 8), meanHigh);
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
  const __m128i bytes =
      _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
}

// Returns how many samples it did; 48 samples (16 pixels) per step keeps
// the channel pattern of the lanes fixed.
__attribute__((target("avx2"))) size_t DivideAvx2(uint8_t* p, const uint8_t* r, size_t samples,
                                                  int channels, const uint32_t means[3]) {
  __m256 lane[3];
  for (int v = 0; v < 3; ++v) {
    alignas(32) float m[8];
    for (int i = 0; i < 8; ++i) m[i] = static_cast<float>(means[(8 * v + i) % channels]);
    lane[v] = _mm256_load_ps(m);
  }
  size_t i = 0;
  for (; i + 48 <= samples; i += 48) {
    Divide16(p + i, r + i, lane[0], lane[1]);
    Divide16(p + i + 16, r + i + 16, lane[2], lane[0]);
    Divide16(p + i + 32, r + i + 32, lane[1], lane[2]);
  }
  return i;
}

}  // namespace

bool DivideByReference(const ImageRef& image, const ImageRef& reference) {
  return DivideByReference(image, reference, BestSimdLevel());
}

bool DivideByReference(const ImageRef& image, const ImageRef& reference, SimdLevel level) {
  if (!image || !reference) return false;
  const int channels = image.Channels();
  if ((channels != 1 && channels != 3) || reference.Channels() != channels ||
      image.BitsPerSample() != 8 || reference.BitsPerSample() != 8 ||
      image.Width() != reference.Width() || image.Height() != reference.Height()) {
    return false;
  }
  const HdFrameHeader& h = *reference.header;
  const uint32_t means[3] = {channels == 1 ? h.mean1 : h.mean0, h.mean1,
                             channels == 1 ? h.mean1 : h.mean2};
  const size_t samples = static_cast<size_t>(image.Width()) * image.Height() * channels;
  level = SupportedSimdLevel(level);
  size_t done = 0;
  if (level >= SimdLevel::kAvx2) {
    done = DivideAvx2(image.pixels, reference.pixels, samples, channels, means);
  }
  DivideScalar(image.pixels, reference.pixels, done, samples, channels, means);
  return true;
}

}  // namespace lv
