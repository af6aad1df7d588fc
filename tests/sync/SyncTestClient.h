#pragma once

#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "core/NoteRepository.h"
#include "core/NotebookRepository.h"
#include "core/PreferencesRepository.h"
#include "core/SnapshotRepository.h"
#include "core/UuidGenerator.h"
#include "sync/SyncEngine.h"

#include "OmbrAccount/ApiClient.h"
#include "server/SyncTestServer.h"
#include "support/NoteBody.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// One installation of the program as far as sync goes: its own data folder and
// database, the five stores, a REST channel signed in to the test server, and a
// SyncEngine wired the way the application state wires it.
//
// The attachments folder follows NOTES_DATA_DIR, so a test with two clients calls
// activate() before working with one of them; runs of different clients must not
// overlap.
class SyncTestClient
{
public:
    explicit SyncTestClient(SyncTestServer& server)
    {
        QVERIFY(dir.isValid());
        activate();
        database = new Database(&hub);
        QVERIFY(database->open(dir.filePath(QStringLiteral("notes.db"))));
        QVERIFY(database->runMigrations());
        notes = new NoteRepository(database, &hub);
        notebooks = new NotebookRepository(database, &hub);
        preferences = new PreferencesRepository(database, &hub);
        snapshots = new SnapshotRepository(database, &hub);
        attachments = new AttachmentRepository(database, &hub);
        api = new OmbrAccount::ApiClient(&hub);
        api->setBaseUrl(server.baseUrl());
        api->setAccessToken(server.issueToken());
        api->setTransferTimeout(5000);
        engine = new SyncEngine(api, notes, notebooks, attachments, preferences, &hub);
        engine->setDatabase(database);
        engine->setSnapshotRepository(snapshots);
        completed = std::make_unique<QSignalSpy>(engine, &SyncEngine::syncCompleted);
        failed = std::make_unique<QSignalSpy>(engine, &SyncEngine::syncFailed);
        changed = std::make_unique<QSignalSpy>(engine, &SyncEngine::dataChanged);
        states = std::make_unique<QSignalSpy>(engine, &SyncEngine::stateChanged);
    }

    void activate() { qputenv("NOTES_DATA_DIR", dir.path().toUtf8()); }

    // Starts a run and waits until it has ended, one way or the other.
    bool sync(int timeoutMs = 15000)
    {
        activate();
        const qsizetype before = completed->size() + failed->size();
        engine->syncNow();
        return waitForRunEnd(before, timeoutMs);
    }

    // Starts a run and waits until it and any run it asked for right after have ended.
    bool settle(int timeoutMs = 15000)
    {
        if (!sync(timeoutMs))
            return false;
        while (engine->state() == SyncEngine::Syncing) {
            if (!waitForRunEnd(completed->size() + failed->size(), timeoutMs))
                return false;
        }
        return true;
    }

    // Runs a real event loop, not a loop of short sleeps, so each answer is handled
    // as it arrives and the next request goes out at once.
    bool waitForRunEnd(qsizetype endsBefore, int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (completed->size() + failed->size() <= endsBefore && timer.elapsed() < timeoutMs) {
            QEventLoop loop;
            QObject::connect(engine, &SyncEngine::syncCompleted, &loop, &QEventLoop::quit);
            QObject::connect(engine, &SyncEngine::syncFailed, &loop, &QEventLoop::quit);
            QTimer::singleShot(int(timeoutMs - timer.elapsed()), &loop, &QEventLoop::quit);
            loop.exec();
        }
        return completed->size() + failed->size() > endsBefore;
    }

    void clearSpies()
    {
        completed->clear();
        failed->clear();
        changed->clear();
        states->clear();
    }

    QString lastFailure() const { return failed->isEmpty() ? QString() : failed->last().at(0).toString(); }

    Notebook addNotebook(const QString& name)
    {
        Notebook notebook;
        notebook.id = UuidGenerator::create();
        notebook.name = name;
        notebook.createdAt = notebook.updatedAt = QDateTime::currentDateTimeUtc();
        notebooks->insert(notebook);
        return notebook;
    }

    Note addNote(const QString& text, const QString& notebookId = QString())
    {
        Note note;
        note.id = UuidGenerator::create();
        note.notebookId = notebookId;
        note.body = textBody(text);
        note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
        notes->insert(note);
        return note;
    }

    // A content edit as the windows save it: new body, new times, version + 1, Pending.
    Note editNote(const QString& id, const QString& text)
    {
        Note note = *notes->getById(id);
        note.body = textBody(text);
        note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
        note.version += 1;
        note.syncStatus = SyncStatus::Pending;
        notes->update(note);
        return note;
    }

    Attachment addAttachment(const QString& noteId, const QByteArray& bytes, const QString& filename,
                             const QString& mimeType = QStringLiteral("application/pdf"))
    {
        activate();
        Attachment attachment;
        attachment.id = UuidGenerator::create();
        attachment.noteId = noteId;
        attachment.filename = filename;
        attachment.mimeType = mimeType;
        attachment.sizeBytes = bytes.size();
        attachment.createdAt = QDateTime::currentDateTimeUtc();
        attachments->saveFile(attachment.id, bytes);
        attachments->insert(attachment);
        return attachment;
    }

    QString text(const QString& noteId) const
    {
        const auto note = notes->getById(noteId);
        if (!note)
            return QString();
        const QJsonArray ops = QJsonDocument::fromJson(note->body.toUtf8()).array();
        QString text =
            ops.isEmpty() ? QString() : ops.at(0).toObject().value(QStringLiteral("insert")).toString();
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text;
    }

    QTemporaryDir dir;
    QObject hub;
    Database* database = nullptr;
    NoteRepository* notes = nullptr;
    NotebookRepository* notebooks = nullptr;
    PreferencesRepository* preferences = nullptr;
    SnapshotRepository* snapshots = nullptr;
    AttachmentRepository* attachments = nullptr;
    OmbrAccount::ApiClient* api = nullptr;
    SyncEngine* engine = nullptr;
    std::unique_ptr<QSignalSpy> completed;
    std::unique_ptr<QSignalSpy> failed;
    std::unique_ptr<QSignalSpy> changed;
    std::unique_ptr<QSignalSpy> states;
};
