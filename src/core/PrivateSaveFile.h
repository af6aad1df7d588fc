#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file holding notes or ids, written as QSaveFile writes: into a new file beside its
// place, which replaces the target only on commit(), so an interrupted write leaves
// the old file (or none) in place. Unlike QSaveFile, the new file is readable and
// writable by its user alone from the moment it exists (0600, or less as the umask
// says), and the file it replaces hands down nothing of its own mode: a file left
// open to others by an earlier version is private again once rewritten.
class PrivateSaveFile : public QFile
{
    Q_OBJECT

public:
    explicit PrivateSaveFile(const QString& target, QObject* parent = nullptr);
    // Discards what was written unless it was committed.
    ~PrivateSaveFile() override;

    // Creates the new file beside the target; the mode must include WriteOnly and
    // may add Text or Unbuffered. False, with error() and errorString(), when the
    // file cannot be made.
    bool open(OpenMode mode) override;
    // Moves the written file over the target once every byte is on disk; false (and
    // the target untouched) when a write failed, writing was cancelled or the move
    // failed.
    bool commit();
    // Drops the written file; a later commit() fails.
    void cancelWriting();
    QString targetName() const { return m_target; }

    // The whole of bytes as the new content of path; false with *error set when it
    // could not be written (the old content then stays).
    static bool writeWhole(const QString& path, const QByteArray& bytes, QString* error = nullptr);

private:
    void discard();

    const QString m_target;
    bool m_cancelled = false;
};
