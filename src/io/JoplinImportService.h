#pragma once

#include "io/ImportResult.h"

#include <QCoreApplication>
#include <QString>

class AppState;

// Reads a Joplin export archive (.jex: an uncompressed tar of one Markdown file per
// item, each ending in a block of "key: value" lines, and the resource files under
// "resources/") into the store: folders become notebooks, notes become notes in their
// folder's notebook, and the resources a note links to become its attachments, the
// links pointing at them. Every item is written anew, with new ids.
class JoplinImportService
{
    Q_DECLARE_TR_FUNCTIONS(JoplinImportService)

public:
    // Runs on the calling thread and reports each note through `progress`. The views
    // hear of the whole import once, at its end.
    static ImportResult import(const QString& path, AppState* appState, ProgressCallback progress);
};
