#include "app/Application.h"

#include "OmbrUpdate/Client.h"
#include "OmbrUpdate/Update.h"
#include "OmbrUpdate/UpdateDialog.h"
#include "OmbrUpdate/Version.h"
#include "app/SingleInstance.h"
#include "app/StaleLock.h"
#include "app/TerminationSignals.h"
#include "core/Ids.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"
#include "core/Preferences.h"
#include "core/PreferencesRepository.h"
#include "document/IndicatorStyle.h"
#include "editor/PlainMessageBox.h"
#include "hub/AppState.h"
#include "io/SampleNotesLoader.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"

#include <QFontDatabase>
#include <QIcon>
#include <QLockFile>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

namespace {

const char* const kAppName = "Ombrel Notes";

void showDatabaseError()
{
    PlainMessageBox::critical(nullptr, QStringLiteral("Database Error"),
                              QStringLiteral("Failed to initialize the database.\n\nData directory: %1\n\n"
                                             "Please check file permissions and try again.")
                                  .arg(Platform::dataDir()));
}

// A window opens only for a stored note (one in the trash included): an id from
// another process or from the last session may name a note purged since, and its
// window would show nothing.
bool isStoredNote(AppState* state, const QString& id)
{
    return state->notes() && state->notes()->getById(id).has_value();
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Ombrel"));
    setOrganizationDomain(QStringLiteral("ombrel.app"));
    setApplicationName(QStringLiteral("Notes"));
    setApplicationVersion(QString::fromLatin1(kVersion));
    // Lets the desktop match the windows to the installed entry and its icon.
    setDesktopFileName(QStringLiteral("app.ombrel.notes"));

    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans-Italic.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans-SemiBold.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans-Bold.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexMono-Medium.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.otf"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app-icon.png")));
    setStyle(new IndicatorStyle);

    // However the loop ends (Quit, the tray's Quit, the end of the session), nothing
    // typed is lost: pending edits are written while every service still exists.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_mainWindow)
            m_mainWindow->saveCurrentNote();
        if (m_appState)
            m_appState->closeAllNoteWindows();
    });
}

Application::~Application()
{
    shutDown();
}

OmbrUpdate::Config Application::updateConfig()
{
    OmbrUpdate::Config config = AppState::updateConfigFromEnvironment();
    config.currentVersion = QString::fromLatin1(kVersion);
    return config;
}

OmbrFeedback::Config Application::feedbackConfig()
{
    return AppState::feedbackConfigFromEnvironment();
}

bool Application::isWellFormedNoteId(const QString& id)
{
    return Ids::isWellFormed(id);
}

QString Application::noteIdArgument(const QStringList& arguments)
{
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--note"))
            return arguments.at(i + 1);
    }
    return QString();
}

QString Application::buildLaunchMessage(const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--new-note")))
        return QStringLiteral("new-note");
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--note"))
            return QStringLiteral("note:%1").arg(arguments.at(i + 1));
    }
    return QStringLiteral("focus");
}

QString Application::buildLaunchMessage() const
{
    return buildLaunchMessage(arguments());
}

int Application::run()
{
    const int code = startUp(arguments());
    return code >= 0 ? code : exec();
}

int Application::startUp(const QStringList& arguments)
{
    m_singleInstance = new SingleInstance(QString::fromLatin1(kServerName), this);
    const QString message = buildLaunchMessage(arguments);
    if (m_singleInstance->handOver(message))
        return 0;
    // Only the process that holds the data folder takes the channel over, so a launch
    // at the same moment never removes the socket of the one that goes on running.
    const int lockCode = lockDataFolder(message);
    if (lockCode >= 0)
        return lockCode;
    m_singleInstance->listen();
    Platform::makeDataPrivate();

    m_appState = new AppState(this);
    NoteWindow::installFactory(m_appState);
    m_appState->setWelcomeNotesHook(&SampleNotesLoader::insertWelcomeNotesIfFirstRun);
    if (!m_appState->initialize()) {
        showDatabaseError();
        return 1;
    }

    connect(m_singleInstance, &SingleInstance::messageReceived, this, &Application::handleInstanceMessage);

    const bool newNote = arguments.contains(QStringLiteral("--new-note"));
    QString noteId = noteIdArgument(arguments);
    if (!noteId.isEmpty() && !isWellFormedNoteId(noteId)) {
        qWarning() << "ignored --note with a malformed note id";
        noteId.clear();
    } else if (!noteId.isEmpty() && !isStoredNote(m_appState, noteId)) {
        qWarning() << "ignored --note naming no stored note";
        noteId.clear();
    }
    if (newNote)
        m_appState->openNewNoteWindow();
    else if (!noteId.isEmpty())
        m_appState->openNoteInWindow(noteId);

    m_mainWindow = new MainWindow(m_appState, nullptr);
    PreferencesRepository* preferences = m_appState->preferences();
    // Minimized means into the tray: without one the window would be out of reach.
    const bool startMinimized =
        preferences->getBool(QLatin1String(Prefs::StartMinimized), Prefs::StartMinimizedDefault) &&
        m_mainWindow->tray();
    if (!newNote && noteId.isEmpty() && !startMinimized)
        m_mainWindow->show();

    const QString restoreWindows = preferences->get(QLatin1String(Prefs::RestoreNoteWindows), QString());
    if (!restoreWindows.isEmpty()) {
        const QStringList ids = restoreWindows.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            if (isStoredNote(m_appState, id))
                m_appState->openNoteInWindow(id);
        }
        preferences->remove(QLatin1String(Prefs::RestoreNoteWindows));
    }
    if (preferences->getBool(QLatin1String(Prefs::RestoreTodosWindow), false)) {
        m_mainWindow->showTodosWindow();
        preferences->remove(QLatin1String(Prefs::RestoreTodosWindow));
    }

    const QString seen = preferences->get(QLatin1String(Prefs::LastWhatsNewVersion), QString());
    if (OmbrUpdate::Version::parse(seen) < OmbrUpdate::Version::parse(QString::fromLatin1(kVersion))) {
        preferences->set(QLatin1String(Prefs::LastWhatsNewVersion), QString::fromLatin1(kVersion));
        OmbrUpdate::showWhatsNew(updateConfig(), QString::fromLatin1(kAppName), m_mainWindow);
    }

    m_terminationSignals = new TerminationSignals(this);
    connect(m_terminationSignals, &TerminationSignals::terminationRequested, this,
            &Application::onTerminationRequested);

    m_updateTimer = new QTimer(this);
    m_updateTimer->setSingleShot(true);
    connect(m_updateTimer, &QTimer::timeout, this, &Application::runUpdateCheck);
    m_updateTimer->start(kUpdateCheckDelayMs);
    return -1;
}

