#pragma once

#include "io/ImportResult.h"

#include <QCoreApplication>
#include <QString>

class AppState;

// Reads a Synology NoteStation export (.nsx: a ZIP archive of a "config.json" index,
// one JSON file per notebook and per note, and one "file_<md5>" per attachment) into
// the store. Every item is written anew, with new ids.
class NoteStationImportService
{
    Q_DECLARE_TR_FUNCTIONS(NoteStationImportService)

public:
    // Runs on the calling thread and reports each note through `progress`. The views
    // hear of the whole import once, at its end.
    static ImportResult import(const QString& path, AppState* appState, ProgressCallback progress);
};
