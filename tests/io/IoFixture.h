#pragma once

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/UuidGenerator.h"
#include "hub/AppState.h"
#include "io/ImportResult.h"
#include "support/NoteBody.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// One installation for the import and backup tests: its own data folder and an
// initialised hub on it, signed out, with every service address pointing at a local
// port that answers nothing.
class IoStore
{
public:
    // A QVERIFY that fails here only leaves the constructor; the test function itself goes on,
    // with state still null if the hub was not reached.
    IoStore()
    {
        QVERIFY(m_deadEnd.listen(QHostAddress::LocalHost, 0));
        // Aborting at once makes a request fail quickly instead of waiting for a reply until it
        // times out.
        QObject::connect(&m_deadEnd, &QTcpServer::newConnection, &m_deadEnd, [this] {
            while (QTcpSocket* socket = m_deadEnd.nextPendingConnection())
                socket->abort();
        });
        // The port is known only after listen, and the addresses must be set before the hub is
        // created.
        pointServicesAt(m_deadEnd.serverPort());
        QVERIFY(m_data.isValid());
        state = std::make_unique<AppState>();
        QVERIFY(state->initialize());
    }

    QString dataPath() const { return m_data.path(); }

    Notebook addNotebook(const QString& name)
    {
        Notebook notebook;
        notebook.id = UuidGenerator::create();
        notebook.name = name;
        notebook.createdAt = notebook.updatedAt = QDateTime::currentDateTimeUtc();
        state->notebooks()->insert(notebook);
        return notebook;
    }

    Note addNote(const QString& text, const QString& notebookId = QString())
    {
        Note note;
        note.id = UuidGenerator::create();
        note.notebookId = notebookId;
        note.body = textBody(text);
        note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
        state->notes()->insert(note);
        return note;
    }

    // The size recorded is that of the bytes passed in, and the file goes in under the
    // attachment's id, not its filename.
    Attachment addAttachment(const QString& noteId, const QByteArray& bytes, const QString& filename,
                             const QString& mimeType)
    {
        Attachment attachment;
        attachment.id = UuidGenerator::create();
        attachment.noteId = noteId;
        attachment.filename = filename;
        attachment.mimeType = mimeType;
        attachment.sizeBytes = bytes.size();
        attachment.createdAt = QDateTime::currentDateTimeUtc();
        state->attachments()->saveFile(attachment.id, bytes);
        state->attachments()->insert(attachment);
        return attachment;
    }

    // What became of an archive of one note: imported when `error` is empty, otherwise
    // refused with a message that starts with it and nothing stored.
    void verifyOneNoteOrRefused(const ImportResult& result, const QString& error) const
    {
        if (error.isEmpty()) {
            QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
            QCOMPARE(result.imported, 1);
            return;
        }
        QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
        QCOMPARE(result.errors, 1);
        QVERIFY(state->notes()->getAll().isEmpty());
    }

    // The note's text: every string insert, joined.
    static QString textOf(const Note& note)
    {
        QString text;
        for (const QJsonValue& op : QJsonDocument::fromJson(note.body.toUtf8()).array())
            text += op.toObject().value(QStringLiteral("insert")).toString();
        return text;
    }

private:
    QTcpServer m_deadEnd;
    TestDataDir m_data;

public:
    // Declared last so that it is destroyed first: the hub goes while its data folder and the
    // server still exist.
    std::unique_ptr<AppState> state;
};

// One progress report of an import.
struct Report {
    int current;
    int total;
    QString label;
    bool operator==(const Report& other) const
    {
        return current == other.current && total == other.total && label == other.label;
    }
};

// A note's lines with the heading level of each ("1:Plan"), as the list shows them.
inline QStringList linesOf(const Note& note)
{
    // Only an insert that is exactly a newline ends a line, and that operation carries the heading
    // level. "Plan" followed by a newline with header 1 gives "1:Plan"; without a header it gives
    // "Plan". Text after the last newline is left out.
    QStringList lines;
    QString line;
    for (const QJsonValue& value : QJsonDocument::fromJson(note.body.toUtf8()).array()) {
        const QJsonObject op = value.toObject();
        const QString insert = op.value(QLatin1String("insert")).toString();
        if (insert != QLatin1String("\n")) {
            line += insert;
            continue;
        }
        const int level =
            op.value(QLatin1String("attributes")).toObject().value(QLatin1String("header")).toInt();
        lines.append(level > 0 ? QStringLiteral("%1:%2").arg(level).arg(line) : line);
        line.clear();
    }
    return lines;
}

// The stored note of that title; an empty note when there is none.
inline Note noteTitled(AppState* state, const QString& title)
{
    // With several notes of the same title, the first one getAll returns wins.
    for (const Note& note : state->notes()->getAll()) {
        if (note.title() == title)
            return note;
    }
    return Note();
}
