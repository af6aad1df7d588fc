#pragma once

#include "io/ZipDirectory.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Working with `zip` and `unzip` and with what an archive unpacks to. An archive comes
// from outside: its entries are read only as plain files inside the folder it was
// unpacked to, and its own name is never handed to a tool as it is.
namespace ArchiveFiles {
// A note or an index is text: a member larger than this is no note of a person's.
inline constexpr qint64 kMaxTextMemberBytes = qint64(8) * 1024 * 1024;
// A record of a backup this program wrote holds one note as it was stored, which no
// rule kept below kMaxTextMemberBytes: its own archives must restore all the same.
inline constexpr qint64 kMaxRecordMemberBytes = qint64(64) * 1024 * 1024;
// An attachment may be as large as the sync service lets one be downloaded.
inline constexpr qint64 kMaxFileMemberBytes = qint64(512) * 1024 * 1024;
// What one archive may unpack to in all.
inline constexpr qint64 kMaxArchiveBytes = qint64(16) * 1024 * 1024 * 1024;

// Runs `program` with stdin and stdout closed, waiting at most `timeoutMs`. False when
// it could not start, ran too long (it is then stopped) or ended with a code other
// than 0; `errors`, when given, then holds what it wrote to its standard error.
//
// The tool runs in a session of its own, away from any terminal, so it can never stop
// to ask for a password or an answer; what it creates is private to the user from the
// moment it is created; and with `maxFileBytes` above 0 no file it writes can grow
// beyond that (a member whose data lies about its size is cut off, failing the run).
bool runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory,
             int timeoutMs, QString* errors, qint64 maxFileBytes = 0);

// Why the members `selected` of an archive are not unpacked into `folder`, or empty
// when they may be: an encrypted member (it could only be opened with a password), a
// member larger than `capOf` gives for it, more than kMaxArchiveBytes in all, or more
// than `folder` has free after `alreadyUnpacked` bytes.
QString refusal(const QList<ZipMember>& selected, const std::function<qint64(const ZipMember&)>& capOf,
                const QString& folder, qint64 alreadyUnpacked = 0);

// Why an archive is refused whole because a member's name would place it outside the
// folder it is unpacked to (an absolute name, a ".." segment); empty when none would.
// unzip would keep such a member inside all the same, but an archive made that way
// is not one to read.
QString unsafeMemberName(const ZipListing& listing);

// An unzip pattern that matches `name` alone: its wildcard characters, and a leading
// "-" that would read as an option, are escaped.
QString literalPattern(const QString& name);

// Runs unzip on `archive` for the members `patterns` select (with "*" never crossing a
// "/"), into `target`, a few thousand patterns per run, all runs within `timeoutMs`
// and no file beyond `maxFileBytes`. Existing files are replaced. Every pattern must
// match a member: one that matches none fails the run.
bool unzipMembers(const QString& archive, const QStringList& patterns, const QString& target, int timeoutMs,
                  qint64 maxFileBytes, QString* errors);

// True only for a regular file (no link of either kind, no device, FIFO or socket)
// whose real path lies inside `canonicalRoot`.
bool isPlainFileInside(const QString& path, const QString& canonicalRoot);
// The whole file when isPlainFileInside holds, it opens and, with `maxBytes` above 0,
// it holds no more than that; else false.
bool readPlainFile(const QString& path, const QString& canonicalRoot, QByteArray* bytes, qint64 maxBytes = 0);
// The regular files of `folder` (no links) matching `filters`, in no order.
QStringList plainFileNames(const QString& folder, const QStringList& filters);

// unzip reads wildcards in an archive's name ("backup[1].zip" would open "backup1.zip")
// and an option in one that starts with "-", so it is handed a link named
// `plainName` in `folder` to the chosen file, or a copy where no link can be made.
// Empty when neither could be made.
QString plainArchiveName(const QString& archive, const QString& folder, const QString& plainName);
} // namespace ArchiveFiles
