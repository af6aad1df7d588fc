// libFuzzer target for the ZIP directory reader: any bytes as an archive. Reading must
// end, and a listing that is read lists no more members than the directory could hold
// in the bytes given. scripts/fuzz.sh seeds it with the archives the import tests build.
#include "io/ZipDirectory.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const ZipListing listing = ZipDirectory::read(&buffer);
    // Every member takes at least its 46-byte directory record.
    if (listing.ok() && qint64(listing.members.size()) * 46 > qint64(size))
        std::abort();
    if (!listing.ok() && !listing.members.isEmpty())
        std::abort();
    return 0;
}
