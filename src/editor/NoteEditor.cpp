#include "editor/NoteEditor.h"

#include "document/AttachmentRenderer.h"
#include "document/DeltaDocument.h"
#include "document/EditorTheme.h"
#include "document/RichTextProperties.h"
#include "editor/AttachmentStore.h"
#include "editor/DividerRenderer.h"
#include "editor/LargeTableRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kSaveDelayMs = 1000;
}

NoteEditor::NoteEditor(QWidget* parent)
    : QTextEdit(parent), m_document(new DeltaDocument(this)), m_saveDebounceTimer(new QTimer(this)),
      m_dividerRenderer(new DividerRenderer(this)), m_largeTableRenderer(new LargeTableRenderer(this))
{
    setDocument(m_document->textDocument());
    setAcceptRichText(true);
    setTabChangesFocus(false);
    viewport()->setMouseTracking(true);
    setFont(EditorTheme::bodyFont());
    registerHandlers(document()->documentLayout());
    // Drops bring files in as attachments, which need the store: none until it is set.
    setAcceptDrops(false);

    m_saveDebounceTimer->setSingleShot(true);
    m_saveDebounceTimer->setInterval(kSaveDelayMs);
    connect(m_saveDebounceTimer, &QTimer::timeout, this, &NoteEditor::onSaveTimerFired);

    connect(m_document, &DeltaDocument::contentsChanged, this, &NoteEditor::onContentsChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &NoteEditor::emitFormatState);

    setPlaceholderText(tr("Select a note or press Ctrl+N to create one"));
    setReadOnly(true);
}

NoteEditor::~NoteEditor() = default;

void NoteEditor::loadNote(const QString& noteId, const QString& deltaJson, bool force)
{
    const bool sameNote = !noteId.isEmpty() && m_currentNoteId == noteId;

    // The windows reload the shown note whenever any note changes; an unchanged body
    // must then cost no more than one serialisation and leave selection and undo alone.
    if (!force && sameNote && m_isSavedState && m_document->toDeltaString() == deltaJson)
        return;

    int oldAnchor = 0;
    int oldPosition = 0;
    int oldScroll = 0;
    if (sameNote) {
        const QTextCursor caret = textCursor();
        oldAnchor = caret.anchor();
        oldPosition = caret.position();
        oldScroll = verticalScrollBar()->value();
    }

    m_isLoadingNote = true;
    m_currentNoteId = noteId;
    m_saveDebounceTimer->stop();
    m_saveFailed = false;
    setUpdatesEnabled(false);

    if (m_attachmentRenderer)
        m_attachmentRenderer->clearCache();

    fillDetached(deltaJson);

    setReadOnly(false);
    setPlaceholderText(tr("Start typing..."));

    m_isSavedState = true;
    m_isLoadingNote = false;

    QTextCursor caret(document());
    if (sameNote) {
        const int last = std::max(0, document()->characterCount() - 1);
        caret.setPosition(std::min(oldAnchor, last));
        caret.setPosition(std::min(oldPosition, last), QTextCursor::KeepAnchor);
    } else {
        caret.movePosition(QTextCursor::Start);
    }
    setTextCursor(caret);

    setUpdatesEnabled(true);
    if (sameNote) {
        // The layout runs lazily and the scroll range follows it: lay the document out
        // to its end now, or the old value would be cut to the part laid out so far.
        if (oldScroll > 0)
            document()->documentLayout()->blockBoundingRect(document()->lastBlock());
        // Placing the caret scrolled it into view; the reader's own position wins, even
        // at the very top.
        verticalScrollBar()->setValue(oldScroll);
    }

    emit savedStateChanged(true);
    emit wordCountChanged(wordCount());
    emitFormatState();
}

void NoteEditor::registerHandlers(QAbstractTextDocumentLayout* layout)
{
    layout->registerHandler(kDividerObjectType, m_dividerRenderer);
    layout->registerHandler(kLargeTableObjectType, m_largeTableRenderer);
    if (m_attachmentRenderer)
        layout->registerHandler(kAttachmentObjectType, m_attachmentRenderer);
}

// A document with a layout lays out every change as it comes, and a load that replaces
// all of it is laid out in full there and then, before the first screen can show. The
// note is read into the document with no layout at all; a fresh layout then starts
// from the top and lays out what the screen shows first, the rest as the event loop
// lets it, as for a document shown for the first time.
void NoteEditor::fillDetached(const QString& deltaJson)
{
    QTextDocument* doc = document();
    const QSizeF pageSize = doc->pageSize();
    // The view lets go of its caret while the text goes in: the inserts would stretch
    // it over the whole text, and the caret placed afterwards would repaint that
    // selection, laying out all of it to find where it ends.
    setTextCursor(QTextCursor());
    {
        // Unheard, the views do not make a layout for themselves on the spot.
        const QSignalBlocker blocker(doc);
        doc->setDocumentLayout(nullptr);
    }
    m_document->loadFromDelta(deltaJson);
    // The new layout is made without a page to lay out on, so that it gets its object
    // handlers before it lays out anything; the page size given back starts it. The
    // views hear of it and follow the new layout.
    doc->setPageSize(QSizeF());
    registerHandlers(doc->documentLayout());
    doc->setPageSize(pageSize);
}

void NoteEditor::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followPalette();
}

