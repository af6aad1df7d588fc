#pragma once

// What the tests of the secondary windows share: a hub on a data folder of its own,
// notes written into its real database, refusals planted in that database, and a
// stand-in for a window that holds unsaved edits of a note.

#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"
#include "editor/NoteEditor.h"
#include "hub/AppState.h"
#include "support/ModalAnswer.h"
#include "support/NoteBody.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTcpServer>
#include <QTextCursor>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

// Points every service address and the network proxy at a closed local port, so that
// the hub's account client never reaches beyond this machine. Once per test program.
inline void keepServicesLocal()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return;
    const quint16 closed = probe.serverPort();
    probe.close();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), closed));
    pointServicesAt(closed);
}

// A body in the document writer's own form (NoteBody.h's deltaBody) whose lines carry
// at most a list kind: "checked" or "unchecked" make a checklist line, "" a plain one.
inline QString linesBody(const QList<QPair<QString, QString>>& lines)
{
    QStringList texts;
    QStringList attributes;
    for (const auto& line : lines) {
        texts << line.first;
        attributes << (line.second.isEmpty() ? QString()
                                             : QStringLiteral("\"list\":\"%1\"").arg(line.second));
    }
    return deltaBody(texts, attributes);
}

// The note as a test writes it; the defaults make an own, live, pending note.
struct NoteSpec {
    QString body = {};
    QString notebookId = {};
    QString ownerId = {};
    QString permission = {};
    bool isShared = false;
    bool trashed = false;
    QDateTime updatedAt = QDateTime::currentDateTimeUtc();
};

class HubFixture
{
public:
    bool open()
    {
        data = std::make_unique<TestDataDir>();
        hub = std::make_unique<AppState>();
        return data->isValid() && hub->initialize();
    }

    void close()
    {
        hub.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (QSqlDatabase::contains(kSideConnection))
            QSqlDatabase::removeDatabase(kSideConnection);
        data.reset();
    }

    NoteRepository* notes() const { return hub->notes(); }

    QString addNote(const NoteSpec& wanted)
    {
        Note note;
        note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        note.body = wanted.body;
        note.notebookId = wanted.notebookId;
        note.ownerId = wanted.ownerId;
        note.permission = wanted.permission;
        note.isShared = wanted.isShared;
        note.createdAt = wanted.updatedAt;
        note.updatedAt = wanted.updatedAt;
        note.modifiedAt = wanted.updatedAt;
        if (wanted.trashed)
            note.deletedAt = QDateTime::currentDateTimeUtc();
        return hub->notes()->insert(note) ? note.id : QString();
    }

    QString addNote(const QString& body) { return addNote(NoteSpec{body}); }

    Note stored(const QString& id) const
    {
        const std::optional<Note> note = hub->notes()->getById(id);
        return note ? *note : Note();
    }

    // Runs a statement on a second connection to the hub's database file: set-up the
    // program never does itself, such as a trigger that makes the store refuse a write.
    bool exec(const QString& sql)
    {
        QSqlDatabase side = QSqlDatabase::contains(kSideConnection)
                                ? QSqlDatabase::database(kSideConnection)
                                : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kSideConnection);
        side.setDatabaseName(Platform::databasePath());
        if (!side.isOpen() && !side.open())
            return false;
        QSqlQuery query(side);
        if (!query.exec(sql)) {
            qWarning() << "fixture statement failed:" << sql << query.lastError().text();
            return false;
        }
        return true;
    }

    // The first value a query gives on the second connection.
    QVariant scalar(const QString& sql)
    {
        if (!exec(QStringLiteral("SELECT 1")))
            return QVariant();
        QSqlQuery query(QSqlDatabase::database(kSideConnection));
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }

    // The store refuses every `what` ("DELETE", "UPDATE" or "INSERT") on that table's
    // rows for the note (`column` names the note id column).
    bool refuse(const QString& what, const QString& table, const QString& column, const QString& noteId)
    {
        const QString row = what == QLatin1String("INSERT") ? QStringLiteral("new") : QStringLiteral("old");
        return exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %1 ON %2 WHEN %3.%4 = '%5' "
                                   "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                        .arg(what, table, row, column, noteId));
    }

    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<AppState> hub;

