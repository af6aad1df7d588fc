#include "io/ZipDirectory.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <optional>

namespace ZipDirectory {

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kEnd64Signature = 0x06064b50;
constexpr quint32 kEnd64LocatorSignature = 0x07064b50;
constexpr quint32 kEntrySignature = 0x02014b50;
constexpr qint64 kEndBytes = 22;
constexpr qint64 kEnd64Bytes = 56;
constexpr qint64 kEnd64LocatorBytes = 20;
constexpr qint64 kEntryBytes = 46;
constexpr qint64 kMaxCommentBytes = 0xFFFF;
constexpr quint16 kZip64ExtraId = 0x0001;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagStrongEncryption = 0x0040;
constexpr quint16 kMethodAes = 99;

// Little-endian fields of a byte block; a read past its end gives nothing.
class Fields
{
public:
    explicit Fields(const QByteArray& bytes) : m_bytes(bytes) {}

    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= m_bytes.size() && length <= m_bytes.size() - offset;
    }
    quint16 u16(qint64 offset) const
    {
        return has(offset, 2) ? qFromLittleEndian<quint16>(m_bytes.constData() + offset) : 0;
    }
    quint32 u32(qint64 offset) const
    {
        return has(offset, 4) ? qFromLittleEndian<quint32>(m_bytes.constData() + offset) : 0;
    }
    quint64 u64(qint64 offset) const
    {
        return has(offset, 8) ? qFromLittleEndian<quint64>(m_bytes.constData() + offset) : 0;
    }
    QByteArray bytes(qint64 offset, qint64 length) const
    {
        return has(offset, length) ? m_bytes.mid(offset, length) : QByteArray();
    }

private:
    const QByteArray& m_bytes;
};

QByteArray readAt(QIODevice* device, qint64 offset, qint64 length)
{
    if (offset < 0 || length < 0 || !device->seek(offset))
        return {};
    const QByteArray bytes = device->read(length);
    return bytes.size() == length ? bytes : QByteArray();
}

ZipListing failure(const QString& message)
{
    ZipListing listing;
    listing.error = message;
    return listing;
}

QString damaged()
{
    return QStringLiteral("The archive is damaged: its list of contents cannot be read");
}

// Where the directory lies and how many members it lists.
struct Directory {
    qint64 start = 0;
    qint64 size = 0;
    quint64 count = 0;
};

// The end record is the last signature from which a whole record fits in the file;
// a comment may follow it.
std::optional<qint64> findEnd(const QByteArray& tail)
{
    for (qint64 at = tail.size() - kEndBytes; at >= 0; --at) {
        if (Fields(tail).u32(at) == kEndSignature)
            return at;
    }
    return std::nullopt;
}

} // namespace

ZipListing read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("The archive cannot be opened: %1").arg(file.errorString()));
    return read(&file);
}

