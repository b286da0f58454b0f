#include "corelib/fileop/Crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>

namespace fileop {

namespace {

#if defined(__x86_64__)

// Folding: the remainder of a 128-bit block moves k bits further along the message by a
// carry-less multiplication with x^k mod P(x). The constants are those powers for the
// reflected polynomial 0xEDB88320 (bit-reflected, shifted by one), then mu and P for the
// Barrett reduction of the last 64 bits.
constexpr uint64_t kFold512Lo = 0x154442bd4, kFold512Hi = 0x1c6e41596;  // four blocks ahead
constexpr uint64_t kFold128Lo = 0x1751997d0, kFold128Hi = 0x0ccaa009e;  // one block ahead
constexpr uint64_t kFold64 = 0x163cd6124;
constexpr uint64_t kPoly = 0x1db710641, kMu = 0x1f7011641;

#define VLTRN_CLMUL __attribute__((target("pclmul,sse4.1")))

VLTRN_CLMUL inline __m128i Load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x carried one (or four) blocks further by k, and the next block added.
VLTRN_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The inverted CRC state after blocks (at least 4) 16-byte blocks at p.
VLTRN_CLMUL uint32_t FoldBlocks(uint32_t state, const unsigned char* p, std::size_t blocks) {
    __m128i x[4];
    for (int i = 0; i < 4; ++i) x[i] = Load(p + 16 * i);
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(int(state)));
    p += 64;
    blocks -= 4;
    // Four independent lanes keep the multiplier busy.
    const __m128i k512 = _mm_set_epi64x(kFold512Hi, kFold512Lo);
    for (; blocks >= 4; blocks -= 4, p += 64)
        for (int i = 0; i < 4; ++i) x[i] = Fold(x[i], k512, Load(p + 16 * i));
    const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
    __m128i r = Fold(Fold(Fold(x[0], k128, x[1]), k128, x[2]), k128, x[3]);
    for (; blocks > 0; --blocks, p += 16) r = Fold(r, k128, Load(p));
    // 128 bits to 64, 64 to 32, then the Barrett step.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    r = _mm_xor_si128(_mm_srli_si128(r, 8), _mm_clmulepi64_si128(r, k128, 0x10));
    r = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(r, low32), _mm_set_epi64x(0, kFold64), 0x00),
                      _mm_srli_si128(r, 4));
    const __m128i barrett = _mm_set_epi64x(kMu, kPoly);
    const __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(r, low32), barrett, 0x10), low32);
    r = _mm_xor_si128(r, _mm_clmulepi64_si128(t, barrett, 0x00));
    return uint32_t(_mm_extract_epi32(r, 1));
}

bool HaveClmul() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}

#endif

}  // namespace

quint32 Crc32(quint32 crc, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
    if (n >= 64 && HaveClmul()) {
        const std::size_t blocks = n / 16;
        crc = ~FoldBlocks(~crc, p, blocks);
        p += blocks * 16;
        n -= blocks * 16;
    }
#endif
    return quint32(::crc32_z(crc, p, n));
}

}  // namespace fileop
