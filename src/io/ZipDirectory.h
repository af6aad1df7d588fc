#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

// One member of a ZIP archive as its central directory declares it.
struct ZipMember {
    QString name;           // the stored name up to any NUL byte, read as UTF-8
    quint64 size = 0;       // what it unpacks to, as declared
    quint64 packedSize = 0; // what it takes in the archive, as declared
    bool encrypted = false; // unpacking it would ask for a password
    bool isFolder = false;  // the name ends in "/"
};

// What an archive's central directory lists, or why it could not be read.
struct ZipListing {
    QList<ZipMember> members;
    QString error; // empty when the directory was read
    bool ok() const { return error.isEmpty(); }
};

// Reads the central directory of a ZIP archive (also in its 64-bit form) without
// unpacking anything, so an archive can be judged by what it declares before a single
// member is written to disk. An archive comes from outside: every offset, length and
// count is checked against the file before it is used, and nothing is allocated beyond
// the directory's own size, itself bounded.
namespace ZipDirectory {

// A directory larger than this is refused: it would list millions of members.
inline constexpr qint64 kMaxDirectoryBytes = qint64(64) * 1024 * 1024;

ZipListing read(const QString& path);
ZipListing read(QIODevice* device);

} // namespace ZipDirectory
