#include "hub/AppState.h"

#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/ApiClient.h"
#include "OmbrAccount/Client.h"
#include "OmbrAccount/Transport.h"
#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/NotebookRepository.h"
#include "core/Platform.h"
#include "core/Preferences.h"
#include "core/PreferencesRepository.h"
#include "core/SnapshotRepository.h"
#include "core/UuidGenerator.h"
#include "document/ThemeManager.h"
#include "sync/NoteSharingService.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace {

// An unset or empty variable gives the default; anything else is used as it is.
QString environmentOr(const char* name, const char* fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? QString::fromUtf8(fallback) : QString::fromUtf8(value);
}

// A service address: empty when the environment names none.
QString environmentAddress(const char* name)
{
    return QString::fromUtf8(qgetenv(name));
}

// An address for the log; an unset one becomes a visible marker instead of a gap in the line.
QString forLog(const QString& url)
{
    if (url.isEmpty())
        return QStringLiteral("(none)");
    return OmbrAccount::displayUrl(QUrl(url, QUrl::TolerantMode));
}

} // namespace

AppState::AppState(QObject* parent) : QObject(parent) {}

AppState::~AppState()
{
    // The windows' close handling saves through the repositories, so it runs first.
    closeAllNoteWindows();
}

// The environment is read afresh on each call. Addresses stay empty when unset, while the realm
// and client id fall back to the built-in defaults.
OmbrAccount::ClientConfig AppState::clientConfigFromEnvironment()
{
    OmbrAccount::ClientConfig config;
    config.authBaseUrl = environmentAddress("AUTH_BASE_URL");
    config.realmSlug = environmentOr("AUTH_REALM_SLUG", kDefaultRealmSlug);
    config.accountApiUrl = environmentAddress("ACCOUNT_API_URL");
    config.clientId = environmentOr("AUTH_CLIENT_ID", kDefaultAuthClientId);
    config.appId = QString::fromLatin1(kAppId);
    config.appName = QStringLiteral("Ombrel Notes");
    config.appVersion = QCoreApplication::applicationVersion();
    config.accountPortalUrl = environmentAddress("ACCOUNT_PORTAL_URL");
    return config;
}

QString AppState::syncApiUrlFromEnvironment()
{
    return environmentAddress("SYNC_API_URL");
}

OmbrUpdate::Config AppState::updateConfigFromEnvironment()
{
    OmbrUpdate::Config config;
    config.appId = QStringLiteral("notes");
    config.channel = QStringLiteral("stable");
    config.feedUrl = QUrl(environmentAddress("UPDATE_FEED_URL"), QUrl::TolerantMode);
    config.currentVersion = QCoreApplication::applicationVersion();
    return config;
}

OmbrFeedback::Config AppState::feedbackConfigFromEnvironment()
{
    OmbrFeedback::Config config;
    config.appId = QStringLiteral("notes");
    config.endpoint = QUrl(environmentAddress("FEEDBACK_URL"), QUrl::TolerantMode);
    return config;
}

bool AppState::hasAccountService()
{
    return !environmentAddress("AUTH_BASE_URL").isEmpty();
}

