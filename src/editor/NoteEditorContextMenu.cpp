// The note editor's right-click menus: attachment, link, table, or the standard one.

#include "editor/NoteEditor.h"

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "editor/AttachmentStore.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include <memory>

// Tries attachment, link and table in that order and shows the first menu that fits, with the
// toolkit's standard menu as the fallback. The caret moves to the click before the tests, because
// the link lookup reads its position. Each menu lives on the stack or in a unique_ptr and exec
// blocks until it closes, so a chosen action runs while its menu still exists. The attachment and
// link actions capture copies of what they need. Entries that change the note are withheld when
// the editor is read-only.
void NoteEditor::contextMenuEvent(QContextMenuEvent* event)
{
    setTextCursor(cursorForPosition(event->pos()));

    const AttachmentHit hit = attachmentHitAt(event->pos());
    // An id without a record, or an editor without a repository, falls through to the tests below,
    // so the click still gets a menu.
    if (!hit.id.isEmpty() && m_attachmentRepository) {
        if (const std::optional<Attachment> record = m_attachmentRepository->getById(hit.id)) {
            showAttachmentMenu(event->globalPos(), hit, record->filename);
            event->accept();
            return;
        }
    }
    if (const auto span = linkSpanAt(textCursor().position())) {
        showLinkMenu(event->globalPos(), *span);
        event->accept();
        return;
    }
    // Every table entry edits; a read-only table gets the standard menu (copy, select).
    if (cursorInTable() && !isReadOnly()) {
        showTableMenu(event->globalPos());
        event->accept();
        return;
    }
    // The standard menu looks for a link at a point of the document, not of the viewport.
    const QPoint documentPos =
        event->pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The caller owns the menu the toolkit creates, so the unique_ptr deletes it after exec. With
    // the view scrolled down 300 pixels, a click at y 40 asks for document y 340.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(documentPos));
    menu->exec(event->globalPos());
    event->accept();
}

void NoteEditor::showAttachmentMenu(const QPoint& globalPos, const AttachmentHit& hit,
                                    const QString& fileName)
{
    QMenu menu(this);
    // The lambdas take their own copies rather than hold the reference parameters.
    const QString id = hit.id;
    connect(menu.addAction(tr("Open")), &QAction::triggered, this, [this, id] { openAttachment(id); });
    connect(menu.addAction(tr("Save As…")), &QAction::triggered, this,
            [this, id, fileName] { saveAttachmentAs(id, fileName); });
    connect(menu.addAction(tr("Copy File")), &QAction::triggered, this,
            [this, id, fileName] { copyAttachmentFile(id, fileName); });
    // Removing is an edit; a read-only note (another's, or a snapshot preview) offers none.
    if (!isReadOnly()) {
        menu.addSeparator();
        connect(menu.addAction(tr("Remove Attachment")), &QAction::triggered, this,
                [this, hit] { removeAttachmentAt(hit); });
    }
    menu.exec(globalPos);
}

void NoteEditor::showLinkMenu(const QPoint& globalPos, const LinkSpan& span)
{
    QMenu menu(this);
    const QString href = span.href;
    connect(menu.addAction(tr("Open Link")), &QAction::triggered, this, [this, href] { openLink(href); });
    // Opening and copying leave the note as it is, so both stay available when it is read-only.
    connect(menu.addAction(tr("Copy Link Address")), &QAction::triggered, this,
            [href] { QGuiApplication::clipboard()->setText(href, QClipboard::Clipboard); });
    if (!isReadOnly()) {
        menu.addSeparator();
        connect(menu.addAction(tr("Edit Link…")), &QAction::triggered, this,
                [this, span] { editLinkSpan(span); });
        connect(menu.addAction(tr("Remove Link")), &QAction::triggered, this,
                [this, span] { removeLinkSpan(span); });
    }
    menu.exec(globalPos);
}

// There is no read-only test here: contextMenuEvent has made it, and a new caller would have to do
// the same. The slots get no position from this menu; the caret was put at the click beforehand.
void NoteEditor::showTableMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    connect(menu.addAction(tr("Insert Row Above")), &QAction::triggered, this, &NoteEditor::insertRowAbove);
    connect(menu.addAction(tr("Insert Row Below")), &QAction::triggered, this, &NoteEditor::insertRowBelow);
    menu.addSeparator();
    connect(menu.addAction(tr("Insert Column Before")), &QAction::triggered, this,
            &NoteEditor::insertColumnLeft);
    connect(menu.addAction(tr("Insert Column After")), &QAction::triggered, this,
            &NoteEditor::insertColumnRight);
    menu.addSeparator();
    connect(menu.addAction(tr("Delete Row")), &QAction::triggered, this, &NoteEditor::deleteCurrentRow);
    connect(menu.addAction(tr("Delete Column")), &QAction::triggered, this, &NoteEditor::deleteCurrentColumn);
    menu.addSeparator();
    connect(menu.addAction(tr("Delete Table")), &QAction::triggered, this, &NoteEditor::deleteCurrentTable);
    menu.exec(globalPos);
}

void NoteEditor::copyAttachmentFile(const QString& attachmentId, const QString& fileName)
{
    if (!m_attachmentStore)
        return;
    // The clipboard will hold only the file's address, not its bytes, so this copy must stay on
    // disk after the function returns.
    const QString path = m_attachmentStore->temporaryCopy(attachmentId, fileName, "copyAttachment:");
    // On failure the clipboard keeps its earlier content.
    if (path.isEmpty())
        return;
    // The clipboard takes ownership in setMimeData, so nothing is deleted here.
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}
