#include "core/SqliteText.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The value bits of a UTF-8 lead byte from 0xC0 up, as SQLite reads them.
const unsigned char kLeadBits[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

// Widens the ASCII run at the start of `in` into `out`, sixteen bytes at a time where
// SSE2 is there, and returns its length: bodies are mostly ASCII, and lists read a
// body per row.
qsizetype widenAscii(const unsigned char* in, qsizetype size, char16_t* out)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(bytes))
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < size && in[i] < 0x80; ++i)
        out[i] = in[i];
    return i;
}

} // namespace

QString SqliteText::fromUtf8(const char* data, qsizetype size)
{
    // No byte gives more than one UTF-16 unit: a pair needs a value above 0xFFFF,
    // which takes at least three bytes.
    QString text(size, Qt::Uninitialized);
    char16_t* const start = reinterpret_cast<char16_t*>(text.data());
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const qsizetype ascii = widenAscii(p, size, start);
    if (ascii == size)
        return text;

    char16_t* out = start + ascii;
    const unsigned char* in = p + ascii;
    const unsigned char* const end = p + size;
    // SQLite's reading of UTF-8: a lead byte takes every continuation byte that
    // follows; a value below 0x80, a surrogate or U+FFFE/U+FFFF becomes U+FFFD; a
    // stray continuation byte stands for itself.
    while (in < end) {
        quint32 c = *in++;
        if (c >= 0xc0) {
            c = kLeadBits[c - 0xc0];
            while (in != end && (*in & 0xc0) == 0x80)
                c = (c << 6) + (0x3f & *in++);
            if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
                c = 0xFFFD;
        }
        if (c <= 0xFFFF) {
            *out++ = char16_t(c);
        } else {
            *out++ = char16_t(0xD800 + (((c - 0x10000) >> 10) & 0x3FF));
            *out++ = char16_t(0xDC00 + (c & 0x3FF));
        }
    }
    text.truncate(out - start);
    return text;
}
