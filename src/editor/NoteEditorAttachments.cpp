// Content that enters a note other than by typing: pasted and dropped Markdown, HTML
// and text, dropped or chosen files stored as attachments, and dividers; and the
// attachment services the mouse and the context menu use.

#include "editor/NoteEditor.h"

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "document/DeltaDocument.h"
#include "document/DeltaFormat.h"
#include "document/EditorTheme.h"
#include "document/HtmlToDelta.h"
#include "document/RichTextProperties.h"
#include "editor/AttachmentStore.h"
#include "editor/AttachmentTempCopy.h"
#include "editor/PlainMessageBox.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextList>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Only text whose first visible character is "<" can count, so prose that mentions a tag, such as
// "use <b> here", stays text. The element pattern is not anchored: after that first "<" a known
// tag may stand anywhere, which lets a leading comment or unknown tag through. The word boundary
// keeps "<basic>" from matching as "<b".
bool looksLikeHtml(const QString& text)
{
    static const QRegularExpression documentStart(
        QStringLiteral("^<(!doctype\\s+html|html\\b|body\\b|head\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression element(
        QStringLiteral(
            "<(p|div|span|h[1-6]|ul|ol|li|a|strong|em|b|i|table|tr|td|th|br|hr|img|pre|code|blockquote|"
            "article|section|main|nav|header|footer|aside|figure|figcaption|dl|dt|dd)\\b"),
        QRegularExpression::CaseInsensitiveOption);

    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !trimmed.startsWith(QLatin1Char('<')))
        return false;
    if (documentStart.match(trimmed).hasMatch())
        return true;
    return element.match(trimmed).hasMatch();
}

// One match anywhere is enough. Multiline mode lets ^ and $ match at every line, so a list in the
// middle of a text is found. The space after a marker is required: "- milk" and "1. milk" match,
// "-5", "1.5 kg" and "#tag" do not. Emphasis alone, such as "**word**", is not taken as Markdown.
bool looksLikeMarkdown(const QString& text)
{
    if (text.isEmpty())
        return false;
    const auto multiline = QRegularExpression::MultilineOption;
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("^\\s{0,3}#{1,6}\\s+\\S"), multiline),
        QRegularExpression(QStringLiteral("^\\s{0,3}[-*+]\\s+\\S"), multiline),
        QRegularExpression(QStringLiteral("^\\s{0,3}\\d+\\.\\s+\\S"), multiline),
        QRegularExpression(QStringLiteral("^\\s{0,3}>\\s+\\S"), multiline),
        QRegularExpression(QStringLiteral("^\\s{0,3}```"), multiline),
        QRegularExpression(QStringLiteral("^\\s*\\|.*\\|\\s*$"), multiline),
        QRegularExpression(QStringLiteral("\\[[^\\]]+\\]\\([^)]+\\)")),
        QRegularExpression(QStringLiteral("^\\s*[-=]{3,}\\s*$"), multiline),
    };
    for (const QRegularExpression& pattern : patterns) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

// The bytes and the name of an attachment may come from another person, and the
// desktop chooses the program it runs on them by that name and content: the user sees
// both, as a browser shows a download, and nothing is handed over without a yes.
bool userAgreesToOpen(QWidget* parent, const QString& name, const QByteArray& bytes)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(name, bytes);
    // The three values go into one arg() call, which replaces all markers in a single pass; with
    // chained calls a file named "%2.txt" would have part of its name replaced by the type.
    const QString question =
        NoteEditor::tr("Open \"%1\" with the program your desktop uses for this type of file?\n\n"
                       "Type: %2 (%3)\n\nOpen only files from people you trust.")
            .arg(name, type.comment(), type.name());
    return PlainMessageBox::question(parent, NoteEditor::tr("Open Attachment"), question, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool hasLocalFile(const QMimeData* data)
{
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            return true;
    }
    return false;
}

// Whether converted ops hold any text a reader would see (markup that only names an
// image holds none).
bool opsCarryText(const QJsonArray& ops)
{
    for (const QJsonValue& op : ops) {
        const QJsonValue insert = op.toObject().value(QStringLiteral("insert"));
        if (insert.isString() && !insert.toString().trimmed().isEmpty())
            return true;
    }
    return false;
}

