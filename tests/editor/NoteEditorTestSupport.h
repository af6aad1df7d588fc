/*
 * Gives the editor tests a stocked database, ready-made note content and short ways to move the
 * caret. AttachmentFixture has to be opened first; its add() then stores files and records whose
 * ids attachmentEmbed() turns into body ops. pngBytes() supplies image data for them.
 * OpenQuestionAnswer must exist before the action that raises the question, since a modal box
 * blocks the test until something answers it.
 */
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
#include "support/NoteBody.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Answers the question asked before an attachment goes to the desktop's handler with
// Yes (`open`) or No, while it is in scope, and records what the question showed.
class OpenQuestionAnswer
{
public:
    // The callback keeps a pointer to this object, so it must stay where it was built until the
    // question is answered. Only a QMessageBox is accepted; other modal widgets are not matched.
    explicit OpenQuestionAnswer(bool open)
        : m_answerer(answerNext([](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; },
                                [this, open](QWidget* modal) {
                                    auto* box = qobject_cast<QMessageBox*>(modal);
                                    asked = true;
                                    // Everything is read before the click, because the click
                                    // closes the box.
                                    text = box->text();
                                    defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
                                    plainText = box->textFormat() == Qt::PlainText;
                                    box->button(open ? QMessageBox::Yes : QMessageBox::No)->click();
                                },
                                false, 5000))
    {
    }
    // Removes a timer that is still waiting, which would otherwise write into a dead object. The
    // QPointer is null if the timer is already gone, and deleting null does nothing.
    ~OpenQuestionAnswer() { delete m_answerer.data(); }

    bool asked = false;
    QString text;
    bool defaultIsNo = false;
    bool plainText = false;

private:
    QPointer<QTimer> m_answerer;
};

// A real database in the test's data folder with one note, and its attachment store.
struct AttachmentFixture {
    // Declared first so that it is destroyed last: both repositories are given its address.
    Database database;
    std::unique_ptr<NoteRepository> notes;
    std::unique_ptr<AttachmentRepository> attachments;

    // Until this has returned true the repositories may be null, so call it before addNote() or
    // add().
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
        // The smallest body, a single empty line.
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
        // A negative size means the true one. Any other value is recorded as given, so a test can
        // claim a huge file while storing a few bytes.
        record.sizeBytes = sizeBytes < 0 ? bytes.size() : sizeBytes;
        record.createdAt = QDateTime::currentDateTimeUtc();
        // Empty bytes give a record without a file, the state of an attachment whose file is
        // missing.
        if (!bytes.isEmpty() && !attachments->saveFile(id, bytes))
            return QString();
        return attachments->insert(record) ? id : QString();
    }
};

// The same arguments give the same bytes, so a test can compare a stored file with a second call.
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

// Yields one op without a comma; the caller joins it into the array.
inline QString attachmentEmbed(const QString& id)
{
    return QStringLiteral("{\"insert\":{\"ombrel-notes-attachment\":\"ombrel-notes://attachment/%1\"}}")
        .arg(id);
}

// Places the caret (and optionally a selection) by document positions.
inline void selectRange(NoteEditor& editor, int anchor, int position)
{
    // The first setPosition() moves both ends and the second only the caret, so position may also
    // lie before anchor.
    QTextCursor cursor(editor.document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

inline void placeCaret(NoteEditor& editor, int position)
{
    selectRange(editor, position, position);
}

// Blocks count from 0; a number past the end gives an invalid block.
inline QTextBlock blockAt(const NoteEditor& editor, int number)
{
    return editor.document()->findBlockByNumber(number);
}
