#pragma once

#include "io/ImportResult.h"

#include <QString>

class AppState;

// How a backup import treats an item whose id already exists in the store.
enum ImportMode {
    SkipExisting = 0, // left alone
    Overwrite = 1,    // replaced by the archive's item
    KeepNewer = 2,    // replaced only when the archive's item was updated later
};

// Writes the whole store (live notebooks, every note including the trash, the attachment
// files and their records) into one ZIP archive, and reads such an archive back. The
// ZIP work is done by the command-line tools `zip` and `unzip`, waited for on the
// calling thread.
//
// The archive: "manifest.json", "notebooks/<id>.json", "notes/<id>.json",
// "attachments/<id>" (the files) and "attachments.json" (their records, which readers
// that do not know it pass over).
class BackupService
{
public:
    static constexpr int kBackupVersion = 1;
    static constexpr int kToolTimeoutMs = 60000;

    // Writes the archive to `destination` as a whole: it is built beside it and put in
    // place only when complete, so a failed backup leaves an earlier one untouched.
    // `imported` is the number of notes written.
    static ImportResult exportBackup(const QString& destination, AppState* state);

    // Reads the archive at `path` into the store. With `restore` false, `mode` decides
    // about existing items; with `restore` true every note of the archive is brought
    // back over the local one with a higher version, for the next sync to send.
    static ImportResult importBackup(const QString& path, AppState* state, ImportMode mode, bool restore);
};
