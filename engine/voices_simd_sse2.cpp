// The vector voice stage on SSE2: four voices per register. SSE2 is part of
// every x86_64 processor and of every 32-bit target this engine ships for.
#include "engine/voices_simd.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)

#include <emmintrin.h>

namespace veltrane {
namespace {

struct Sse2 {
    static constexpr int kWidth = 4;
#if defined(__x86_64__) || defined(_M_X64)
    static constexpr int kInterleave = 4;  // 16 voices in flight; more spill out of the 16 registers
#else
    static constexpr int kInterleave = 2;  // 32-bit code has 8 registers
#endif
    using F = __m128;
    using I = __m128i;

    static F load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, F x) { _mm_storeu_ps(p, x); }
    static F loadMask(const int32_t* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
    static I loadi(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void storei(int32_t* p, I x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
    static F set1(float x) { return _mm_set1_ps(x); }
    static I set1i(int32_t x) { return _mm_set1_epi32(x); }
    static F zero() { return _mm_setzero_ps(); }

    static F add(F x, F y) { return _mm_add_ps(x, y); }
    static F sub(F x, F y) { return _mm_sub_ps(x, y); }
    static F mul(F x, F y) { return _mm_mul_ps(x, y); }
    static F div(F x, F y) { return _mm_div_ps(x, y); }
    static F andf(F x, F y) { return _mm_and_ps(x, y); }
    static F andnotf(F notThis, F y) { return _mm_andnot_ps(notThis, y); }
    static F xorf(F x, F y) { return _mm_xor_ps(x, y); }
    static F select(F mask, F x, F y) { return _mm_or_ps(_mm_and_ps(mask, x), _mm_andnot_ps(mask, y)); }
    static F cmpge(F x, F y) { return _mm_cmpge_ps(x, y); }
    static F cmpgt(F x, F y) { return _mm_cmpgt_ps(x, y); }

    static F cvt(I x) { return _mm_cvtepi32_ps(x); }
    static I cvtt(F x) { return _mm_cvttps_epi32(x); }
    static I asInt(F x) { return _mm_castps_si128(x); }
    static F asFloat(I x) { return _mm_castsi128_ps(x); }
    static I addi(I x, I y) { return _mm_add_epi32(x, y); }
    static I subi(I x, I y) { return _mm_sub_epi32(x, y); }
    static I shl16(I x) { return _mm_slli_epi32(x, 16); }
    static I madd16(I x, I y) { return _mm_madd_epi16(x, y); }
    static I sar16(I x) { return _mm_srai_epi32(x, 16); }
    static I selecti(I mask, I x, I y) { return _mm_or_si128(_mm_and_si128(mask, x), _mm_andnot_si128(mask, y)); }

    // left[0] and right[0] each take the sum of their four lanes.
    static void accumulate(F sumL, F sumR, float* left, float* right) {
        const F pairs = _mm_add_ps(_mm_unpacklo_ps(sumL, sumR), _mm_unpackhi_ps(sumL, sumR));  // L02 R02 L13 R13
        const F both = _mm_add_ps(pairs, _mm_movehl_ps(pairs, pairs));                         // L R
        *left += _mm_cvtss_f32(both);
        *right += _mm_cvtss_f32(_mm_shuffle_ps(both, both, 1));
    }
};

}  // namespace
}  // namespace veltrane

#include "engine/voices_simd_kernel.h"

namespace veltrane {

namespace {
static_assert(Sse2::kWidth * Sse2::kInterleave <= static_cast<int>(kMaxLanes));
constexpr VoiceKernel kSse2Kernel{"sse2", Sse2::kWidth, Sse2::kWidth* Sse2::kInterleave, &renderBatch<Sse2>,
                                  &renderBatchWrap<Sse2>};
}  // namespace

const VoiceKernel* sse2VoiceKernel() { return &kSse2Kernel; }

}  // namespace veltrane

#else

namespace veltrane {
const VoiceKernel* sse2VoiceKernel() { return nullptr; }
}  // namespace veltrane

#endif
