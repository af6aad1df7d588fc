#pragma once

#include <QString>
#include <QStringView>

#include <functional>

// Reads the plain text out of a stored note body without the document library,
// which sits above core. Used by Note's text helpers and by search, both of which
// run once per note of a list, so the common case is a single pass over the text.
namespace NoteText {

struct PlainText {
    QString text;          // the text inserts concatenated; the body itself when it is no Delta array
    bool isDelta = false;  // the body is a JSON array
    bool hasEmbed = false; // some op inserts an object (attachment, image, divider, table)
};

// What a caller needs of the text: all of it, or only as much as its answer depends on.
enum class Need {
    All,
    FirstLine, // up to the first line feed
    Preview,   // up to the first line feed and 120 characters of what follows
};

// The whole body is always read (a body that is no valid JSON reads as its own
// text); `need` only decides how much of the text is gathered.
PlainText extract(const QString& body, Need need = Need::All);

// The first line of a plain text, trimmed: a note's title.
QString titleOf(const QString& text);
// The text after the first line on one line, cut to 120 code units plus "...": a
// note's preview.
QString previewOf(const QString& text);

enum class Reading {
    Stopped,    // the reader asked to stop
    Finished,   // every text insert was handed over
    Unreadable, // the body is no Delta this reader can take; use extract() instead
};

// Hands the text inserts of a Delta body to `reader` in order, one piece at a
// time, until it returns false. Faster than extract() when the reader can decide
// early, since nothing is gathered and the rest of the body is not read.
Reading readInserts(const QString& body, const std::function<bool(QStringView)>& reader);

} // namespace NoteText