// The theme's colours are part of the document's own formats (table header rows and
// borders, code, inline code, muted headings) and of the painted attachment chips, so
// a theme switched while a note is shown reads the text in again, as a start in that
// theme would. What is not yet stored stays unsaved and its save still comes; only
// the undo history is given up, as it is when the font scale changes.
void NoteEditor::followPalette()
{
    if (m_currentNoteId.isEmpty() || m_isLoadingNote)
        return;
    const QString body = m_document->toDeltaString();
    const QTextCursor caret = textCursor();
    const int anchor = caret.anchor();
    const int position = caret.position();
    const int scroll = verticalScrollBar()->value();

    m_isLoadingNote = true;
    setUpdatesEnabled(false);
    if (m_attachmentRenderer)
        m_attachmentRenderer->clearCache();
    m_document->loadFromDelta(body);
    m_isLoadingNote = false;

    QTextCursor restored(document());
    const int last = std::max(0, document()->characterCount() - 1);
    restored.setPosition(std::min(anchor, last));
    restored.setPosition(std::min(position, last), QTextCursor::KeepAnchor);
    setTextCursor(restored);
    setUpdatesEnabled(true);
    if (scroll > 0)
        document()->documentLayout()->blockBoundingRect(document()->lastBlock());
    verticalScrollBar()->setValue(scroll);
}

QString NoteEditor::saveToDelta() const
{
    return m_document->toDeltaString();
}

void NoteEditor::clearNote()
{
    m_isLoadingNote = true;
    m_currentNoteId.clear();
    m_saveDebounceTimer->stop();
    m_saveFailed = false;

    document()->clear();

    setReadOnly(true);
    setPlaceholderText(tr("Select a note or press Ctrl+N to create one"));

    m_isSavedState = true;
    m_isLoadingNote = false;
    emit savedStateChanged(true);
    emit wordCountChanged(0);
}

QString NoteEditor::noteId() const
{
    return m_currentNoteId;
}

bool NoteEditor::isModified() const
{
    return !m_isSavedState;
}

void NoteEditor::markSaveFailed()
{
    if (!m_isSavedState)
        m_saveFailed = true;
}

void NoteEditor::onContentsChanged()
{
    if (m_isLoadingNote || m_currentNoteId.isEmpty())
        return;

    m_isSavedState = false;
    emit savedStateChanged(false);
    m_saveDebounceTimer->start();
    emit wordCountChanged(wordCount());
}

void NoteEditor::onSaveTimerFired()
{
    // The receivers test isModified(), so it must still be true while they run.
    m_saveFailed = false;
    emit noteModified();

    if (m_saveFailed) {
        // The text is not in the database: keep it marked unsaved, so the status bar
        // goes on showing unsaved work and no reload replaces it, and try again later.
        m_saveFailed = false;
        if (!m_isSavedState && !m_currentNoteId.isEmpty())
            m_saveDebounceTimer->start();
        return;
    }

    m_isSavedState = true;
    emit savedStateChanged(true);
}

void NoteEditor::setSaveDelay(int milliseconds)
{
    m_saveDebounceTimer->setInterval(milliseconds);
}

int NoteEditor::saveDelay() const
{
    return m_saveDebounceTimer->interval();
}

void NoteEditor::setAttachmentRepository(AttachmentRepository* repository)
{
    if (!repository)
        return;
    m_attachmentRepository = repository;
    if (!m_attachmentStore || m_attachmentStore->repository() != repository) {
        if (m_attachmentStore)
            m_attachmentStore->deleteLater();
        m_attachmentStore = new AttachmentStore(repository, this);
        connect(m_attachmentStore, &AttachmentStore::failed, this, &NoteEditor::attachmentFailed);
    }
    if (!m_attachmentRenderer)
        m_attachmentRenderer = new AttachmentRenderer(repository, this);
    registerHandlers(document()->documentLayout());
    setAcceptDrops(true);
}

void NoteEditor::invalidateAttachmentCache()
{
    if (m_attachmentRenderer)
        m_attachmentRenderer->clearCache();
    document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
}

int NoteEditor::wordCount() const
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QString text = m_document->toPlainText().trimmed();
    if (text.isEmpty())
        return 0;
    return text.split(whitespace, Qt::SkipEmptyParts).size();
}

QTextCharFormat NoteEditor::currentFormat() const
{
    const QTextCursor caret = textCursor();
    if (caret.hasSelection()) {
        // A cursor reports the character before it: stand one past the start to
        // describe the first selected character.
        QTextCursor first(document());
        first.setPosition(caret.selectionStart() + 1);
        return first.charFormat();
    }
    return caret.charFormat();
}

void NoteEditor::emitFormatState()
{
    const QTextCharFormat chars = currentFormat();
    const QTextCursor caret = textCursor();
    const QTextBlockFormat block = caret.blockFormat();

    const bool bold = chars.fontWeight() > 699;
    const bool italic = chars.fontItalic();
    // A link is drawn underlined, but that is the link's look, not an underline mark.
    const bool underline = chars.fontUnderline() && !chars.isAnchor();
    const bool strike = chars.fontStrikeOut();
    const bool code = chars.fontFixedPitch();
    const int heading =
        block.hasProperty(kHeaderLevelProperty) ? block.property(kHeaderLevelProperty).toInt() : 0;
    const QString listType = block.property(kListTypeProperty).toString();
    const bool codeBlock = block.hasProperty(kCodeBlockProperty);
    const bool blockquote = block.property(kBlockquoteProperty).toBool();
    const bool inTable = caret.currentTable() != nullptr;

    emit formatStateChanged(bold, italic, underline, strike, code, heading, listType, codeBlock, blockquote,
                            inTable, block.alignment());
    emit cursorFormatChanged();
}
