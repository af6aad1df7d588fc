#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// A kept copy of a note's body: at most one per note and version.
struct NoteSnapshot {
    QString id;
    QString noteId;
    int version = 0; // the note's version when the snapshot was taken
    QString body;    // Delta JSON
    QDateTime createdAt;
};

Q_DECLARE_METATYPE(NoteSnapshot)
