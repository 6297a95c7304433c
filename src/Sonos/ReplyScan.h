#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>

// The wide scan of the reply walk: sixteen bytes or eight UTF-16 units at a
// time (SIMD where the machine has SSE2, eight-byte words otherwise), up to
// the first that the walk has to look at itself. Those are:
// - a control character (below 0x20: tab, line feed and carriage return too);
// - in bytes, which are valid UTF-8, the lead byte 0xEF (U+F000 to U+FFFF,
//   where the noncharacters U+FFFE and U+FFFF lie): every other character
//   beyond ASCII is one a document may hold;
// - in UTF-16, a unit from 0x8000 (surrogates and the two noncharacters lie
//   there);
// - each of the `Sought` ASCII characters.
namespace ReplyScan {

// Where among the sixteen bytes at `in` the first marked one stands; 16 when
// none is.
template <char... Sought>
int firstMarkedByte(const char *in)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    // Below 0x20 as unsigned bytes: the byte is its minimum with 0x1F.
    __m128i marked = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes),
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xEF))));
    ((marked = _mm_or_si128(marked, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Sought)))), ...);
    const unsigned mask = unsigned(_mm_movemask_epi8(marked));
    return mask == 0 ? 16 : std::countr_zero(mask);
#else
    // Each byte marked by its high bit: after the XOR a sought byte is a
    // zero byte, and the lowest mark is exact (a false one needs a true one
    // below it).
    constexpr quint64 ones = 0x0101'0101'0101'0101ull, highs = 0x8080'8080'8080'8080ull;
    const auto zeroBytes = [](quint64 bytes) { return (bytes - ones) & ~bytes & highs; };
    for (int half = 0; half < 2; ++half) {
        const quint64 word = qFromLittleEndian<quint64>(in + 8 * half);
        quint64 marked = ((word - 0x20 * ones) & ~word & highs) | zeroBytes(word ^ (0xEF * ones));
        ((marked |= zeroBytes(word ^ (quint64(uchar(Sought)) * ones))), ...);
        if (marked != 0)
            return 8 * half + std::countr_zero(marked) / 8;
    }
    return 16;
#endif
}

// The same for the eight UTF-16 units at `in`; 8 when none is marked.
template <char... Sought>
int firstMarkedUnit(const char16_t *in)
{
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    __m128i marked = _mm_cmplt_epi16(units, _mm_set1_epi16(0x20));
    ((marked = _mm_or_si128(marked, _mm_cmpeq_epi16(units, _mm_set1_epi16(Sought)))), ...);
    const unsigned mask = unsigned(_mm_movemask_epi8(marked));
    return mask == 0 ? 8 : std::countr_zero(mask) / 2;
#else
    constexpr quint64 ones = 0x0001'0001'0001'0001ull, highs = 0x8000'8000'8000'8000ull;
    const auto zeroUnits = [](quint64 lanes) { return (lanes - ones) & ~lanes & highs; };
    for (int half = 0; half < 2; ++half) {
        const quint64 units = qFromLittleEndian<quint64>(in + 4 * half);
        quint64 marked = ((units - 0x20 * ones) | units) & highs;
        ((marked |= zeroUnits(units ^ (quint64(uchar(Sought)) * ones))), ...);
        if (marked != 0)
            return 4 * half + std::countr_zero(marked) / 16;
    }
    return 8;
#endif
}

template <char... Sought>
bool isMarked(char16_t c)
{
    return c < 0x20 || c >= 0x80 || ((c == char16_t(uchar(Sought))) || ...);
}

// From `at` to the first marked character before `end`, or to `end`.
template <char... Sought>
qsizetype skipUnmarked(QByteArrayView text, qsizetype at, qsizetype end)
{
    const char *in = text.data();
    while (at + 16 <= end) {
        const int plain = firstMarkedByte<Sought...>(in + at);
        at += plain;
        if (plain < 16)
            return at;
    }
    // The last few bytes one at a time, stopping at every byte beyond ASCII
    // too: the walk reads those itself.
    while (at < end && !isMarked<Sought...>(uchar(in[at])))
        ++at;
    return at;
}

template <char... Sought>
qsizetype skipUnmarked(QStringView text, qsizetype at, qsizetype end)
{
    const char16_t *in = text.utf16();
    while (at + 8 <= end) {
        const int plain = firstMarkedUnit<Sought...>(in + at);
        at += plain;
        if (plain < 8)
            return at;
    }
    // Units from 0x80 to 0x7FFF need no look of their own, as in the wide
    // scan.
    while (at < end && (in[at] < 0x8000 && (in[at] >= 0x80 || !isMarked<Sought...>(in[at]))))
        ++at;
    return at;
}

} // namespace ReplyScan