int Application::lockDataFolder(const QString& message)
{
    // The channel may be out of reach, for example when its socket folder is not ours
    // to use: then this process counts as the first, and only the lock in the data
    // folder keeps two processes from writing one database.
    m_dataLock = std::make_unique<QLockFile>(Platform::lockFilePath());
    // A running instance holds the lock however long it runs; only a lock whose
    // process has gone counts as left behind.
    m_dataLock->setStaleLockTime(0);
    if (tryDataLock())
        return -1;
    if (m_dataLock->error() != QLockFile::LockFailedError) {
        m_dataLock.reset();
        qCritical().noquote() << "Cannot lock the data folder:" << Platform::lockFilePath();
        showDatabaseError();
        return 1;
    }
    // The holder may have started at the same moment and not be listening yet; a
    // lock being written at this moment may turn out to be left over after all.
    for (int attempt = 0; attempt < kHandOverRetries; ++attempt) {
        QThread::msleep(kHandOverRetryDelayMs);
        if (m_singleInstance->handOver(message)) {
            m_dataLock.reset();
            return 0;
        }
        if (tryDataLock())
            return -1;
    }
    m_dataLock.reset();
    qCritical().noquote() << "The data folder is in use by another instance:" << Platform::dataDir();
    PlainMessageBox::critical(nullptr, QStringLiteral("Ombrel Notes Is Already Running"),
                              QStringLiteral("Another Ombrel Notes is using the data folder, and this one "
                                             "could not hand over to it.\n\nData directory: %1\n\n"
                                             "Switch to the running one, or close it and try again.")
                                  .arg(Platform::dataDir()));
    return 1;
}

bool Application::tryDataLock()
{
    if (m_dataLock->tryLock(0))
        return true;
    // A lock that names no owner (left empty or cut short by a crash or a full disk),
    // or names a process that runs but does not hold it, QLockFile never takes over.
    if (m_dataLock->error() != QLockFile::LockFailedError ||
        !StaleLock::removeIfAbandoned(Platform::lockFilePath()))
        return false;
    qInfo().noquote() << "Took over a lock file that no running instance held:" << Platform::lockFilePath();
    return m_dataLock->tryLock(0);
}

void Application::runUpdateCheck()
{
    // Without a feed the check stays quiet: there is nobody to ask.
    if (!m_appState || m_updateClient || updateConfig().feedUrl.isEmpty())
        return;
    m_updateClient = new OmbrUpdate::Client(updateConfig(), this);
    connect(m_updateClient, &OmbrUpdate::Client::updateAvailable, m_mainWindow,
            [this](const OmbrUpdate::Artifact& artifact) {
                auto* dialog = new OmbrUpdate::UpdateDialog(artifact, QString::fromLatin1(kVersion),
                                                            QString::fromLatin1(kAppName), m_mainWindow);
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->show();
            });
    connect(m_updateClient, &OmbrUpdate::Client::checkFailed, this,
            [](const QString& text) { qWarning().noquote() << "update check failed:" << text; });
    m_updateClient->checkForUpdate();
}

void Application::handleInstanceMessage(const QString& message)
{
    if (!m_appState)
        return;
    if (message == QLatin1String("new-note")) {
        m_appState->openNewNoteWindow();
        return;
    }
    if (message.startsWith(QLatin1String("note:"))) {
        const QString id = message.mid(5);
        // The message comes from another process: only a well-formed id reaches the hub.
        // Anything else, the empty id of "--note ''" included, just brings the window forward.
        if (isWellFormedNoteId(id) && isStoredNote(m_appState, id)) {
            m_appState->openNoteInWindow(id);
            return;
        }
        qWarning() << (isWellFormedNoteId(id) ? "ignored a hand-over naming no stored note"
                                              : "ignored a hand-over with a malformed note id");
    }
    if (m_mainWindow) {
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
}

void Application::onTerminationRequested()
{
    qInfo() << "Termination signal received: quitting";
    if (m_mainWindow)
        m_mainWindow->onQuit();
    else
        quit();
}

void Application::shutDown()
{
    // From here on a termination signal ends the process at once, as it would by default.
    delete m_terminationSignals;
    m_terminationSignals = nullptr;
    if (m_updateTimer)
        m_updateTimer->stop();
    // The local server goes first, so that no hand-over arrives while the rest closes.
    delete m_singleInstance;
    m_singleInstance = nullptr;

    if (m_mainWindow)
        m_mainWindow->saveCurrentNote();
    if (m_appState)
        m_appState->closeAllNoteWindows();
    delete m_mainWindow;
    m_mainWindow = nullptr;
    // Closed note windows delete themselves later; let them go while the hub exists.
    sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_appState;
    m_appState = nullptr;
    // The database is closed: another process may have the data folder now.
    m_dataLock.reset();
}
