/*
 * Reads and writes rows of the notebooks table and announces successful single-notebook writes.
 * Each call builds its own QSqlQuery on the shared Database connection, so no state passes between
 * calls except what the table holds. Reads run through fromQuery, which turns the current row into
 * a Notebook, while writes bind the fields by position and emit notebooksChanged only after SQLite
 * has accepted the statement. Deleting only stamps deleted_at, so a row stays reachable by id and
 * can be restored. The bulk reset of the sync state is the one write that emits nothing.
 */
#include "core/NotebookRepository.h"

#include "core/Database.h"
#include "core/DateUtil.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

namespace {

// Empty optional texts are stored as NULL.
QVariant nullIfEmpty(const QString& text)
{
    // The null QVariant carries the QString type, and Qt's SQL driver binds it as NULL rather than
    // as an empty text.
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// The counterpart of readDeleted: an unset time becomes NULL, which is what the deleted_at IS NULL
// filters test for live notebooks.
QVariant deletedValue(const std::optional<QDateTime>& deletedAt)
{
    return deletedAt ? QVariant(DateUtil::toIso(*deletedAt)) : QVariant(QMetaType(QMetaType::QString));
}

// An empty text counts as not deleted, just like NULL, so it never reaches the date parser.
std::optional<QDateTime> readDeleted(const QVariant& value)
{
    const QString text = value.toString();
    if (value.isNull() || text.isEmpty())
        return std::nullopt;
    return DateUtil::fromIso(text);
}

} // namespace

NotebookRepository::NotebookRepository(Database* database, QObject* parent)
    : QObject(parent), m_database(database)
{
}

// An empty list can mean either no live notebooks or a failed query.
QList<Notebook> NotebookRepository::getAll() const
{
    QSqlQuery query(m_database->db());
    // Rows are visited once, front to back, so Qt need not keep earlier ones for stepping back.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT * FROM notebooks WHERE deleted_at IS NULL ORDER BY is_default DESC, name ASC"));
    return readAll(query);
}

// Deleted notebooks are found too, since the query does not look at deleted_at; callers that want
// live ones check isDeleted(). A failed query gives nullopt, the same as an unknown id.
std::optional<Notebook> NotebookRepository::getById(const QString& id) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM notebooks WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return fromQuery(query);
}

QList<Notebook> NotebookRepository::getDeleted() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT * FROM notebooks WHERE deleted_at IS NOT NULL ORDER BY is_default DESC, name ASC"));
    return readAll(query);
}

// With several live rows flagged as default, LIMIT 1 without an ORDER BY leaves it to SQLite which
// one comes back. Nothing here makes a default when there is none.
std::optional<Notebook> NotebookRepository::getDefault() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT * FROM notebooks WHERE is_default = 1 AND deleted_at IS NULL LIMIT 1"));
    if (!query.exec() || !query.next())
        return std::nullopt;
    return fromQuery(query);
}

