#pragma once

#include "core/Note.h"
#include "core/SyncStatus.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

// What a list shows of a note, without its body: the title and preview come from
// the body as Note::title() and Note::preview() give them, worked out once per stored
// body, so that a list of thousands of notes holds no bodies at all.
struct NoteSummary {
    QString id;
    QString notebookId; // empty = in no notebook
    QDateTime updatedAt;
    int version = 1;
    SyncStatus syncStatus = SyncStatus::Pending;
    bool isShared = false;
    QString title;   // Note::title()
    QString preview; // Note::preview()

    static NoteSummary of(const Note& note);
};

Q_DECLARE_METATYPE(NoteSummary)
