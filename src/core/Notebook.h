#pragma once

#include "core/SyncStatus.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

// One notebook as stored in the `notebooks` table. Times are UTC.
struct Notebook {
    QString id;
    QString name;
    bool isDefault = false;
    bool isShared = false;
    QString ownerId; // empty = own notebook
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> deletedAt; // set = deleted
    int version = 1;
    SyncStatus syncStatus = SyncStatus::Pending;

    bool isDeleted() const { return deletedAt.has_value(); }
};

Q_DECLARE_METATYPE(Notebook)