bool AppState::initialize()
{
    m_database = new Database(this);
    const QString path = Platform::databasePath();
    qInfo().noquote() << "Opening database at:" << path;
    if (!m_database->open(path) || !m_database->runMigrations())
        return false;

    m_notes = new NoteRepository(m_database, this);
    m_notebooks = new NotebookRepository(m_database, this);
    m_preferences = new PreferencesRepository(m_database, this);
    m_snapshots = new SnapshotRepository(m_database, this);
    m_attachments = new AttachmentRepository(m_database, this);

    connect(m_notes, &NoteRepository::notesChanged, this, &AppState::notesChanged);
    connect(m_notebooks, &NotebookRepository::notebooksChanged, this, &AppState::notebooksChanged);
    connect(m_notes, &NoteRepository::noteDeleted, this, &AppState::noteDeletedExternally);
    connect(m_notes, &NoteRepository::notePurged, this,
            [this](const QString& id) { m_attachments->deleteByNoteId(id); });

    m_themeManager = new ThemeManager(m_preferences, this);
    m_themeManager->applyTheme(
        m_preferences->get(QLatin1String(Prefs::Theme), QLatin1String(Prefs::ThemeDefault)));

    const OmbrAccount::ClientConfig config = clientConfigFromEnvironment();
    const QString syncApiUrl = syncApiUrlFromEnvironment();
    // Addresses may carry credentials or tokens in their user-info or query: only
    // scheme, host, port and path go to the log.
    qInfo().noquote() << "Auth:" << forLog(config.authBaseUrl) << "Account:" << forLog(config.accountApiUrl)
                      << "Sync:" << forLog(syncApiUrl);

    m_account = new OmbrAccount::Client(config, this);
    m_account->api()->setBaseUrl(QUrl(syncApiUrl, QUrl::TolerantMode));

    m_syncEngine = new SyncEngine(m_account->api(), m_notes, m_notebooks, m_attachments, m_preferences, this);
    m_syncEngine->setDatabase(m_database);
    m_syncEngine->setSnapshotRepository(m_snapshots);

    m_noteSharing = new NoteSharingService(m_account->api(), NoteSharingService::Note, this);
    m_notebookSharing = new NoteSharingService(m_account->api(), NoteSharingService::Notebook, this);

    connect(m_account, &OmbrAccount::Client::authStateChanged, this, &AppState::onAuthStateChanged);
    connect(m_notes, &NoteRepository::notesChanged, this, &AppState::onNotesChangedForSync);
    connect(m_preferences, &PreferencesRepository::changed, this, &AppState::onPreferenceChanged);
    connect(m_syncEngine, &SyncEngine::dataChanged, this, &AppState::notesChanged);
    connect(m_syncEngine, &SyncEngine::dataChanged, this, &AppState::notebooksChanged);

    m_account->initialize();

    if (const auto notebookId = m_preferences->get(QLatin1String(Prefs::LastNotebookId)))
        m_currentNotebookId = *notebookId;
    if (const auto noteId = m_preferences->get(QLatin1String(Prefs::LastNoteId)))
        m_currentNoteId = *noteId;

    if (m_welcomeNotesHook)
        m_welcomeNotesHook(this);

    emit databaseReady();
    return true;
}

void AppState::onAuthStateChanged(OmbrAccount::AuthState state)
{
    // Raised before anything else, so that the refreshCanShare() call below captures the new
    // number and answers still on their way for the old state are dropped.
    ++m_authGeneration;
    if (state == OmbrAccount::AuthState::SignedIn) {
        if (autoSyncEnabled())
            m_syncEngine->startAutoSync(autoSyncIntervalMs());
        refreshCanShare();
        return;
    }
    // Every state other than SignedIn lands here, so sync and sharing are both off unless the user
    // is fully signed in.
    m_syncEngine->endSession();
    setCanShare(false);
}

// Local note changes matter to sync only while someone is signed in. With automatic sync off, the
// change is marked as pending and no sync is scheduled.
void AppState::onNotesChangedForSync()
{
    if (!m_account || !m_account->isAuthenticated())
        return;
    if (autoSyncEnabled())
        m_syncEngine->scheduleMutationSync();
    else
        m_syncEngine->markPending();
}

void AppState::onPreferenceChanged(const QString& key)
{
    if (key == QLatin1String(Prefs::AutoSync) || key == QLatin1String(Prefs::SyncIntervalMin))
        applyAutoSyncPreferences();
}

bool AppState::autoSyncEnabled() const
{
    return m_preferences->getBool(QLatin1String(Prefs::AutoSync), Prefs::AutoSyncDefault);
}

int AppState::autoSyncIntervalMs() const
{
    const int minutes = std::clamp(
        m_preferences->getInt(QLatin1String(Prefs::SyncIntervalMin), Prefs::SyncIntervalMinDefault),
        Prefs::SyncIntervalMinLowest, Prefs::SyncIntervalMinHighest);
    return minutes * 60 * 1000;
}

void AppState::applyAutoSyncPreferences()
{
    if (!m_account || !m_account->isAuthenticated())
        return;
    if (!autoSyncEnabled()) {
        m_syncEngine->stopAutoSync();
        return;
    }
    // A running timer only gets the new interval; starting is left for the case where automatic
    // sync was off until now.
    if (m_syncEngine->isAutoSyncActive())
        m_syncEngine->setAutoSyncInterval(autoSyncIntervalMs());
    else
        m_syncEngine->startAutoSync(autoSyncIntervalMs());
}

void AppState::setCanShare(bool canShare)
{
    // Listeners hear only real changes, so repeated refreshes with the same result stay silent.
    if (m_canShare == canShare)
        return;
    m_canShare = canShare;
    emit canShareChanged(canShare);
}

void AppState::refreshCanShare()
{
    if (!m_account || !m_account->isAuthenticated() || !m_account->claims().isGroupMember()) {
        setCanShare(false);
        return;
    }
    const int generation = m_authGeneration;
    // The callback may run after this object is gone, so it holds a guarded pointer and checks it
    // before touching any member.
    QPointer<AppState> self(this);
    m_account->account()->getGroup([self, generation](const OmbrAccount::Group& group) {
        if (!self)
            return;
        // The answer may arrive after a sign-out or a new sign-in: it counts only for
        // the session it was asked for, and only while that session lasts.
        if (generation != self->m_authGeneration || !self->m_account->isAuthenticated() ||
            !self->m_account->claims().isGroupMember())
            return;
        // Sharing needs someone to share with: a group of one gives false, a group of two gives
        // true.
        self->setCanShare(group.members.size() > 1);
    });
}

