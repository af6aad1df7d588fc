#pragma once

#include "OmbrAccount/AuthState.h"
#include "OmbrAccount/Records.h"
#include "OmbrFeedback/Config.h"
#include "OmbrUpdate/Config.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class AttachmentRepository;
class Database;
class NoteRepository;
class NoteSharingService;
class NotebookRepository;
class PreferencesRepository;
class SnapshotRepository;
class SyncEngine;
class ThemeManager;
class QWidget;

namespace OmbrAccount {
class Client;
}

// The hub of the running program: owns every service, holds the current notebook and
// note, the sharing flag and the open note windows, and re-emits the stores' and the
// sync engine's changes so that the views listen in one place.
class AppState : public QObject
{
    Q_OBJECT

public:
    // The program has no service of its own built in: the sign-in, account, sync and
    // update services are those the environment names, and none is contacted when it
    // names none.
    static constexpr const char* kDefaultRealmSlug = "ombrel";
    // The program's public OAuth client id: it identifies the program to the sign-in
    // service and is not a secret. AUTH_CLIENT_ID replaces it.
    static constexpr const char* kDefaultAuthClientId = "7c1e4b2a9d8f4e6b8a3c5d7e9f1a2b3c";
    static constexpr const char* kAppId = "app.ombrel.notes";

    // Builds the window of one note. The hub keeps the windows but cannot know their
    // class, which lives above it; the entry installs this before `initialize`.
    using NoteWindowFactory = std::function<QWidget*(AppState* state, const QString& noteId)>;
    // Runs once the stores are open, before `databaseReady`: the first-run welcome notes.
    using WelcomeNotesHook = std::function<void(AppState* state)>;

    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    // Opens the database and creates and wires every service. False only when the
    // database cannot be opened or migrated; every accessor then stays null.
    bool initialize();

    void setNoteWindowFactory(NoteWindowFactory factory) { m_noteWindowFactory = std::move(factory); }
    void setWelcomeNotesHook(WelcomeNotesHook hook) { m_welcomeNotesHook = std::move(hook); }

    NoteRepository* notes() const { return m_notes; }
    NotebookRepository* notebooks() const { return m_notebooks; }
    PreferencesRepository* preferences() const { return m_preferences; }
    SnapshotRepository* snapshots() const { return m_snapshots; }
    AttachmentRepository* attachments() const { return m_attachments; }
    OmbrAccount::Client* ombrAccount() const { return m_account; }
    SyncEngine* syncEngine() const { return m_syncEngine; }
    NoteSharingService* noteSharingService() const { return m_noteSharing; }
    NoteSharingService* notebookSharingService() const { return m_notebookSharing; }
    ThemeManager* themeManager() const { return m_themeManager; }

    QString currentNotebookId() const { return m_currentNotebookId; }
    QString currentNoteId() const { return m_currentNoteId; }
    bool canShare() const { return m_canShare; }

    void setCurrentNotebookId(const QString& id);
    void setCurrentNoteId(const QString& id);

    void openNoteInWindow(const QString& noteId);
    QWidget* openNewNoteWindow();
    bool isNoteOpenInWindow(const QString& noteId) const;
    void focusNoteWindow(const QString& noteId);
    void closeAllNoteWindows();
    QStringList openNoteWindowIds() const;

    // A note window reports its close here, so that its id leaves the registry at once.
    void noteWindowClosed(const QString& noteId);

    void emitNoteUpdatedFrom(const QString& noteId, QObject* source);

    // Asks every view of the note to store its unsaved edits now, before something
    // other than the views rewrites the note (a restored version, a ticked to-do), so
    // that no typing is overwritten. Views answer inside the call, through
    // `pendingEditsFlushRequested`; one that cannot store its edits calls
    // `reportPendingEditsNotSaved`. True when no view reported a failure.
    bool flushPendingEdits(const QString& noteId);
    void reportPendingEditsNotSaved();

    // Keeps `body` as a version of the note, stamped with the note's current version
    // number. False when there is no store or no such note, or the write fails.
    bool saveNoteVersion(const QString& noteId, const QString& body);
    void refreshCanShare();

    // The account client's configuration as the environment gives it.
    static OmbrAccount::ClientConfig clientConfigFromEnvironment();
    static QString syncApiUrlFromEnvironment();
    // The update feed (UPDATE_FEED_URL) and the feedback service (FEEDBACK_URL) as the
    // environment gives them, for the program's running version.
    static OmbrUpdate::Config updateConfigFromEnvironment();
    static OmbrFeedback::Config feedbackConfigFromEnvironment();
    // Whether the environment names a sign-in service; without one nobody signs in and
    // nothing is synced.
    static bool hasAccountService();

signals:
    void databaseReady();
    void currentNotebookChanged(const QString& notebookId);
    void currentNoteChanged(const QString& noteId);
    void notesChanged();
    void notebooksChanged();
    void canShareChanged(bool canShare);
    void noteUpdatedExternally(const QString& noteId, QObject* source);
    void noteDeletedExternally(const QString& noteId);
    // See flushPendingEdits: a view showing this note with unsaved edits stores them
    // before returning, and calls reportPendingEditsNotSaved when that fails.
    void pendingEditsFlushRequested(const QString& noteId);

private:
    void onAuthStateChanged(OmbrAccount::AuthState state);
    void onNotesChangedForSync();
    void onPreferenceChanged(const QString& key);
    bool autoSyncEnabled() const;
    int autoSyncIntervalMs() const;
    // Starts, stops or re-times the automatic sync of a signed-in user to what the
    // preferences say.
    void applyAutoSyncPreferences();
    void setCanShare(bool canShare);

    Database* m_database = nullptr;
    NoteRepository* m_notes = nullptr;
    NotebookRepository* m_notebooks = nullptr;
    PreferencesRepository* m_preferences = nullptr;
    SnapshotRepository* m_snapshots = nullptr;
    AttachmentRepository* m_attachments = nullptr;
    OmbrAccount::Client* m_account = nullptr;
    SyncEngine* m_syncEngine = nullptr;
    NoteSharingService* m_noteSharing = nullptr;
    NoteSharingService* m_notebookSharing = nullptr;
    ThemeManager* m_themeManager = nullptr;
    QString m_currentNotebookId;
    QString m_currentNoteId;
    bool m_canShare = false;
    QHash<QString, QPointer<QWidget>> m_noteWindows;
    NoteWindowFactory m_noteWindowFactory;
    WelcomeNotesHook m_welcomeNotesHook;
    // Counts sign-in changes, so that a group answer meant for an earlier session is
    // not applied to the current one.
    int m_authGeneration = 0;
    // Failures reported by views while flushPendingEdits runs.
    int m_unsavedFlushReports = 0;
};
