#pragma once

#include "core/Attachment.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class Database;
class QSqlQuery;

// Attachment records in the `attachments` table and their bytes, one file per
// attachment in the attachments folder, named by the attachment id.
class AttachmentRepository : public QObject
{
    Q_OBJECT

public:
    AttachmentRepository(Database* database, QObject* parent = nullptr);

    std::optional<Attachment> getById(const QString& id) const;
    // Oldest first.
    QList<Attachment> getByNoteId(const QString& noteId) const;
    QList<Attachment> getAll() const;
    QList<Attachment> getPending() const;

    bool markSynced(const QString& id);
    bool insert(const Attachment& attachment);
    enum class StoreResult { Stored, FileRefused, RecordRefused };
    // Stores a new attachment whole: its bytes first, then the record that names them.
    // A half-done store is undone (a partly written file, or a file whose record the
    // database refused, is removed again), so the folder keeps no file that no record
    // names and no record names a file that is missing. `lastError` says why.
    StoreResult store(const Attachment& attachment, const QByteArray& bytes);
    // The same for bytes that lie in the file at `sourcePath`, copied without being
    // held in memory whole.
    StoreResult storeCopy(const Attachment& attachment, const QString& sourcePath);
    // Removes the file, then the record.
    bool deleteById(const QString& id);
    bool deleteByNoteId(const QString& noteId);

    // The one way to the file of an attachment: "" for an id that cannot be a file
    // name in the attachments folder (empty, "." or "..", or holding "/" or "\").
    QString filePath(const QString& id) const;
    bool saveFile(const QString& id, const QByteArray& bytes);
    QByteArray loadFile(const QString& id) const;
    // Why the last refused insert or saveFile failed, in the database's or the file
    // system's own words.
    QString lastError() const { return m_lastError; }

signals:
    void attachmentsChanged();

private:
    StoreResult storeWith(const Attachment& attachment,
                          const std::function<bool(const QString& path)>& writeFile);
    bool copyFile(const QString& sourcePath, const QString& path);
    QList<Attachment> readAll(QSqlQuery& query) const;
    Attachment fromQuery(const QSqlQuery& query) const;

    Database* const m_database;
    QString m_lastError;
};