ZipListing read(QIODevice* device)
{
    if (!device || !device->isReadable() || device->isSequential())
        return failure(QStringLiteral("The archive cannot be read"));
    const qint64 fileSize = device->size();
    if (fileSize < kEndBytes)
        return failure(QStringLiteral("The file is not a ZIP archive"));

    const qint64 tailSize = std::min(fileSize, kEndBytes + kMaxCommentBytes);
    const qint64 tailStart = fileSize - tailSize;
    const QByteArray tail = readAt(device, tailStart, tailSize);
    const std::optional<qint64> endInTail = tail.isEmpty() ? std::nullopt : findEnd(tail);
    if (!endInTail)
        return failure(QStringLiteral("The file is not a ZIP archive"));
    const qint64 endAt = tailStart + *endInTail;
    const Fields end(tail);
    const qint64 e = *endInTail;

    const quint16 disk = end.u16(e + 4);
    const quint16 directoryDisk = end.u16(e + 6);
    Directory directory;
    directory.count = end.u16(e + 10);
    directory.size = end.u32(e + 12);
    qint64 directoryEnd = endAt;
    if (disk != 0 || directoryDisk != 0)
        return failure(QStringLiteral("The archive is split into parts, which is not supported"));

    // A 64-bit end record, when its locator stands right before the plain one, gives
    // the sizes and counts that may not fit the plain record, and the directory ends
    // where it begins. zip writes one whenever a member needed 64-bit sizes, with
    // plain values in the plain record all the same.
    if (endAt >= kEnd64LocatorBytes) {
        const QByteArray locatorBytes = readAt(device, endAt - kEnd64LocatorBytes, kEnd64LocatorBytes);
        const Fields locator(locatorBytes);
        if (locator.u32(0) == kEnd64LocatorSignature) {
            const quint64 recordAt = locator.u64(8);
            if (locator.u32(4) != 0 || locator.u32(16) > 1)
                return failure(QStringLiteral("The archive is split into parts, which is not supported"));
            if (endAt - kEnd64LocatorBytes < kEnd64Bytes ||
                recordAt > quint64(endAt - kEnd64LocatorBytes - kEnd64Bytes))
                return failure(damaged());
            const QByteArray recordBytes = readAt(device, qint64(recordAt), kEnd64Bytes);
            const Fields record(recordBytes);
            if (record.u32(0) != kEnd64Signature)
                return failure(damaged());
            if (record.u32(16) != 0 || record.u32(20) != 0)
                return failure(QStringLiteral("The archive is split into parts, which is not supported"));
            directory.count = record.u64(32);
            const quint64 size64 = record.u64(40);
            if (size64 > quint64(fileSize))
                return failure(damaged());
            directory.size = qint64(size64);
            directoryEnd = qint64(recordAt);
        }
    }

    // The directory ends where the end records begin. Its stated offset is not used:
    // data put in front of the archive (a self-extracting stub) would shift it.
    if (directory.size > directoryEnd)
        return failure(damaged());
    if (directory.size > kMaxDirectoryBytes)
        return failure(QStringLiteral("The archive lists too many members"));
    if (directory.count > quint64(directory.size / kEntryBytes))
        return failure(damaged());
    directory.start = directoryEnd - directory.size;
    const QByteArray entries = readAt(device, directory.start, directory.size);
    if (entries.size() != directory.size)
        return failure(damaged());

    ZipListing listing;
    listing.members.reserve(qsizetype(directory.count));
    const Fields fields(entries);
    qint64 at = 0;
    for (quint64 i = 0; i < directory.count; ++i) {
        if (!fields.has(at, kEntryBytes) || fields.u32(at) != kEntrySignature)
            return failure(damaged());
        const quint16 flags = fields.u16(at + 8);
        const quint16 method = fields.u16(at + 10);
        quint64 packed = fields.u32(at + 20);
        quint64 size = fields.u32(at + 24);
        const qint64 nameLength = fields.u16(at + 28);
        const qint64 extraLength = fields.u16(at + 30);
        const qint64 commentLength = fields.u16(at + 32);
        const qint64 recordLength = kEntryBytes + nameLength + extraLength + commentLength;
        if (!fields.has(at, recordLength))
            return failure(damaged());
        // unzip reads a name up to its first NUL byte, and writes the member under that.
        QByteArray rawName = fields.bytes(at + kEntryBytes, nameLength);
        if (const qsizetype nul = rawName.indexOf('\0'); nul >= 0)
            rawName.truncate(nul);

        // The 64-bit sizes, in their fixed order, for the fields marked as not fitting.
        const qint64 extraStart = at + kEntryBytes + nameLength;
        const qint64 extraEnd = extraStart + extraLength;
        for (qint64 x = extraStart; x + 4 <= extraEnd;) {
            const quint16 id = fields.u16(x);
            const qint64 length = fields.u16(x + 2);
            if (x + 4 + length > extraEnd)
                break;
            if (id == kZip64ExtraId) {
                qint64 v = x + 4;
                if (size == 0xFFFFFFFF && v + 8 <= x + 4 + length) {
                    size = fields.u64(v);
                    v += 8;
                }
                if (packed == 0xFFFFFFFF && v + 8 <= x + 4 + length)
                    packed = fields.u64(v);
            }
            x += 4 + length;
        }

        ZipMember member;
        member.name = QString::fromUtf8(rawName);
        member.size = size;
        member.packedSize = packed;
        member.encrypted = (flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || method == kMethodAes;
        member.isFolder = rawName.endsWith('/');
        listing.members.append(member);
        at += recordLength;
    }
    return listing;
}

} // namespace ZipDirectory