// Counts live notes only, so a notebook whose three notes include one deleted gives 2. A failed
// query also gives 0.
int NotebookRepository::countNotes(const QString& notebookId) const
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM notes WHERE notebook_id=? AND deleted_at IS NULL"));
    query.addBindValue(notebookId);
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool NotebookRepository::insert(const Notebook& notebook)
{
    QSqlQuery query(m_database->db());
    query.prepare(
        QStringLiteral("INSERT INTO notebooks (id, name, is_default, is_shared, owner_id, created_at, "
                       "updated_at, deleted_at, version, sync_status) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Values fill the placeholders in order, so these calls must follow the column list above
    // exactly; a new column needs its place in both.
    query.addBindValue(notebook.id);
    query.addBindValue(notebook.name);
    query.addBindValue(notebook.isDefault ? 1 : 0);
    query.addBindValue(notebook.isShared ? 1 : 0);
    query.addBindValue(nullIfEmpty(notebook.ownerId));
    query.addBindValue(DateUtil::toIso(notebook.createdAt));
    query.addBindValue(DateUtil::toIso(notebook.updatedAt));
    query.addBindValue(deletedValue(notebook.deletedAt));
    query.addBindValue(notebook.version);
    query.addBindValue(syncStatusToString(notebook.syncStatus));
    if (!query.exec()) {
        qWarning() << "NotebookRepository::insert failed:" << query.lastError().text();
        return false;
    }
    emit notebooksChanged();
    return true;
}

// Overwrites every column except id and created_at, so the caller passes a complete Notebook,
// usually one read before and then changed. True means the statement ran, even when no row has
// this id.
bool NotebookRepository::update(const Notebook& notebook)
{
    QSqlQuery query(m_database->db());
    query.prepare(
        QStringLiteral("UPDATE notebooks SET name=?, is_default=?, is_shared=?, owner_id=?, updated_at=?, "
                       "deleted_at=?, version=?, sync_status=? WHERE id=?"));
    query.addBindValue(notebook.name);
    query.addBindValue(notebook.isDefault ? 1 : 0);
    query.addBindValue(notebook.isShared ? 1 : 0);
    query.addBindValue(nullIfEmpty(notebook.ownerId));
    query.addBindValue(DateUtil::toIso(notebook.updatedAt));
    query.addBindValue(deletedValue(notebook.deletedAt));
    query.addBindValue(notebook.version);
    query.addBindValue(syncStatusToString(notebook.syncStatus));
    // The id comes last because its placeholder stands in the WHERE clause, after all the SET
    // values.
    query.addBindValue(notebook.id);
    if (!query.exec()) {
        qWarning() << "NotebookRepository::update failed:" << query.lastError().text();
        return false;
    }
    emit notebooksChanged();
    return true;
}

// Keeps the row and marks it pending along with the deletion time, so that the deletion is still
// there to be synced. Deleting an already deleted notebook replaces the time with the current one.
bool NotebookRepository::softDelete(const QString& id)
{
    if (!exec(QStringLiteral("UPDATE notebooks SET deleted_at=?, sync_status='pending' WHERE id=?"),
              {DateUtil::toIso(QDateTime::currentDateTimeUtc()), id}))
        return false;
    emit notebooksChanged();
    return true;
}

// Clearing deleted_at brings the notebook back into getAll, and pending marks the change as not
// yet synced. Its notes are not touched here.
bool NotebookRepository::restore(const QString& id)
{
    if (!exec(QStringLiteral("UPDATE notebooks SET deleted_at=NULL, sync_status='pending' WHERE id=?"), {id}))
        return false;
    emit notebooksChanged();
    return true;
}

int NotebookRepository::resetSyncStatus()
{
    QSqlQuery query(m_database->db());
    // Rows already pending are left out so that the result counts real changes: with five live
    // notebooks of which two are pending, it returns 3. A failure returns 0.
    if (!query.exec(QStringLiteral("UPDATE notebooks SET sync_status='pending' "
                                   "WHERE deleted_at IS NULL AND sync_status != 'pending'")))
        return 0;
    return query.numRowsAffected();
}

// Qt drops signals emitted while they are blocked, so this has to be called after the block is
// lifted.
void NotebookRepository::emitNotebooksChanged()
{
    emit notebooksChanged();
}

// Expects a query that is prepared and bound but not yet run; running it here lets both list
// methods share the failure handling.
QList<Notebook> NotebookRepository::readAll(QSqlQuery& query) const
{
    QList<Notebook> notebooks;
    if (!query.exec())
        return notebooks;
    while (query.next())
        notebooks.append(fromQuery(query));
    return notebooks;
}

// The query must stand on a row. Columns are looked up by name, so the order SELECT * delivers
// them in does not matter, but renaming a column breaks the lookup.
Notebook NotebookRepository::fromQuery(const QSqlQuery& query) const
{
    Notebook notebook;
    notebook.id = query.value(QStringLiteral("id")).toString();
    notebook.name = query.value(QStringLiteral("name")).toString();
    notebook.isDefault = query.value(QStringLiteral("is_default")).toLongLong() != 0;
    notebook.isShared = query.value(QStringLiteral("is_shared")).toLongLong() != 0;
    notebook.ownerId = query.value(QStringLiteral("owner_id")).toString();
    notebook.createdAt = DateUtil::fromIso(query.value(QStringLiteral("created_at")).toString());
    notebook.updatedAt = DateUtil::fromIso(query.value(QStringLiteral("updated_at")).toString());
    notebook.deletedAt = readDeleted(query.value(QStringLiteral("deleted_at")));
    notebook.version = query.value(QStringLiteral("version")).toInt();
    notebook.syncStatus = syncStatusFromString(query.value(QStringLiteral("sync_status")).toString());
    return notebook;
}

// Runs a statement with its values bound in list order. It neither logs nor emits, so callers send
// the signal themselves once it returns true.
bool NotebookRepository::exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_database->db());
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}