// A picture, decoded by the toolkit or as the PNG bytes another program offers.
bool hasPicture(const QMimeData* source)
{
    return source->hasImage() || source->hasFormat(QStringLiteral("image/png"));
}

} // namespace

bool NoteEditor::canInsertFromMimeData(const QMimeData* source) const
{
    if (!source)
        return false;
    if (source->hasFormat(QStringLiteral("text/markdown")))
        return true;
    if (hasPicture(source) && canStoreAttachment())
        return true;
    return QTextEdit::canInsertFromMimeData(source);
}

// A heading's size and weight are its line's look. Copied as they are, they would come
// back from the clipboard as a bold mark on whatever line the text is pasted into. So
// in what is copied, heading text has the look of normal text, and a heading copied
// with its line end is marked as a heading of its level, which HTML and Markdown
// readers (this editor's paste among them) take as a heading again.
QMimeData* NoteEditor::createMimeDataFromSelection() const
{
    const QTextCursor caret = textCursor();
    if (!caret.hasSelection())
        return QTextEdit::createMimeDataFromSelection();

    QTextDocument scratch;
    scratch.setDefaultFont(document()->defaultFont());
    QTextCursor(&scratch).insertFragment(caret.selection());
    bool heldHeading = false;
    for (QTextBlock block = scratch.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        bool ok = false;
        const int level = format.property(kHeaderLevelProperty).toInt(&ok);
        if (!ok || level < 1 || level > 6)
            continue;
        heldHeading = true;
        QTextBlockFormat paragraph = format;
        paragraph.clearProperty(kHeaderLevelProperty);
        QList<std::pair<int, int>> textRuns;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().objectType() == QTextFormat::NoObject)
                textRuns.append({fragment.position(), fragment.position() + fragment.length()});
        }
        QTextCursor run(&scratch);
        for (const auto& [from, to] : textRuns) {
            run.setPosition(from);
            run.setPosition(to, QTextCursor::KeepAnchor);
            run.setCharFormat(EditorTheme::adoptLineLook(run.charFormat(), format, paragraph));
        }
        if (block.next().isValid()) {
            QTextBlockFormat marked = format;
            marked.setHeadingLevel(level);
            QTextCursor(block).setBlockFormat(marked);
        }
    }
    if (!heldHeading)
        return QTextEdit::createMimeDataFromSelection();

    auto* copied = new QMimeData;
    copied->setText(scratch.toPlainText());
    copied->setHtml(scratch.toHtml());
    copied->setData(QStringLiteral("text/markdown"), scratch.toMarkdown().toUtf8());
    return copied;
}

bool NoteEditor::canStoreAttachment() const
{
    return m_attachmentStore && !m_currentNoteId.isEmpty() && !isReadOnly();
}

bool NoteEditor::insertPastedImage(const QMimeData* source)
{
    if (!canStoreAttachment() || !hasPicture(source))
        return false;
    // The PNG bytes as the other program gave them, when they are one; otherwise the
    // picture the toolkit decoded from the clipboard, as PNG.
    QByteArray bytes = source->data(QStringLiteral("image/png"));
    if (bytes.isEmpty() || QImage::fromData(bytes, "PNG").isNull()) {
        bytes.clear();
        const QImage image = qvariant_cast<QImage>(source->imageData());
        QBuffer buffer(&bytes);
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return false;
    }
    const std::optional<Attachment> record =
        m_attachmentStore->addBytes(m_currentNoteId, tr("Pasted image") + QStringLiteral(".png"), bytes);
    if (!record)
        return false;
    embedAttachment(record->id);
    return true;
}

