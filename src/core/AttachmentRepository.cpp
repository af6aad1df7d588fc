/*
 * Keeps each attachment in two places, a row in the attachments table and a file in the
 * attachments folder, and holds the two in step when storing and deleting. Storing runs through
 * storeWith, which checks the id, calls the writer it was given and then inserts the row, taking
 * the file away again when either step fails. File access starts from filePath, so an unusable id
 * ends there as an empty path. The failing step leaves its reason in m_lastError, which the next
 * failure overwrites. The queries run on the connection of the Database object, which has to be
 * open by then.
 */
#include "core/AttachmentRepository.h"

#include "core/Database.h"
#include "core/DateUtil.h"
#include "core/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

namespace {

// Attachment ids come from bodies, imports and the sync service; only one that is
// a plain file name may reach the file system, so none can leave the folder.
bool isFileName(const QString& id)
{
    // The two dot names hold no separator, so the test below would let them through, although they
    // name the folder itself and its parent. A name that merely contains dots, such as "a..b", is
    // accepted.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    return !id.contains(u'/') && !id.contains(u'\\');
}

} // namespace

// The database pointer is kept but not owned: it has to outlive this object, since each query asks
// it for its connection.
AttachmentRepository::AttachmentRepository(Database* database, QObject* parent)
    : QObject(parent), m_database(database)
{
}

// An empty result stands for an id without a row and for a query that failed; the two are not told
// apart here.
std::optional<Attachment> AttachmentRepository::getById(const QString& id) const
{
    QSqlQuery query(m_database->db());
    // The rows are read once from first to last, so the driver need not keep those already passed.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM attachments WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return fromQuery(query);
}

// The sort compares created_at as stored text, so the order follows time as long as
// DateUtil::toIso writes dates in a layout that sorts that way.
QList<Attachment> AttachmentRepository::getByNoteId(const QString& noteId) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM attachments WHERE note_id = ? ORDER BY created_at ASC"));
    query.addBindValue(noteId);
    return readAll(query);
}

QList<Attachment> AttachmentRepository::getAll() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM attachments ORDER BY created_at ASC"));
    return readAll(query);
}

// The word in the query has to equal what syncStatusToString gives for SyncStatus::Pending,
// because insert stores that text; the column's default in the schema is the same word.
QList<Attachment> AttachmentRepository::getPending() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT * FROM attachments WHERE sync_status = 'pending' ORDER BY created_at ASC"));
    return readAll(query);
}

// True means that the statement ran. An id without a row changes nothing and still gives true, and
// attachmentsChanged is not emitted for a change of status.
bool AttachmentRepository::markSynced(const QString& id)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("UPDATE attachments SET sync_status = 'synced' WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        qWarning() << "AttachmentRepository::markSynced failed:" << query.lastError().text();
        return false;
    }
    return true;
}

