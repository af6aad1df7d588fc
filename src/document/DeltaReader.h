#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Reads the ops of a stored body straight from its JSON text, for the load of a
// note, without building a JSON document first: a note of thousands of lines would
// otherwise be parsed into JSON values and copied into op values before the first
// line is laid out. Texts share the body's characters unless an escape had to be
// decoded; attributes and embeds are handed on as the JSON text they were stored as.
//
// It takes only plain, well-formed JSON and refuses anything else (text QJsonDocument
// might read differently: control characters or unpaired surrogates in the text,
// deep nesting, numbers a double cannot hold, a byte order mark). A refused body is
// read by QJsonDocument instead, which has the last word on what counts as JSON, so
// both ways always give the same note.
namespace DeltaReader {

struct Op {
    enum Kind { Text, Embed, Other };
    Kind kind = Other;      // Other: retain, delete and ops that insert nothing
    QString text;           // Text: the inserted string
    QStringView embed;      // Embed: the JSON text of the inserted object
    QStringView attributes; // the JSON text of "attributes" when it is an object; empty otherwise
};

// False when the body is not JSON this reader takes; `ops` then holds nothing useful.
// The views point into `body`, which must outlive them.
bool read(const QString& body, std::vector<Op>* ops);

} // namespace DeltaReader
