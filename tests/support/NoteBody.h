#pragma once

// Note bodies for tests, in the forms the program stores them. Every test builds its
// bodies here, so that a body means the same in every test.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace NoteBodyDetail {

inline QString compact(const QJsonArray& ops)
{
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// Line attributes are written as the members of a JSON object ("list":"bullet"); a
// fragment that does not read as one is a mistake in the test itself.
inline QJsonObject lineAttributes(const QString& members)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("{" + members.toUtf8() + "}", &error);
    if (!document.isObject())
        qFatal("line attributes {%s} of a test body do not read as JSON: %s", qPrintable(members),
               qPrintable(error.errorString()));
    return document.object();
}

} // namespace NoteBodyDetail

// A body of the given text inserts, one op each, with nothing added: the shape of a
// body written by any other program.
inline QString insertsBody(const QStringList& inserts)
{
    QJsonArray ops;
    for (const QString& text : inserts)
        ops.append(QJsonObject{{QStringLiteral("insert"), text}});
    return NoteBodyDetail::compact(ops);
}

// One insert holding the text and its closing line feed, the way a note written in one
// piece (a sync answer, a note made outside the editor) is stored.
inline QString textBody(const QString& text)
{
    return insertsBody({text + QLatin1Char('\n')});
}

// The document writer's own form: each line's text as one insert (none for an empty
// line), then its line feed as an op of its own carrying that line's attributes, given
// as JSON members such as "list":"bullet" (a line without any may be left out).
inline QString deltaBody(const QStringList& lines, const QStringList& lineAttributes = {})
{
    QJsonArray ops;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            ops.append(QJsonObject{{QStringLiteral("insert"), lines[i]}});
        QJsonObject newline{{QStringLiteral("insert"), QStringLiteral("\n")}};
        if (i < lineAttributes.size() && !lineAttributes[i].isEmpty())
            newline.insert(QStringLiteral("attributes"), NoteBodyDetail::lineAttributes(lineAttributes[i]));
        ops.append(newline);
    }
    return NoteBodyDetail::compact(ops);
}

// JSON written with ' for " (and ` for an escaped quote, as the text of a table embed
// needs), so that bodies and their pieces stay readable in C++ source.
inline QString json(const char* text)
{
    QString written = QString::fromUtf8(text);
    written.replace(QLatin1Char('\''), QLatin1Char('"'));
    written.replace(QLatin1Char('`'), QLatin1String("\\\""));
    return written;
}

// Ops written out by hand, separated by commas, as one body, for bodies whose exact
// bytes are the point of the test.
inline QString opsBody(const QString& ops)
{
    return QLatin1Char('[') + ops + QLatin1Char(']');
}