void AppState::setCurrentNotebookId(const QString& id)
{
    if (id == m_currentNotebookId)
        return;
    m_currentNotebookId = id;
    if (m_preferences)
        m_preferences->set(QLatin1String(Prefs::LastNotebookId), id);
    emit currentNotebookChanged(id);
}

void AppState::setCurrentNoteId(const QString& id)
{
    if (id == m_currentNoteId)
        return;
    m_currentNoteId = id;
    if (m_preferences)
        m_preferences->set(QLatin1String(Prefs::LastNoteId), id);
    emit currentNoteChanged(id);
}

void AppState::openNoteInWindow(const QString& noteId)
{
    // An id that was never opened and one whose window has been destroyed both give null here, so
    // either leads to a new window; the insert below then replaces the stale entry.
    if (QWidget* open = m_noteWindows.value(noteId)) {
        open->raise();
        open->activateWindow();
        return;
    }
    if (!m_noteWindowFactory)
        return;
    QWidget* window = m_noteWindowFactory(this, noteId);
    if (!window)
        return;
    // Registered before it is shown, so that code running during show() already finds the note
    // open.
    m_noteWindows.insert(noteId, window);
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* AppState::openNewNoteWindow()
{
    if (!m_notes)
        return nullptr;
    Note note;
    note.id = UuidGenerator::create();
    note.notebookId = m_currentNotebookId;
    note.body = QStringLiteral("[{\"insert\":\"\\n\"}]");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    note.createdAt = now;
    note.updatedAt = now;
    note.modifiedAt = now;
    // The note is stored before its window is built, because the factory receives only the id. If
    // storing fails, no window opens.
    if (!m_notes->insert(note))
        return nullptr;
    openNoteInWindow(note.id);
    // Null when the factory is not installed or built nothing.
    return m_noteWindows.value(note.id);
}

bool AppState::isNoteOpenInWindow(const QString& noteId) const
{
    return !m_noteWindows.value(noteId).isNull();
}

void AppState::focusNoteWindow(const QString& noteId)
{
    if (QWidget* window = m_noteWindows.value(noteId)) {
        window->raise();
        window->activateWindow();
    }
}

void AppState::closeAllNoteWindows()
{
    // Closing a window can call back into noteWindowClosed(), so the loop walks a copy and the map
    // is emptied first. The copies stay guarded because closing one window may destroy another.
    const QList<QPointer<QWidget>> windows = m_noteWindows.values();
    m_noteWindows.clear();
    for (const QPointer<QWidget>& window : windows) {
        if (!window)
            continue;
        // Cuts the window's signals to this object before closing it, so none of them reaches the
        // hub during the close.
        QObject::disconnect(window, nullptr, this, nullptr);
        window->close();
    }
}

QStringList AppState::openNoteWindowIds() const
{
    QStringList ids;
    for (auto it = m_noteWindows.cbegin(); it != m_noteWindows.cend(); ++it) {
        // Entries whose window was destroyed without reporting its close are left out.
        if (it.value())
            ids.append(it.key());
    }
    return ids;
}

void AppState::emitNoteUpdatedFrom(const QString& noteId, QObject* source)
{
    // The source travels with the id so that the view that made the change can recognise its own
    // update.
    emit noteUpdatedExternally(noteId, source);
}

bool AppState::flushPendingEdits(const QString& noteId)
{
    // The counter is compared and not reset: if it stands at 2 and one view reports a failure
    // during the emit, it reads 3 and the result is false. This relies on views being connected
    // directly, since a queued slot would run after the comparison.
    const int before = m_unsavedFlushReports;
    emit pendingEditsFlushRequested(noteId);
    return m_unsavedFlushReports == before;
}

void AppState::reportPendingEditsNotSaved()
{
    ++m_unsavedFlushReports;
}

bool AppState::saveNoteVersion(const QString& noteId, const QString& body)
{
    if (!m_snapshots || !m_notes)
        return false;
    const std::optional<Note> note = m_notes->getById(noteId);
    if (!note)
        return false;
    // Only the version number is taken from the stored note; the text is the caller's and may
    // differ from the stored body.
    return m_snapshots->saveVersion(noteId, note->version, body);
}

void AppState::noteWindowClosed(const QString& noteId)
{
    // Removing an id that is no longer listed does nothing, so a report that arrives after
    // closeAllNoteWindows() has emptied the map is harmless.
    m_noteWindows.remove(noteId);
}