bool AttachmentRepository::insert(const Attachment& attachment)
{
    QSqlQuery query(m_database->db());
    query.prepare(
        QStringLiteral("INSERT INTO attachments (id, note_id, filename, mime_type, size_bytes, created_at, "
                       "sync_status) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // The values are bound by position, so their order has to follow the column list above.
    query.addBindValue(attachment.id);
    query.addBindValue(attachment.noteId);
    query.addBindValue(attachment.filename);
    query.addBindValue(attachment.mimeType);
    query.addBindValue(attachment.sizeBytes);
    query.addBindValue(DateUtil::toIso(attachment.createdAt));
    query.addBindValue(syncStatusToString(attachment.syncStatus));
    if (!query.exec()) {
        qWarning() << "AttachmentRepository::insert failed:" << query.lastError().text();
        // The database's own message is preferred; QSqlError::text() joins it with the driver's
        // words and serves when the database gave none.
        const QString database = query.lastError().databaseText().trimmed();
        m_lastError = database.isEmpty() ? query.lastError().text().trimmed() : database;
        return false;
    }
    // Directly connected slots run before insert returns, and so before store does. The file is in
    // place by then, because storeWith writes it first.
    emit attachmentsChanged();
    return true;
}

bool AttachmentRepository::deleteById(const QString& id)
{
    // An id that cannot name a file has nothing to remove in the folder, but its row is still
    // deleted. The result of the removal is not looked at, so a file that is already gone does not
    // keep the row alive.
    const QString path = filePath(id);
    if (!path.isEmpty())
        QFile::remove(path);
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("DELETE FROM attachments WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        qWarning() << "AttachmentRepository::deleteById failed:" << query.lastError().text();
        return false;
    }
    emit attachmentsChanged();
    return true;
}

// The list is complete before the first deletion, so no open query runs over rows that are being
// removed. A failure is remembered and the rest are still tried; attachmentsChanged comes once for
// each deleted attachment, not once for the note.
bool AttachmentRepository::deleteByNoteId(const QString& noteId)
{
    bool allDeleted = true;
    const QList<Attachment> attachments = getByNoteId(noteId);
    for (const Attachment& attachment : attachments) {
        if (!deleteById(attachment.id))
            allDeleted = false;
    }
    return allDeleted;
}

QString AttachmentRepository::filePath(const QString& id) const
{
    if (!isFileName(id))
        return {};
    return Platform::attachmentsDir() + u'/' + id;
}

AttachmentRepository::StoreResult AttachmentRepository::store(const Attachment& attachment,
                                                              const QByteArray& bytes)
{
    // The path is ignored because saveFile works out the same one from the id. saveFile would cut
    // an existing file to nothing, so it relies on storeWith having refused an id whose file
    // exists.
    return storeWith(attachment, [&](const QString&) { return saveFile(attachment.id, bytes); });
}

AttachmentRepository::StoreResult AttachmentRepository::storeCopy(const Attachment& attachment,
                                                                  const QString& sourcePath)
{
    return storeWith(attachment, [&](const QString& path) { return copyFile(sourcePath, path); });
}

AttachmentRepository::StoreResult
AttachmentRepository::storeWith(const Attachment& attachment,
                                const std::function<bool(const QString& path)>& writeFile)
{
    // Only a new id is stored: undoing a half-done store removes the file, which must
    // never be the file of another attachment.
    const QString path = filePath(attachment.id);
    // QFileInfo::exists follows links and reports a link to a missing target as absent, so links
    // are asked about separately.
    if (path.isEmpty() || QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        m_lastError = QStringLiteral("An attachment with this id is already stored");
        return StoreResult::FileRefused;
    }
    if (!writeFile(path)) {
        const QString reason = m_lastError;
        QFile::remove(path);
        m_lastError = reason;
        return StoreResult::FileRefused;
    }
    // The database can refuse the row after the file was written well, for instance when noteId
    // names no row in notes while foreign keys are enforced. The file just written is then
    // removed, and no signal has been sent.
    if (!insert(attachment)) {
        const QString reason = m_lastError;
        QFile::remove(filePath(attachment.id));
        m_lastError = reason;
        return StoreResult::RecordRefused;
    }
    return StoreResult::Stored;
}

// A new private file at `path` with the bytes of `sourcePath`, read and written a piece
// at a time, so an attachment of hundreds of megabytes never sits in memory whole.
bool AttachmentRepository::copyFile(const QString& sourcePath, const QString& path)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        m_lastError = source.errorString();
        return false;
    }
    QFile target(path);
    // NewOnly makes the open fail when something already lies at the path, so nothing is
    // overwritten even if it appeared after the check in storeWith.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_lastError = target.errorString();
        return false;
    }
    // One piece is 1 << 20 = 1048576 bytes: a file of 2621440 bytes is copied as two full pieces
    // and one of 524288.
    constexpr qint64 kPiece = 1 << 20;
    while (!source.atEnd()) {
        const QByteArray piece = source.read(kPiece);
        // An empty piece alone does not prove a failed read, so the error state of the source
        // decides.
        if (piece.isEmpty() && source.error() != QFileDevice::NoError) {
            m_lastError = source.errorString();
            return false;
        }
        if (target.write(piece) != piece.size()) {
            m_lastError = target.errorString();
            return false;
        }
    }
    // QFile buffers these writes, so a full disk may show up only when the buffer is emptied.
    // Without this check the copy could be reported as stored with its end missing.
    if (!target.flush()) {
        m_lastError = target.errorString();
        return false;
    }
    target.close();
    if (target.error() != QFileDevice::NoError) {
        m_lastError = target.errorString();
        return false;
    }
    return true;
}

// Opening for writing alone empties an existing file, so a direct call replaces the bytes stored
// under the id. The record, with its sizeBytes, is not touched.
bool AttachmentRepository::saveFile(const QString& id, const QByteArray& bytes)
{
    const QString path = filePath(id);
    if (path.isEmpty()) {
        qWarning() << "AttachmentRepository::saveFile open failed:"
                   << QStringLiteral("No file name specified");
        m_lastError = QStringLiteral("No file name specified");
        return false;
    }
    // Unbuffered, so that the one write reaches the file system and its count is what
    // was stored: a buffered write of a small file would only fail later, unseen, when
    // the buffer is flushed on close (a full disk would lose the attachment silently).
    // Attachments are as private as the notes: a new file is readable by its user only.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qWarning() << "AttachmentRepository::saveFile open failed:" << file.errorString();
        m_lastError = file.errorString();
        return false;
    }
    const qint64 written = file.write(bytes);
    // Taken before close(), which resets the error text of the device.
    const QString writeError = file.errorString();
    file.close();
    // A failed write returns -1 and also ends here; an empty attachment writes 0 of 0 bytes and
    // passes.
    if (written != bytes.size()) {
        qWarning() << "AttachmentRepository::saveFile short write:" << written << "/" << bytes.size();
        m_lastError = writeError;
        return false;
    }
    return true;
}

// An empty result can mean a refused id, a file that could not be opened or a file without bytes.
// The whole file is read into memory.
QByteArray AttachmentRepository::loadFile(const QString& id) const
{
    const QString path = filePath(id);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Expects a query that is prepared and bound but not yet run. A failed run gives an empty list,
// the same as no matches.
QList<Attachment> AttachmentRepository::readAll(QSqlQuery& query) const
{
    QList<Attachment> attachments;
    if (!query.exec())
        return attachments;
    while (query.next())
        attachments.append(fromQuery(query));
    return attachments;
}

// The query has to stand on a row. Values are fetched by column name, so the order in which SELECT
// * returns the columns does not matter.
Attachment AttachmentRepository::fromQuery(const QSqlQuery& query) const
{
    Attachment attachment;
    attachment.id = query.value(QStringLiteral("id")).toString();
    attachment.noteId = query.value(QStringLiteral("note_id")).toString();
    attachment.filename = query.value(QStringLiteral("filename")).toString();
    attachment.mimeType = query.value(QStringLiteral("mime_type")).toString();
    attachment.sizeBytes = query.value(QStringLiteral("size_bytes")).toLongLong();
    attachment.createdAt = DateUtil::fromIso(query.value(QStringLiteral("created_at")).toString());
    attachment.syncStatus = syncStatusFromString(query.value(QStringLiteral("sync_status")).toString());
    return attachment;
}
