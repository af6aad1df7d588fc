#pragma once

#include "document/Task.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Finds the to-do items of one note body: checklist lines, lines typed as Markdown
// check boxes and lines starting with "TODO:". Unreadable bodies simply have no
// to-dos; nothing here reports a failure.
namespace TaskExtractor {

// The tasks of the body's lines, in line order. Only lines ended by a newline count.
QList<Task> extract(const QString& noteId, const QString& body, const QDateTime& noteUpdatedAt);

} // namespace TaskExtractor

// Ticks or unticks the checklist item whose line ends at the newline numbered
// lineIndex (counted over the body's string inserts, embeds not counted), and returns
// the whole body as compact JSON. Returns an empty text, meaning "write nothing back",
// when the body is not a JSON array, has too few lines, or keeps that newline inside a
// longer insert: only a line whose newline is an op of its own can be changed without
// touching its text.
QString flipCheckboxInDelta(const QString& body, int lineIndex, bool checked);
