#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QtEndian>

// Writes ZIP archives byte by byte (stored entries, no compression), for the archives
// that no well-behaved tool would make: entry names holding "..", a leading "/", a
// backslash or a NUL byte, entries whose Unix mode makes them symbolic links, entries
// that claim to be larger than they are, and entries marked as encrypted.
//
// With OMBR_FUZZ_ZIP_CORPUS naming a folder, every archive written is kept there too,
// to seed the fuzz target of the ZIP directory reader.
namespace ZipWriter {

struct Entry {
    QByteArray name;
    QByteArray data;          // for a link: its target
    quint32 mode = 0100644;   // 0120777 makes a symbolic link
    qint64 declaredSize = -1; // the size the directory gives; -1: the data's own
    quint16 flags = 0;        // 1: encrypted
};

inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

inline void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

inline QByteArray archive(const QList<Entry>& entries)
{
    QByteArray out;
    QByteArray central;
    for (const Entry& entry : entries) {
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(entry.data);
        const auto size = quint32(entry.declaredSize >= 0 ? entry.declaredSize : entry.data.size());
        const auto nameLength = quint16(entry.name.size());
        put32(out, 0x04034b50);
        put16(out, 10); // version needed
        put16(out, entry.flags);
        put16(out, 0);      // stored
        put16(out, 0);      // time
        put16(out, 0x5821); // date
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, nameLength);
        put16(out, 0);
        out += entry.name;
        out += entry.data;

        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 30); // made by Unix
        put16(central, 10);
        put16(central, entry.flags);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x5821);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, nameLength);
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, entry.mode << 16);
        put32(central, offset);
        central += entry.name;
    }
    const auto centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);

    static int kept = 0;
    const QString corpus = qEnvironmentVariable("OMBR_FUZZ_ZIP_CORPUS");
    if (!corpus.isEmpty()) {
        QFile seed(QDir(corpus).filePath(QStringLiteral("seed-%1").arg(kept++)));
        if (seed.open(QIODevice::WriteOnly))
            seed.write(out);
    }
    return out;
}

} // namespace ZipWriter
