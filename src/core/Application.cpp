/*
 * Takes the notes program from launch to exit. startUp first offers its launch message to a
 * running instance, then opens the hub and the windows and schedules an update check; run enters
 * the event loop only when startUp returns a negative code. Arguments of this process and messages
 * from later launches end in the same hub calls. shutDown takes everything down in dependency
 * order and resets the pointers to null, so the destructor can run it even after an earlier call.
 */
#include "core/Application.h"

#include "OmbrUpdate/Client.h"
#include "OmbrUpdate/Update.h"
#include "OmbrUpdate/UpdateDialog.h"
#include "OmbrUpdate/Version.h"
#include "core/AppState.h"
#include "core/Platform.h"
#include "core/PreferencesRepository.h"
#include "core/SingleInstance.h"
#include "shell/MainWindow.h"

#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

namespace {

const char* const kAppName = "Ombrel Notes";

} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // QSettings and QStandardPaths build default locations from these names, so changing one can
    // move where they look for existing data.
    setOrganizationName(QStringLiteral("Ombrel"));
    setOrganizationDomain(QStringLiteral("ombrel.app"));
    setApplicationName(QStringLiteral("Notes"));
    setApplicationVersion(QString::fromLatin1(kVersion));

    // Paths that begin with ":/" name Qt resources, so the fonts need not be installed on the
    // system.
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans-Italic.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans-SemiBold.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans-Bold.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexMono-Medium.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.otf"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app-icon.png")));

    // However the loop ends (Quit, the tray's Quit, the end of the session), nothing
    // typed is lost: pending edits are written while every service still exists.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        // The event loop has to run for this to fire; a start that ends early is covered by
        // shutDown, which makes the same two calls.
        if (mainWindow)
            mainWindow->saveCurrentNote();
        if (appState)
            appState->closeAllNoteWindows();
    });
}

Application::~Application()
{
    // Runs in the destructor's body, before the base classes go, because windows must be destroyed
    // while the QApplication still exists.
    shutDown();
}

OmbrUpdate::Config Application::updateConfig()
{
    OmbrUpdate::Config config;
    config.appId = QStringLiteral("notes");
    config.channel = QStringLiteral("stable");
    config.feedUrl = QUrl(QStringLiteral("https://downloads.ombrel.app/notes/stable/"));
    config.currentVersion = QString::fromLatin1(kVersion);
    return config;
}

OmbrFeedback::Config Application::feedbackConfig()
{
    OmbrFeedback::Config config;
    config.appId = QStringLiteral("notes");
    config.endpoint = QUrl(QStringLiteral("https://feedback.ombrel.app"));
    return config;
}

bool Application::isWellFormedNoteId(const QString& id)
{
    // Compiled once, on the first call. The length bounds reject an empty id and one of 129
    // characters; a character such as "/" fails too.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(id).hasMatch();
}

QString Application::noteIdArgument(const QStringList& arguments)
{
    // Starts at 1 to skip the program name and stops one short of the end, so a trailing "--note"
    // with no value counts as absent. The first match wins.
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--note"))
            return arguments.at(i + 1);
    }
    return QString();
}

QString Application::buildLaunchMessage(const QStringList& arguments)
{
    // Tested first, so "--new-note --note abc" gives "new-note"; startUp ranks the two options the
    // same way.
    if (arguments.contains(QStringLiteral("--new-note")))
        return QStringLiteral("new-note");
    // The id is passed on unchecked: "--note abc" becomes "note:abc", and handleInstanceMessage
    // checks it on arrival.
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
    // Zero and above are exit codes, so the loop is skipped after a hand-over (0) or a database
    // failure (1); -1 means go on.
    return code >= 0 ? code : exec();
}

