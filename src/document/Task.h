#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// Which kind of line a to-do item came from. Only checklist items can be ticked off
// from the to-do screen: the other two kinds live in the note's text itself, and
// rewriting that text from outside the editor would be guesswork.
enum TaskSource : int {
    ChecklistItem = 0,    // a line whose "list" attribute is "checked" or "unchecked"
    MarkdownCheckbox = 1, // a line typed as "- [ ] text" or "- [x] text"
    TodoPrefix = 2,       // a line typed as "TODO: text"
};

// One to-do item found in a note body. Tasks are never stored: they are extracted
// afresh each time the to-do screen loads, so this is a plain value.
struct Task {
    QString id; // stable while the same text stands on the same line of the same note
    QString noteId;
    QString text; // trimmed, never empty in an extracted task
    bool isCompleted = false;
    int source = ChecklistItem; // a TaskSource
    int lineIndex = 0;          // newlines of the body's text before this line's own newline
    int charOffset = 0;         // text characters, newlines and embeds before the line's start
    std::optional<QDate> dueDate;
    QString dueDatePhrase;
    QDateTime extractedAt;   // UTC
    QDateTime noteUpdatedAt; // the note's updated time, for sorting by note
};
