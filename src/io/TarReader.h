#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

// One member of a tar archive as stored: its name is a key to look data up by, never a
// path on this machine.
struct TarEntry {
    QString name;
    QByteArray data;
};

// Reads the members of an uncompressed tar archive: the name and size fields of each
// 512-byte header and the data that follows. Every other header field is ignored, so
// directories, links and special members are listed like files.
//
// Archives come from outside: a member never claims more than the bytes left in the
// file, so a forged size reads nothing past the end and allocates nothing beyond the
// file's own size; a member cut short by the end of the file is the last one read.
namespace TarReader {

QList<TarEntry> readTar(const QString& path);
QList<TarEntry> readTar(QIODevice* device);

} // namespace TarReader
