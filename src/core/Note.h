#pragma once

#include "core/SyncStatus.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

// One note as stored in the `notes` table. Times are UTC.
struct Note {
    QString id;
    QString notebookId; // empty = in no notebook
    QString body;       // Delta JSON array text
    QDateTime createdAt;
    QDateTime updatedAt;                // last content change; lists sort by it
    QDateTime modifiedAt;               // last modification of any kind
    std::optional<QDateTime> deletedAt; // set = in the trash
    int version = 1;
    // The version the sync service last confirmed holding; 0 while it never has. Every
    // save makes a note pending again, so only this tells a note the service knows
    // (its removal must reach the service) from one that exists only here.
    int opVersion = 0;
    SyncStatus syncStatus = SyncStatus::Pending;
    bool isSample = false;
    QString ownerId; // empty = own note
    bool isShared = false;
    QString permission; // on a note shared with the user; "edit" allows editing

    // First line of the plain text, trimmed.
    QString title() const;
    // The text after the first line on one line, cut to 120 code units plus "...".
    QString preview() const;
    // No visible text and no embedded object.
    bool isEmpty() const;
    bool canEdit() const;
    bool isDeleted() const { return deletedAt.has_value(); }
    // What every change of the user's to the body writes beside it: a new version (held
    // below the int's end), pending for the sync, and `at` as both the updated and the
    // modified time.
    void stampEdit(const QDateTime& at = QDateTime::currentDateTimeUtc());
    // The service holds this note: it confirmed a version, or the note is synced.
    bool isKnownToServer() const { return opVersion > 0 || syncStatus != SyncStatus::Pending; }

    // The op version stored for a version the service confirmed: above 0 even when the
    // service numbers it 0.
    static int heldByServerVersion(int version) { return version > 0 ? version : 1; }
};

Q_DECLARE_METATYPE(Note)
