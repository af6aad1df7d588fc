#include "core/Fingerprint.h"

#include <cstring>

namespace {

constexpr quint64 kPrime1 = 0x9E3779B185EBCA87ull;
constexpr quint64 kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr quint64 kPrime3 = 0x165667B19E3779F9ull;

inline quint64 rotate(quint64 x, int bits)
{
    return (x << bits) | (x >> (64 - bits));
}

inline quint64 word(const unsigned char* p)
{
    quint64 w;
    std::memcpy(&w, p, 8);
    return w;
}

inline quint64 mixLane(quint64 lane, quint64 input)
{
    return rotate(lane + input * kPrime2, 31) * kPrime1;
}

// One multiply per word: each step is a bijection of the lane, so two texts that
// differ in one word differ in that lane from there on.
inline quint64 stepLane(quint64 lane, quint64 input)
{
    return rotate(lane ^ input, 23) * kPrime1;
}

} // namespace

qint64 Fingerprint::of(const void* data, qsizetype size)
{
    // Four lanes over 32 bytes per step, so that the multiplies overlap, then the
    // remaining words and bytes one by one, and a final mix of all bits.
    const auto* p = static_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    quint64 h;
    if (size >= 32) {
        quint64 a = kPrime1 + kPrime2, b = kPrime2, c = 0, d = 0 - kPrime1;
        for (; end - p >= 32; p += 32) {
            a = stepLane(a, word(p));
            b = stepLane(b, word(p + 8));
            c = stepLane(c, word(p + 16));
            d = stepLane(d, word(p + 24));
        }
        h = rotate(a, 1) + rotate(b, 7) + rotate(c, 12) + rotate(d, 18);
        for (const quint64 lane : {a, b, c, d})
            h = (h ^ mixLane(0, lane)) * kPrime1 + kPrime3;
    } else {
        h = kPrime3;
    }
    h += quint64(size);
    for (; end - p >= 8; p += 8)
        h = rotate(h ^ mixLane(0, word(p)), 27) * kPrime1 + kPrime3;
    for (; p < end; ++p)
        h = rotate(h ^ (*p * kPrime3), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return qint64(h);
}