void NoteEditor::insertFromMimeData(const QMimeData* source)
{
    if (!source || isReadOnly())
        return;
    if (source->hasFormat(QStringLiteral("text/markdown"))) {
        insertDeltaFragment(
            HtmlToDelta::fromMarkdown(QString::fromUtf8(source->data(QStringLiteral("text/markdown")))));
        return;
    }
    if (source->hasHtml()) {
        const QJsonArray ops = HtmlToDelta::convert(source->html());
        // A picture copied from a page comes with markup that only names it: the
        // picture itself is what was copied.
        if (hasPicture(source) && !opsCarryText(ops) && insertPastedImage(source))
            return;
        insertDeltaFragment(ops);
        return;
    }
    // Text beside a picture names it (its address or file name).
    if (insertPastedImage(source))
        return;
    if (source->hasText()) {
        const QString text = source->text();
        if (looksLikeHtml(text)) {
            insertDeltaFragment(HtmlToDelta::convert(text));
            return;
        }
        if (looksLikeMarkdown(text)) {
            insertDeltaFragment(HtmlToDelta::fromMarkdown(text));
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

void NoteEditor::insertDeltaFragment(const QJsonArray& ops)
{
    if (ops.isEmpty() || isReadOnly())
        return;

    const std::unique_ptr<DeltaDocument> scratch(new DeltaDocument(nullptr));
    scratch->textDocument()->setDefaultFont(document()->defaultFont());
    scratch->loadFromDelta(ops);

    QTextCursor all(scratch->textDocument());
    all.movePosition(QTextCursor::Start);
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // Every body ends with an empty line; pasting it would leave a blank line behind.
    while (!all.selectedText().isEmpty() && all.selectedText().endsWith(QChar::ParagraphSeparator))
        all.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    const QTextDocumentFragment fragment = all.selection();
    // The toolkit pours the first pasted line into the caret's line with that line's
    // format, so a heading there would show in heading type on a line stored as plain
    // text. A heading is a line of its own: it gets one and keeps its format.
    const QTextBlock firstPasted = scratch->textDocument()->begin();
    const bool startsWithHeading = firstPasted.blockFormat().intProperty(kHeaderLevelProperty) > 0;

    QTextCursor caret = textCursor();
    caret.beginEditBlock();
    if (startsWithHeading) {
        caret.removeSelectedText();
        if (!caret.atBlockStart())
            caret.insertBlock();
    }
    const QTextBlockFormat lineFormat = caret.blockFormat();
    const QTextCharFormat lineCharFormat = caret.block().charFormat();
    const int start = caret.position();
    caret.insertFragment(fragment);
    if (startsWithHeading) {
        QTextCursor heading(document());
        heading.setPosition(start);
        if (QTextList* list = heading.block().textList())
            list->remove(heading.block());
        QTextBlockFormat format = firstPasted.blockFormat();
        format.setObjectIndex(-1);
        heading.setBlockFormat(format);
        heading.setBlockCharFormat(firstPasted.charFormat());
        // What followed the caret keeps its own line and format.
        if (caret.block() == heading.block() && !caret.atBlockEnd()) {
            caret.insertBlock(lineFormat, lineCharFormat);
            caret.movePosition(QTextCursor::PreviousCharacter);
        }
    }
    caret.endEditBlock();
    setTextCursor(caret);
}

// Puts the divider on a line of its own below the caret's line, which is not split: with the caret
// in the middle of "abcd" the line stays whole, the divider follows, and the caret ends on a new
// empty line.
void NoteEditor::insertDivider()
{
    if (isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    // Selected text must survive, as inserting over a selection would delete it.
    cursor.clearSelection();
    // One command, one undo step.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::EndOfBlock);
    // Both lines get the plain paragraph style a reload gives them, so the divider
    // keeps its spacing when the note is opened again (and never takes on the style
    // of a heading or list line it was inserted after).
    QTextBlockFormat line;
    EditorTheme::applyBlockStyleForProperties(line);
    cursor.insertBlock(line, EditorTheme::paragraphCharFormat());
    QTextCharFormat divider;
    // The embed properties record what the object is; the object type selects the DividerRenderer
    // that the constructor registered for drawing.
    divider.setProperty(kEmbedKeyProperty, QString(DeltaFormat::kDividerKind));
    divider.setProperty(kEmbedValueProperty, QString(DeltaFormat::kDividerValue));
    divider.setObjectType(kDividerObjectType);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), divider);
    // Without this second line the caret would stay beside the divider and typing would continue
    // on its line.
    cursor.insertBlock(line, EditorTheme::paragraphCharFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void NoteEditor::promptInsertAttachment()
{
    // Checked before the dialog opens, so nobody picks a file that could not be added.
    if (!m_attachmentRepository || m_currentNoteId.isEmpty() || isReadOnly())
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Insert Attachment"), QString(),
        tr("All Files (*.*);;Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg)"));
    if (!path.isEmpty())
        insertAttachmentFromPath(path);
}

bool NoteEditor::insertAttachmentFromPath(const QString& path)
{
    if (!m_attachmentStore || m_currentNoteId.isEmpty() || isReadOnly())
        return false;
    const std::optional<Attachment> record = m_attachmentStore->addFile(m_currentNoteId, path);
    if (!record)
        return false;
    embedAttachment(record->id);
    return true;
}

void NoteEditor::embedAttachment(const QString& attachmentId)
{
    QTextCursor caret = textCursor();
    caret.beginEditBlock();
    QTextCharFormat object;
    object.setProperty(kEmbedKeyProperty, QString(DeltaFormat::kAttachmentKind));
    object.setProperty(kEmbedValueProperty, DeltaFormat::attachmentUrl(attachmentId));
    object.setObjectType(kAttachmentObjectType);
    caret.insertText(QString(QChar::ObjectReplacementCharacter), object);
    // A proportional line height would spread an image apart.
    QTextBlockFormat line = caret.blockFormat();
    line.setLineHeight(0, QTextBlockFormat::SingleHeight);
    caret.setBlockFormat(line);
    caret.insertBlock(QTextBlockFormat(), QTextCharFormat());
    caret.endEditBlock();
    setTextCursor(caret);
    onContentsChanged();
}

// Finds the attachment under a viewport point, or returns an empty id with position -1. For an
// object at position 5, a click on its left half gives cursor position 5 and one on its right half
// gives 6, so both that position and the one before are tried.
NoteEditor::AttachmentHit NoteEditor::attachmentHitAt(const QPoint& viewportPos) const
{
    const int position = cursorForPosition(viewportPos).position();
    const QPointF documentPoint(viewportPos.x() + horizontalScrollBar()->value(),
                                viewportPos.y() + verticalScrollBar()->value());

    // The nearest cursor position lies between two characters; the attachment meant is
    // the one of those two that is drawn under the point, not simply the one before.
    for (const int candidate : {position, position - 1}) {
        if (candidate < 0 || document()->characterAt(candidate) != QChar::ObjectReplacementCharacter)
            continue;
        const QTextBlock block = document()->findBlock(candidate);
        if (!block.isValid() || !block.layout())
            continue;
        QTextCharFormat format;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.position() <= candidate &&
                candidate < fragment.position() + fragment.length()) {
                format = fragment.charFormat();
                break;
            }
        }
        // Dividers and large tables may use the same replacement character; only the object type
        // tells them apart.
        if (format.objectType() != kAttachmentObjectType)
            continue;

        const QTextLayout* layout = block.layout();
        const int offset = candidate - block.position();
        const QTextLine line = layout->lineForTextPosition(offset);
        if (!line.isValid())
            continue;
        // The character's two edges; in right-to-left text the second can lie left of the first,
        // hence min and abs below. The box is as high as the whole line, so the space above a low
        // object counts as a hit too.
        const qreal x1 = line.cursorToX(offset);
        const qreal x2 = line.cursorToX(offset + 1);
        const QRectF box = QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height())
                               .translated(layout->position());
        if (box.contains(documentPoint))
            return AttachmentHit{DeltaFormat::attachmentIdFromUrl(format.stringProperty(kEmbedValueProperty)),
                                 candidate};
    }
    return AttachmentHit{};
}

