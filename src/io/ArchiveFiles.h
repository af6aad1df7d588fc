#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Working with `zip` and `unzip` and with what an archive unpacks to. An archive comes
// from outside: its entries are read only as plain files inside the folder it was
// unpacked to, and its own name is never handed to a tool as it is.
namespace ArchiveFiles {
// Runs `program` with stdin and stdout closed, waiting at most `timeoutMs`. False when
// it could not start, ran too long (it is then stopped) or ended with a code other
// than 0; `errors`, when given, then holds what it wrote to its standard error.
bool runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory,
             int timeoutMs, QString* errors);

// True only for a regular file (no link of either kind, no device, FIFO or socket)
// whose real path lies inside `canonicalRoot`.
bool isPlainFileInside(const QString& path, const QString& canonicalRoot);
// The whole file when isPlainFileInside holds and it opens, else false.
bool readPlainFile(const QString& path, const QString& canonicalRoot, QByteArray* bytes);
// The regular files of `folder` (no links) matching `filters`, in no order.
QStringList plainFileNames(const QString& folder, const QStringList& filters);

// unzip reads wildcards in an archive's name ("backup[1].zip" would open "backup1.zip")
// and an option in one that starts with "-", so it is handed a link named
// `plainName` in `folder` to the chosen file, or a copy where no link can be made.
// Empty when neither could be made.
QString plainArchiveName(const QString& archive, const QString& folder, const QString& plainName);
} // namespace ArchiveFiles
