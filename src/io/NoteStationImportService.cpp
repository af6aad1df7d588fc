#include "io/NoteStationImportService.h"

ImportResult NoteStationImportService::import(const QString& path, AppState* appState,
                                              ProgressCallback progress)
{
    Q_UNUSED(path);
    Q_UNUSED(appState);
    Q_UNUSED(progress);
    ImportResult result;
    result.errors = 1;
    result.error = QStringLiteral("NoteStation import is not available yet");
    return result;
}
