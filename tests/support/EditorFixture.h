#pragma once

// The note editor's test fixture: a real database with a note and its attachments, an
// editor shown on screen over it, and the small helpers that place the caret and find
// points in the text.

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"
#include "editor/ImageLightbox.h"
#include "editor/NoteEditor.h"
#include "support/ModalAnswer.h"
#include "support/NoteBody.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <memory>

// Answers the question asked before an attachment goes to the desktop's handler with
// Yes (`open`) or No, while it is in scope, and records what the question showed.
class OpenQuestionAnswer
{
public:
    explicit OpenQuestionAnswer(bool open)
        : m_answerer(answerNext([](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; },
                                [this, open](QWidget* modal) {
                                    auto* box = qobject_cast<QMessageBox*>(modal);
                                    asked = true;
                                    text = box->text();
                                    defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
                                    plainText = box->textFormat() == Qt::PlainText;
                                    box->button(open ? QMessageBox::Yes : QMessageBox::No)->click();
                                },
                                false, 5000))
    {
    }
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

// The attachment fixture with an editor shown on screen over it, the way a window holds
// one: what the mouse and menu tests work on. Temporary copies the editor hands to the
// desktop go below TMPDIR, which points into a folder of the fixture's own.
struct EditorFixture : AttachmentFixture {
    QTemporaryDir tempFolder;
    std::unique_ptr<NoteEditor> editor;

    bool open()
    {
        if (!tempFolder.isValid())
            return false;
        qputenv("TMPDIR", tempFolder.path().toUtf8());
        return AttachmentFixture::open();
    }

    // A fresh editor of 600 x 400 on screen, reading its attachments from the fixture;
    // null when it never showed.
    NoteEditor* showEditor()
    {
        closeEditor();
        editor = std::make_unique<NoteEditor>();
        editor->resize(600, 400);
        editor->setAttachmentRepository(attachments.get());
        editor->show();
        return QTest::qWaitForWindowExposed(editor.get()) ? editor.get() : nullptr;
    }

    // Loads the fixture's note with `body` and lets the layout settle.
    void showNote(const QString& body)
    {
        editor->loadNote(QStringLiteral("note-1"), body, false);
        QCoreApplication::processEvents();
    }

    // Closes what the editor opened (image viewers, a tool tip), then the editor.
    void closeEditor()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<ImageLightbox*>(widget))
                widget->close();
        }
        QToolTip::hideText();
        editor.reset();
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

// The viewport point over the character at `position`, at `fraction` of its width.
inline QPoint pointOver(NoteEditor& editor, int position, double fraction = 0.5)
{
    QTextCursor before(editor.document());
    before.setPosition(position);
    QTextCursor after(editor.document());
    after.setPosition(position + 1);
    const QRect left = editor.cursorRect(before);
    const QRect right = editor.cursorRect(after);
    return QPoint(left.left() + int((right.left() - left.left()) * fraction), right.center().y());
}

inline QTextBlock blockAt(const NoteEditor& editor, int number)
{
    return editor.document()->findBlockByNumber(number);
}
