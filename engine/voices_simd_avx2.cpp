// The vector voice stage on AVX2: eight voices per register. Built with AVX2
// enabled for this file alone (engine/CMakeLists.txt); VoiceEngine calls it
// only where the processor reports AVX2. Keep this file free of inline
// functions from shared headers: a copy compiled here could replace the
// baseline one everywhere.
#include "engine/voices_simd.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace veltrane {
namespace {

struct Avx2 {
    static constexpr int kWidth = 8;
    static constexpr int kInterleave = 4;  // 32 voices in flight, also in 32-bit code
    using F = __m256;
    using I = __m256i;

    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F x) { _mm256_storeu_ps(p, x); }
    static F loadMask(const int32_t* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
    static I loadi(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storei(int32_t* p, I x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
    static F set1(float x) { return _mm256_set1_ps(x); }
    static I set1i(int32_t x) { return _mm256_set1_epi32(x); }
    static F zero() { return _mm256_setzero_ps(); }

    static F add(F x, F y) { return _mm256_add_ps(x, y); }
    static F sub(F x, F y) { return _mm256_sub_ps(x, y); }
    static F mul(F x, F y) { return _mm256_mul_ps(x, y); }
    static F div(F x, F y) { return _mm256_div_ps(x, y); }
    static F andf(F x, F y) { return _mm256_and_ps(x, y); }
    static F andnotf(F notThis, F y) { return _mm256_andnot_ps(notThis, y); }
    static F xorf(F x, F y) { return _mm256_xor_ps(x, y); }
    static F select(F mask, F x, F y) { return _mm256_blendv_ps(y, x, mask); }
    static F cmpge(F x, F y) { return _mm256_cmp_ps(x, y, _CMP_GE_OQ); }
    static F cmpgt(F x, F y) { return _mm256_cmp_ps(x, y, _CMP_GT_OQ); }

    static F cvt(I x) { return _mm256_cvtepi32_ps(x); }
    static I cvtt(F x) { return _mm256_cvttps_epi32(x); }
    static I asInt(F x) { return _mm256_castps_si256(x); }
    static F asFloat(I x) { return _mm256_castsi256_ps(x); }
    static I addi(I x, I y) { return _mm256_add_epi32(x, y); }
    static I subi(I x, I y) { return _mm256_sub_epi32(x, y); }
    static I shl16(I x) { return _mm256_slli_epi32(x, 16); }
    static I madd16(I x, I y) { return _mm256_madd_epi16(x, y); }
    static I sar16(I x) { return _mm256_srai_epi32(x, 16); }
    static I selecti(I mask, I x, I y) { return _mm256_blendv_epi8(y, x, mask); }

    // left[0] and right[0] each take the sum of their eight lanes.
    static void accumulate(F sumL, F sumR, float* left, float* right) {
        const __m128 l = _mm_add_ps(_mm256_castps256_ps128(sumL), _mm256_extractf128_ps(sumL, 1));
        const __m128 r = _mm_add_ps(_mm256_castps256_ps128(sumR), _mm256_extractf128_ps(sumR, 1));
        const __m128 pairs = _mm_add_ps(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r));
        const __m128 both = _mm_add_ps(pairs, _mm_movehl_ps(pairs, pairs));
        *left += _mm_cvtss_f32(both);
        *right += _mm_cvtss_f32(_mm_shuffle_ps(both, both, 1));
    }
};

}  // namespace
}  // namespace veltrane

#include "engine/voices_simd_kernel.h"

namespace veltrane {

namespace {
static_assert(Avx2::kWidth * Avx2::kInterleave <= static_cast<int>(kMaxLanes));
constexpr VoiceKernel kAvx2Kernel{"avx2", Avx2::kWidth, Avx2::kWidth* Avx2::kInterleave, &renderBatch<Avx2>,
                                  &renderBatchWrap<Avx2>};
}  // namespace

const VoiceKernel* avx2VoiceKernel() { return &kAvx2Kernel; }

}  // namespace veltrane

#else

namespace veltrane {
const VoiceKernel* avx2VoiceKernel() { return nullptr; }
}  // namespace veltrane

#endif
