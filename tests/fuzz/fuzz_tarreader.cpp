// libFuzzer target for the tar reader: any bytes as an archive. A member may never
// hold more bytes than the input has, and reading must end. scripts/fuzz.sh seeds it
// with the archives of the reader's test cases.
#include "io/TarReader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    qint64 total = 0;
    for (const TarEntry& entry : TarReader::readTar(&buffer))
        total += entry.data.size() + 512;
    if (total > qint64(size))
        std::abort();
    return 0;
}