private:
    static constexpr const char* kSideConnection = "screen-fixture-side";
};

// Stands in for a window showing a note: an editor with the note loaded that answers
// the hub's request to store unsaved edits by the windows' save rule, and reloads the
// note when another view reports a write, unsaved edits included.
class EditingView : public QObject
{
public:
    EditingView(AppState* hub, const QString& noteId) : m_hub(hub), m_noteId(noteId)
    {
        editor.setAttachmentRepository(hub->attachments());
        editor.loadNote(noteId, hub->notes()->getById(noteId)->body, true);
        // This view stores only when asked: its edits stay unsaved until the flush,
        // however long a test takes.
        connect(&editor, &NoteEditor::noteModified, this, [this] { editor.markSaveFailed(); });
        connect(hub, &AppState::pendingEditsFlushRequested, this, [this](const QString& id) {
            if (id == m_noteId && !save())
                m_hub->reportPendingEditsNotSaved();
        });
        connect(hub, &AppState::noteUpdatedExternally, this, [this](const QString& id, QObject* source) {
            if (id == m_noteId && source != this)
                editor.loadNote(m_noteId, m_hub->notes()->getById(m_noteId)->body, false);
        });
    }

    // Types at the start of the first line, or on a line of its own above it.
    void type(const QString& text, bool ownLine = false)
    {
        QTextCursor cursor(editor.document());
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(ownLine ? text + QLatin1Char('\n') : text);
    }

    bool save()
    {
        if (!editor.isModified())
            return true;
        std::optional<Note> note = m_hub->notes()->getById(m_noteId);
        if (!note)
            return false;
        note->body = editor.saveToDelta();
        note->updatedAt = QDateTime::currentDateTimeUtc();
        note->modifiedAt = note->updatedAt;
        note->version += 1;
        note->syncStatus = SyncStatus::Pending;
        if (!m_hub->notes()->update(*note))
            return false;
        // Stored: the editor shows what the store holds.
        editor.loadNote(m_noteId, note->body, true);
        return true;
    }

    NoteEditor editor;

private:
    AppState* const m_hub;
    const QString m_noteId;
};

// The plain text of a body: what its string inserts say.
inline QString plainText(const QString& body)
{
    QString text;
    for (const QJsonValue& op : QJsonDocument::fromJson(body.toUtf8()).array()) {
        const QJsonValue insert = op.toObject().value(QLatin1String("insert"));
        if (insert.isString())
            text += insert.toString();
    }
    return text;
}

// What a message box said.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the message boxes that come up next, in order, one button each, and records
// what each said, for as long as it lives (the caller keeps it for the duration of the
// code under test) or until every button was pressed.
class [[nodiscard]] BoxAnswerer
{
public:
    BoxAnswerer(QList<BoxSeen>* seen, QList<QMessageBox::StandardButton> presses)
        : m_seen(seen), m_presses(std::move(presses))
    {
        answerNextBox();
    }
    ~BoxAnswerer() { delete m_answerer.data(); }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

private:
    void answerNextBox()
    {
        if (m_presses.isEmpty())
            return;
        // No time limit: the answerer waits as long as its owner keeps it.
        m_answerer = answerNextModalOf<QMessageBox>(
            [this](QMessageBox* box) {
                m_seen->append({box->windowTitle(), box->text(), box->icon()});
                if (QAbstractButton* button = box->button(m_presses.takeFirst()))
                    button->click();
                else
                    box->reject();
                answerNextBox();
            },
            std::numeric_limits<int>::max());
    }

    QList<BoxSeen>* const m_seen;
    QList<QMessageBox::StandardButton> m_presses;
    QPointer<QTimer> m_answerer;
};