int Application::startUp(const QStringList& arguments)
{
    singleInstance = new SingleInstance(QString::fromLatin1(kServerName), this);
    // Comes before the hub is created, so a launch that ends here never opens the database.
    if (!singleInstance->tryStart(buildLaunchMessage(arguments)))
        return 0;

    appState = new AppState(this);
    if (!appState->initialize()) {
        QMessageBox::critical(nullptr, QStringLiteral("Database Error"),
                              QStringLiteral("Failed to initialize the database.\n\nData directory: %1\n\n"
                                             "Please check file permissions and try again.")
                                  .arg(Platform::dataDir()),
                              QMessageBox::Ok);
        return 1;
    }

    connect(singleInstance, &SingleInstance::messageReceived, this, &Application::handleInstanceMessage);

    const bool newNote = arguments.contains(QStringLiteral("--new-note"));
    QString noteId = noteIdArgument(arguments);
    // A malformed id is cleared rather than fatal: the start goes on as if "--note" had not been
    // given, and the main window may show.
    if (!noteId.isEmpty() && !isWellFormedNoteId(noteId)) {
        qWarning() << "ignored --note with a malformed note id";
        noteId.clear();
    }
    if (newNote)
        appState->openNewNoteWindow();
    else if (!noteId.isEmpty())
        appState->openNoteInWindow(noteId);

    // Created even when it stays hidden, since the steps below and later messages use it. It is
    // shown only when no note was asked for and start_minimized is off.
    mainWindow = new MainWindow(appState, nullptr);
    PreferencesRepository* preferences = appState->preferences();
    const bool startMinimized = preferences->getBool(QStringLiteral("start_minimized"), false);
    if (!newNote && noteId.isEmpty() && !startMinimized)
        mainWindow->show();

    const QString restoreWindows = preferences->get(QStringLiteral("restore_note_windows"), QString());
    if (!restoreWindows.isEmpty()) {
        // The value is a comma-separated list; empty parts are skipped, so "a,,b" opens a and b.
        const QStringList ids = restoreWindows.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& id : ids)
            appState->openNoteInWindow(id);
        // Removed once used, so the same windows are not reopened at every later start.
        preferences->remove(QStringLiteral("restore_note_windows"));
    }
    if (preferences->getBool(QStringLiteral("restore_todos_window"), false)) {
        mainWindow->showTodosWindow();
        preferences->remove(QStringLiteral("restore_todos_window"));
    }

    const QString seen = preferences->get(QStringLiteral("last_whats_new_version"), QString());
    // Compares parsed versions, not text, so that 1.10 would not sort before 1.9 as strings do.
    // Equal versions are not less, so a second start of the same version shows nothing.
    if (OmbrUpdate::Version::parse(seen) < OmbrUpdate::Version::parse(QString::fromLatin1(kVersion))) {
        // Stored before the view opens, so it counts as seen however the view is closed.
        preferences->set(QStringLiteral("last_whats_new_version"), QString::fromLatin1(kVersion));
        OmbrUpdate::showWhatsNew(updateConfig(), QString::fromLatin1(kAppName), mainWindow);
    }

    updateTimer = new QTimer(this);
    // Fires once, and only after the event loop has begun, so the check does not hold up the
    // start.
    updateTimer->setSingleShot(true);
    connect(updateTimer, &QTimer::timeout, this, &Application::runUpdateCheck);
    updateTimer->start(kUpdateCheckDelayMs);
    return -1;
}

void Application::runUpdateCheck()
{
    // An existing client means a check has already been started; a second one would connect the
    // handlers again.
    if (!appState || updateClient)
        return;
    updateClient = new OmbrUpdate::Client(updateConfig(), this);
    // With the main window as context, the connection ends when that window is destroyed, so no
    // dialog is created with a dead parent.
    connect(updateClient, &OmbrUpdate::Client::updateAvailable, mainWindow,
            [this](const OmbrUpdate::Artifact& artifact) {
                auto* dialog = new OmbrUpdate::UpdateDialog(artifact, QString::fromLatin1(kVersion),
                                                            QString::fromLatin1(kAppName), mainWindow);
                // The dialog is shown without blocking and nothing here keeps a pointer to it, so
                // it has to free itself on closing.
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->show();
            });
    // A failed check is only logged; the user is not interrupted for it.
    connect(updateClient, &OmbrUpdate::Client::checkFailed, this,
            [](const QString& text) { qWarning().noquote() << "update check failed:" << text; });
    updateClient->checkForUpdate();
}

void Application::handleInstanceMessage(const QString& message)
{
    if (!appState)
        return;
    if (message == QLatin1String("new-note")) {
        appState->openNewNoteWindow();
        return;
    }
    if (message.startsWith(QLatin1String("note:"))) {
        // "note:" is five characters long, so "note:abc" yields "abc".
        const QString id = message.mid(5);
        // The message comes from another process: only a well-formed id reaches the hub.
        // Anything else, the empty id of "--note ''" included, just brings the window forward.
        if (isWellFormedNoteId(id)) {
            appState->openNoteInWindow(id);
            return;
        }
        qWarning() << "ignored a hand-over with a malformed note id";
    }
    // Reached by "focus", by a rejected note id and by any unknown message. show comes first
    // because the window may have been started hidden.
    if (mainWindow) {
        mainWindow->show();
        mainWindow->raise();
        mainWindow->activateWindow();
    }
}

void Application::shutDown()
{
    if (updateTimer)
        updateTimer->stop();
    // The local server goes first, so that no hand-over arrives while the rest closes.
    delete singleInstance;
    singleInstance = nullptr;

    // Edits are saved while the window and the hub both exist; the deletions below would leave
    // nothing to save from or to.
    if (mainWindow)
        mainWindow->saveCurrentNote();
    if (appState)
        appState->closeAllNoteWindows();
    // The window was built on the hub, so it goes before it.
    delete mainWindow;
    mainWindow = nullptr;
    // Closed note windows delete themselves later; let them go while the hub exists.
    sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete appState;
    appState = nullptr;
}
