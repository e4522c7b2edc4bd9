// Dequantised coefficients to samples: the 8x8 integer inverse DCT.
//
// The transform is the Chen-Wang integer IDCT of the MPEG-2 reference decoder
// (W1 = 2841 ... W7 = 565): eight row passes whose outputs are kept as 16-bit
// values, then eight column passes rounded, shifted by 14 and clamped to
// -256..255. Arithmetic is 32-bit two's complement throughout, so coefficients
// far outside what an encoder produces still give defined (wrapped) results,
// and the vector form computes exactly the same integers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lv::mjpg {

// Natural (row-major) position of each zigzag index, T.81 Figure 5.
extern const uint8_t kZigzagToNatural[64];

// The literal transform with its row and column shortcuts. coefficients is
// row-major; output rows are stride samples apart and get bias added.
void IdctScalar(const int16_t* coefficients, int16_t* output, ptrdiff_t stride, int16_t bias);

// The vector forms take the coefficients as decoded and the quantisation
// table in the same order, and transform their products: the low 16 bits
// of coefficient times table entry, as the scalar form's caller forms them.

// The same integers with SSE2, in natural order.
void IdctSse2(const int16_t* coefficients, const int16_t* quant, int16_t* output, ptrdiff_t stride,
              int16_t bias);

// The AVX2 transform reads its coefficients in a paired order of its own
// (idct_avx2.cpp): the position of each zigzag index and of each natural
// (row-major) position in that order.
extern const uint8_t* const kZigzagToPaired;
extern const uint8_t* const kNaturalToPaired;

// The same integers as IdctScalar with AVX2, from coefficients in the paired
// order. Needs a processor with AVX2.
void IdctAvx2(const int16_t* coefficients, const int16_t* quant, int16_t* output, ptrdiff_t stride,
              int16_t bias);

// The same with AVX-512, two blocks at once: a with table quantA into outA
// with biasA, b with quantB into outB with biasB, all in the paired order.
// Needs a processor with AVX-512 F, BW and VL.
void IdctAvx512Pair(const int16_t* a, const int16_t* quantA, const int16_t* b,
                    const int16_t* quantB, int16_t* outA, int16_t* outB, ptrdiff_t stride,
                    int16_t biasA, int16_t biasB);

// A block whose AC coefficients are all zero: every row pass output is the
// DC times 8 and every column pass takes its shortcut, so all 64 samples are
// one value, the same one IdctScalar produces.
int16_t DcOnlySample(int16_t dc, int16_t bias);

}  // namespace lv::mjpg