QString NoteEditor::attachmentIdAtViewportPos(const QPoint& pos) const
{
    return attachmentHitAt(pos).id;
}

// A hit is a snapshot and the text may have changed since it was taken, so the character, its type
// and its id are all checked again before deleting. Only the character in the note goes; the
// stored file is not touched here.
bool NoteEditor::removeAttachmentAt(const AttachmentHit& hit)
{
    if (isReadOnly() || hit.position < 0 || hit.id.isEmpty())
        return false;
    if (document()->characterAt(hit.position) != QChar::ObjectReplacementCharacter)
        return false;
    QTextCursor cursor(document());
    cursor.setPosition(hit.position);
    cursor.setPosition(hit.position + 1, QTextCursor::KeepAnchor);
    // A selection reports the format of its last character: the object itself.
    const QTextCharFormat format = cursor.charFormat();
    if (format.objectType() != kAttachmentObjectType ||
        DeltaFormat::attachmentIdFromUrl(format.stringProperty(kEmbedValueProperty)) != hit.id)
        return false;
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.endEditBlock();
    onContentsChanged();
    return true;
}

void NoteEditor::saveAttachmentAs(const QString& attachmentId, const QString& fileName)
{
    if (!m_attachmentStore)
        return;
    // Stored names arrive with synced, shared and imported notes: the proposal names a
    // visible file in the home folder, never a place that folder parts in the name
    // point to, nor a hidden file that a program would read at start.
    const QString proposed =
        QDir::homePath() + QLatin1Char('/') + AttachmentTempCopy::safeFileName(attachmentId, fileName);
    const QString target = QFileDialog::getSaveFileName(this, tr("Save Attachment"), proposed);
    if (target.isEmpty())
        return;

    m_attachmentStore->saveCopy(attachmentId, target);
}

