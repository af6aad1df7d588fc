#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstring>

// Writes tar archives byte by byte in the ustar layout that the Joplin programs' .jex
// exports use (512-byte headers, data padded to whole blocks, two zero blocks at the
// end), including the forged and cut-short archives a reader must survive.
namespace TarWriter {

// One header block. `sizeField` replaces the written size field when set, to forge one.
inline QByteArray header(const QByteArray& name, qint64 size, char type = '0',
                         const QByteArray& sizeField = QByteArray())
{
    QByteArray block(512, '\0');
    auto put = [&block](int offset, const QByteArray& field, int length) {
        std::memcpy(block.data() + offset, field.constData(),
                    size_t(std::min<qsizetype>(field.size(), length)));
    };
    put(0, name, 100);
    put(100, "0000644", 8);
    put(108, "0000000", 8);
    put(116, "0000000", 8);
    put(124, sizeField.isNull() ? QByteArray::number(size, 8).rightJustified(11, '0') : sizeField, 12);
    put(136, "14130000000", 12);
    block[156] = type;
    put(257, QByteArray("ustar\0", 6), 6);
    put(263, "00", 2);
    // The checksum is the byte sum with its own field taken as blanks.
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char byte : block)
        sum += static_cast<unsigned char>(byte);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2), 8);
    return block;
}

inline QByteArray padding(qint64 size)
{
    return QByteArray(int((512 - size % 512) % 512), '\0');
}

inline QByteArray member(const QByteArray& name, const QByteArray& data, char type = '0')
{
    return header(name, data.size(), type) + data + padding(data.size());
}

inline QByteArray end()
{
    return QByteArray(1024, '\0');
}

inline QByteArray archive(const QList<QPair<QByteArray, QByteArray>>& members)
{
    QByteArray bytes;
    for (const auto& entry : members)
        bytes += member(entry.first, entry.second);
    return bytes + end();
}

// A Joplin item file: the text (possibly empty), a blank line, then one "key: value"
// line per entry.
inline QByteArray joplinItem(const QString& text, const QList<QPair<QString, QString>>& metadata)
{
    QString item = text + QStringLiteral("\n\n");
    for (int i = 0; i < metadata.size(); ++i) {
        if (i > 0)
            item += QLatin1Char('\n');
        item += metadata.at(i).first + QStringLiteral(": ") + metadata.at(i).second;
    }
    return item.toUtf8();
}

} // namespace TarWriter
