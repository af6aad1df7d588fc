#include "io/TarReader.h"

#include <QFile>
#include <QIODevice>

namespace TarReader {

namespace {

constexpr qint64 kBlockSize = 512;
constexpr int kNameOffset = 0;
constexpr int kNameLength = 100;
constexpr int kSizeOffset = 124;
constexpr int kSizeLength = 12;

bool isZeroBlock(const QByteArray& block)
{
    for (const char byte : block) {
        if (byte != '\0')
            return false;
    }
    return true;
}

// A field's text ends at its first NUL byte (tar pads its fields with NULs).
QByteArray fieldText(const QByteArray& header, int offset, int length)
{
    const QByteArray field = header.mid(offset, length);
    const qsizetype end = field.indexOf('\0');
    return end < 0 ? field : field.left(end);
}

// The size is written as octal digits; anything else (a sign, a letter, the base-256
// form some writers use for huge members) counts as 0. Twelve octal digits cannot
// overflow a 64-bit number.
qint64 sizeField(const QByteArray& header)
{
    const QByteArray text = fieldText(header, kSizeOffset, kSizeLength).trimmed();
    if (text.isEmpty())
        return 0;
    qint64 size = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '7')
            return 0;
        size = size * 8 + (digit - '0');
    }
    return size;
}

} // namespace

QList<TarEntry> readTar(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readTar(&file);
}

QList<TarEntry> readTar(QIODevice* device)
{
    QList<TarEntry> entries;
    if (!device || !device->isReadable())
        return entries;
    const qint64 end = device->size();
    for (;;) {
        const QByteArray header = device->read(kBlockSize);
        if (header.size() < kBlockSize || isZeroBlock(header))
            break;
        TarEntry entry;
        entry.name = QString::fromUtf8(fieldText(header, kNameOffset, kNameLength)).trimmed();
        const qint64 size = sizeField(header);
        // What the header claims is only believed up to what the file still holds.
        const qint64 available = std::max<qint64>(0, end - device->pos());
        entry.data = device->read(std::min(size, available));
        const bool cutShort = entry.data.size() < size;
        entries.append(entry);
        if (cutShort)
            break;
        const qint64 padding = (kBlockSize - size % kBlockSize) % kBlockSize;
        if (padding > 0 && device->skip(padding) < padding)
            break;
    }
    return entries;
}

} // namespace TarReader
