#pragma once

// Small helpers shared by the note editor tests.

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"
#include "editor/NoteEditor.h"
#include "support/ModalAnswer.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>


// A real database in the test's data folder with one note, and its attachment store.
struct AttachmentFixture {
    Database database;
    std::unique_ptr<NoteRepository> notes;
    std::unique_ptr<AttachmentRepository> attachments;

    bool open(const QString& noteId = QStringLiteral("note-1"))
    {
        if (!database.open(Platform::databasePath()) || !database.runMigrations())
            return false;
        notes = std::make_unique<NoteRepository>(&database);
        attachments = std::make_unique<AttachmentRepository>(&database);
        return addNote(noteId);
    }

    bool addNote(const QString& noteId)
    {
        Note note;
        note.id = noteId;
        note.body = QStringLiteral("[{\"insert\":\"\\n\"}]");
        note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
        return notes->insert(note);
    }

    // Stores a record and its file; sizeBytes is what the record claims.
    QString add(const QString& id, const QString& fileName, const QString& mimeType, const QByteArray& bytes,
                qint64 sizeBytes = -1, const QString& noteId = QStringLiteral("note-1"))
    {
        Attachment record;
        record.id = id;
        record.noteId = noteId;
        record.filename = fileName;
        record.mimeType = mimeType;
        record.sizeBytes = sizeBytes < 0 ? bytes.size() : sizeBytes;
        record.createdAt = QDateTime::currentDateTimeUtc();
        if (!bytes.isEmpty() && !attachments->saveFile(id, bytes))
            return QString();
        return attachments->insert(record) ? id : QString();
    }
};

inline QByteArray pngBytes(int width, int height, QColor color = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString attachmentEmbed(const QString& id)
{
    return QStringLiteral("{\"insert\":{\"ombrel-notes-attachment\":\"ombrel-notes://attachment/%1\"}}")
        .arg(id);
}

// Places the caret (and optionally a selection) by document positions.
inline void selectRange(NoteEditor& editor, int anchor, int position)
{
    QTextCursor cursor(editor.document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

inline void placeCaret(NoteEditor& editor, int position)
{
    selectRange(editor, position, position);
}

inline QTextBlock blockAt(const NoteEditor& editor, int number)
{
    return editor.document()->findBlockByNumber(number);
}

// A body in the canonical form the writer produces.
inline QString body(const QString& ops)
{
    return QStringLiteral("[") + ops + QStringLiteral("]");
}
