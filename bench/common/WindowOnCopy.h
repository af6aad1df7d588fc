#pragma once

#include "BenchSupport.h"

#include "hub/AppState.h"
#include "shell/MainWindow.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace BenchSupport {

// The program's main window, shown at 1280x800, on a copy of a generated data folder
// that it may write to. The window goes before its hub, the hub before the copy.
struct WindowOnCopy {
    QTemporaryDir copy;
    std::unique_ptr<AppState> hub;
    std::unique_ptr<MainWindow> window;

    bool open(int noteCount)
    {
        const QString source = dataFolder(noteCount);
        if (!copy.isValid() || source.isEmpty() || !copyFolder(source, copy.path()))
            return false;
        qputenv("NOTES_DATA_DIR", copy.path().toUtf8());
        hub = std::make_unique<AppState>();
        if (!hub->initialize())
            return false;
        window = std::make_unique<MainWindow>(hub.get(), nullptr);
        window->resize(1280, 800);
        window->show();
        QCoreApplication::processEvents();
        return true;
    }
};

} // namespace BenchSupport