// The bytes are loaded before the question because the file type shown depends on them, and the
// temporary copy is written only after a yes, so a refusal leaves none behind. False covers a
// refusal as well as a failure, and an empty file counts as not loadable.
bool NoteEditor::openAttachmentWithSystemHandler(const QString& attachmentId, const QString& fileName)
{
    if (!m_attachmentStore)
        return false;
    const QByteArray bytes = m_attachmentStore->repository()->loadFile(attachmentId);
    if (bytes.isEmpty())
        return false;
    if (!userAgreesToOpen(this, AttachmentTempCopy::safeFileName(attachmentId, fileName), bytes))
        return false;
    const QString path = m_attachmentStore->temporaryCopy(attachmentId, fileName, "openAttachment:");
    if (path.isEmpty())
        return false;
    // True means that the desktop accepted the request, not that the program managed to open the
    // file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void NoteEditor::dragEnterEvent(QDragEnterEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    if (!m_attachmentRepository || !event->mimeData()->hasUrls()) {
        QTextEdit::dragEnterEvent(event);
        return;
    }
    // One local file among the URLs is enough; dropEvent picks out the local ones.
    if (hasLocalFile(event->mimeData()))
        event->acceptProposedAction();
    else
        QTextEdit::dragEnterEvent(event);
}

void NoteEditor::dragMoveEvent(QDragMoveEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    if (!m_attachmentRepository || !event->mimeData()->hasUrls()) {
        QTextEdit::dragMoveEvent(event);
        return;
    }
    // Let the base class move the drop caret along, then keep the drag accepted.
    QTextEdit::dragMoveEvent(event);
    event->acceptProposedAction();
}

void NoteEditor::dropEvent(QDropEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    if (!m_attachmentRepository || !event->mimeData()->hasUrls()) {
        QTextEdit::dropEvent(event);
        return;
    }
    // Attachments are inserted at the caret, so it moves to the drop point first; this also clears
    // a selection that the first file would otherwise replace.
    setTextCursor(cursorForPosition(event->position().toPoint()));
    bool inserted = false;
    // Each insertion leaves the caret on the line after the object, so several files land below
    // one another in the order of the list. A file that fails does not stop the rest, and each one
    // is its own undo step.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && insertAttachmentFromPath(url.toLocalFile()))
            inserted = true;
    }
    // With no file inserted, as for a dragged web link, the base class handles the drop.
    if (inserted)
        event->acceptProposedAction();
    else
        QTextEdit::dropEvent(event);
}
