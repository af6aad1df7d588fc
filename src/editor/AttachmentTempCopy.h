#pragma once

#include <QByteArray>
#include <QString>

// Temporary copies of attachment files, made so the desktop's handler can open them or
// another program can take them from the clipboard. The copies live in a folder of the
// temporary folder that only the user can enter, one sub-folder per attachment id.
// Attachment ids and file names arrive with synced, shared and imported notes, so
// both are reduced to a single plain path component: nothing is ever written outside
// that folder, and nothing outside it is ever followed through a link.
class AttachmentTempCopy
{
public:
    // The private folder, "ombrel-notes-" followed by the user id; created 0700.
    static QString baseFolder();

    // The last path component of a stored file name without control and format
    // characters and without leading dots, cut to the 255 bytes a file name may take
    // (the extension kept, whole characters only); a name left empty ("", ".", "..")
    // gives the id followed by ".bin".
    static QString safeFileName(const QString& attachmentId, const QString& fileName);

    // Writes the copy, replacing an earlier one, readable by the user alone from the
    // moment it is created, and returns its path; an empty text
    // when the folder is unusable or the write failed or fell short (all logged with
    // the given label, e.g. "openAttachment:").
    static QString write(const QString& attachmentId, const QString& fileName, const QByteArray& bytes,
                         const char* logLabel);

private:
    static bool isPlainComponent(const QString& name);
};
