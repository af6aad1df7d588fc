#pragma once

#include "OmbrFeedback/Config.h"
#include "OmbrUpdate/Config.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>

#include <memory>

class AppState;
class MainWindow;
class QLockFile;
class QTimer;
class SingleInstance;
class TerminationSignals;

namespace OmbrUpdate {
class Client;
}

// The one application object: the program's identity, the single-instance guard,
// the hub, the main window and the update check.
class Application : public QApplication
{
    Q_OBJECT

public:
    static constexpr const char* kServerName = "ombrel-notes-instance";
    static constexpr const char* kVersion = "1.1.1";
    static constexpr int kUpdateCheckDelayMs = 1500;
    // How often, and how far apart, a launch that finds the data folder locked tries
    // again to reach the instance that holds it.
    static constexpr int kHandOverRetries = 5;
    static constexpr int kHandOverRetryDelayMs = 200;

    Application(int& argc, char** argv);
    ~Application() override;

    // The whole start-up and the event loop; the process exit code.
    int run();
    // The start-up without the event loop: an exit code when the process should end
    // now (0 after handing over to a running instance, 1 when the database cannot be
    // opened), else -1.
    int startUp(const QStringList& arguments);
    // Saves what is pending and takes down the windows and the hub while the
    // application object still exists; the destructor runs it.
    void shutDown();

    QString buildLaunchMessage() const;
    static QString buildLaunchMessage(const QStringList& arguments);
    void handleInstanceMessage(const QString& message);

    static OmbrUpdate::Config updateConfig();
    static OmbrFeedback::Config feedbackConfig();

    // Note ids arrive from the command line and from other processes: only ids made
    // of letters, digits, "-" and "_" (at most 128) are acted on.
    static bool isWellFormedNoteId(const QString& id);

    AppState* hub() const { return m_appState; }
    MainWindow* window() const { return m_mainWindow; }

private:
    static QString noteIdArgument(const QStringList& arguments);
    // Takes the data folder's lock: -1 when taken, else the exit code (0 when the
    // message reached the holder after all, 1 once the user was told why not).
    int lockDataFolder(const QString& message);
    // One try at the lock, taking over one that was left behind.
    bool tryDataLock();
    void runUpdateCheck();
    // A termination signal ends the program the way File > Quit does.
    void onTerminationRequested();

    AppState* m_appState = nullptr;
    MainWindow* m_mainWindow = nullptr;
    SingleInstance* m_singleInstance = nullptr;
    QPointer<QTimer> m_updateTimer;
    QPointer<OmbrUpdate::Client> m_updateClient;
    std::unique_ptr<QLockFile> m_dataLock;
    TerminationSignals* m_terminationSignals = nullptr;
};
