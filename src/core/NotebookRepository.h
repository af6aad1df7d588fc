#pragma once

#include "core/Notebook.h"

#include <QList>
#include <QObject>

#include <optional>

class Database;
class QSqlQuery;

// The one place notebooks are read from and written to the `notebooks` table.
class NotebookRepository : public QObject
{
    Q_OBJECT

public:
    NotebookRepository(Database* database, QObject* parent = nullptr);

    // Live notebooks: default ones first, then by name (character-code order).
    QList<Notebook> getAll() const;
    std::optional<Notebook> getById(const QString& id) const;
    // Deleted notebooks, in the order of getAll: their deletion may still have to
    // reach the sync service.
    QList<Notebook> getDeleted() const;
    std::optional<Notebook> getDefault() const;
    int countNotes(const QString& notebookId) const;

    bool insert(const Notebook& notebook);
    bool update(const Notebook& notebook);
    bool softDelete(const QString& id);
    bool restore(const QString& id);
    // Marks every live notebook that is not pending as pending; the number changed.
    int resetSyncStatus();
    // For writers that block this repository's signals during a batch.
    void emitNotebooksChanged();

signals:
    void notebooksChanged();

private:
    QList<Notebook> readAll(QSqlQuery& query) const;
    Notebook fromQuery(const QSqlQuery& query) const;
    bool exec(const QString& sql, const QVariantList& values);

    Database* const m_database;
};
