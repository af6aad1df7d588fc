#pragma once

#include <QtGlobal>

// A 64-bit fingerprint of some bytes, the same from one run to the next, for telling
// whether a cached answer was worked out from the same text. Fast rather than
// strong: it guards against change, not against someone making two texts alike.
namespace Fingerprint {

qint64 of(const void* data, qsizetype size);

} // namespace Fingerprint
