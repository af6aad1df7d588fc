#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPoint>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

#include <functional>
#include <optional>
#include <utility>

class AttachmentRenderer;
class QAbstractTextDocumentLayout;
class AttachmentRepository;
class AttachmentStore;
class DeltaDocument;
class QTextBlock;
class QTimer;

// The rich-text editing widget of one note. It shows the document of a DeltaDocument,
// turns every edit into signals and tells its owner when to save; it never touches the
// database itself and only knows the id of the note it shows.
class NoteEditor : public QTextEdit
{
    Q_OBJECT

public:
    // One run of linked text: one fragment of identical character format.
    struct LinkSpan {
        int start = 0;
        int end = 0; // just after the run's last character
        QString href;
    };

    // The answer of the "Insert Table" dialog.
    struct TableSpec {
        int rows = 3;
        int columns = 3;
        bool headerRow = true;
    };

    explicit NoteEditor(QWidget* parent = nullptr);
    ~NoteEditor() override;

    // Loading, saving and change tracking.
    void loadNote(const QString& noteId, const QString& deltaJson, bool force);
    QString saveToDelta() const;
    void clearNote();
    QString noteId() const;
    bool isModified() const;
    // Called by the owner's save handler, while noteModified is being delivered, when
    // writing the note failed: the editor then stays modified and tries again later,
    // so unsaved text is never shown as saved nor replaced by a reload.
    void markSaveFailed();
    // The pause after the last edit before noteModified, 1000 ms unless set; tests
    // shorten it so they need not sit on the real delay.
    void setSaveDelay(int milliseconds);
    int saveDelay() const;
    void setAttachmentRepository(AttachmentRepository* repository);
    AttachmentRepository* attachmentRepository() const { return m_attachmentRepository; }
    void invalidateAttachmentCache();
    int wordCount() const;
    QTextCharFormat currentFormat() const;

    // Formatting.
    void applyInlineFormat(const std::function<void(QTextCharFormat&)>& fill);
    void restyleBlock(const QTextBlock& block, const QTextCharFormat& format);
    void applyBlockProperty(int propertyId, const QVariant& value);
    void toggleBlockProperty(int propertyId, const QVariant& value);
    void toggleListStyle(const QString& listType);

    // Links.
    void insertLink(const QString& url);
    std::optional<std::pair<QString, QString>> promptLinkDialog(const QString& title, const QString& text,
                                                                const QString& url);
    std::optional<LinkSpan> linkSpanAt(int position) const;
    void openLink(const QString& href) const;
    void editLinkSpan(const LinkSpan& span);
    void removeLinkSpan(const LinkSpan& span);

    // Tables.
    static std::optional<TableSpec> promptForTableSpec(QWidget* parent);
    void insertTable(int rows, int columns, bool headerRow);
    bool cursorInTable() const;

    // Paste, drop and attachments.
    void insertDeltaFragment(const QJsonArray& ops);
    bool insertAttachmentFromPath(const QString& path);
    // A picture on the clipboard (or dragged in) stored as an attachment of the loaded
    // note and shown where the caret is, as a dropped image file is; true on success.
    bool insertPastedImage(const QMimeData* source);
    QString attachmentIdAtViewportPos(const QPoint& pos) const;
    void saveAttachmentAs(const QString& attachmentId, const QString& fileName);
    bool openAttachmentWithSystemHandler(const QString& attachmentId, const QString& fileName);

public slots:
    void emitFormatState();
    void onContentsChanged();

    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void toggleStrikethrough();
    void toggleInlineCode();
    void setHeading(int level);
    void toggleBulletList();
    void toggleOrderedList();
    void toggleCheckboxList();
    void toggleCodeBlock();
    void toggleBlockquote();
    void setBlockAlignment(Qt::Alignment alignment);

    void promptInsertLink();
    void insertDivider();
    void promptInsertAttachment();

    void insertRowAbove();
    void insertRowBelow();
    void insertColumnLeft();
    void insertColumnRight();
    void deleteCurrentRow();
    void deleteCurrentColumn();
    void deleteCurrentTable();

signals:
    void noteModified();
    void savedStateChanged(bool saved);
    void wordCountChanged(int count);
    // Storing, saving or opening an attachment failed; `reason` says why, for the user.
    void attachmentFailed(const QString& reason);
    void cursorFormatChanged();
    void formatStateChanged(bool bold, bool italic, bool underline, bool strike, bool code, int heading,
                            const QString& listType, bool codeBlock, bool blockquote, bool inTable,
                            Qt::Alignment alignment);

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void registerHandlers(QAbstractTextDocumentLayout* layout);
    void fillDetached(const QString& deltaJson);
    // Reads the shown text in again in the palette now in effect (see changeEvent).
    void followPalette();
    // An attachment object character in the document: where it stands and its id.
    struct AttachmentHit {
        QString id;
        int position = -1;
    };
    AttachmentHit attachmentHitAt(const QPoint& viewportPos) const;
    bool removeAttachmentAt(const AttachmentHit& hit);
    // An attachment can be added: a store, a loaded note, and editing allowed.
    bool canStoreAttachment() const;
    // The stored attachment at the caret, on a line of its own, reported as an edit.
    void embedAttachment(const QString& attachmentId);

    void onSaveTimerFired();
    QList<QTextBlock> selectedBlocks() const;

    // Key rules; each returns true when it handled the key.
    bool handleListKeys(QKeyEvent* event);
    bool handleTableKeys(QKeyEvent* event);
    bool handleShortcutKeys(QKeyEvent* event);
    bool handleHeadingReturn(QKeyEvent* event);
    bool handleHeadingJoin(QKeyEvent* event);
    void keepListItemSpacing();
    void showEndWithLastLine();
    bool handleBlankLineReturn(QKeyEvent* event);
    void duplicateBlock();
    void deleteBlock();
    void swapBlockWithNeighbour(bool up);
    bool openAttachment(const QString& attachmentId);

    void showAttachmentMenu(const QPoint& globalPos, const AttachmentHit& hit, const QString& fileName);
    void showLinkMenu(const QPoint& globalPos, const LinkSpan& span);
    void showTableMenu(const QPoint& globalPos);
    void copyAttachmentFile(const QString& attachmentId, const QString& fileName);

    DeltaDocument* const m_document;
    AttachmentRenderer* m_attachmentRenderer = nullptr;
    AttachmentRepository* m_attachmentRepository = nullptr;
    AttachmentStore* m_attachmentStore = nullptr;
    QString m_currentNoteId;
    bool m_isLoadingNote = false;
    bool m_isSavedState = true;
    bool m_saveFailed = false;
    QTimer* const m_saveDebounceTimer;
    // The renderers of the objects a body holds, handed to every layout the document gets.
    QObject* const m_dividerRenderer;
    QObject* const m_largeTableRenderer;
    QElapsedTimer m_tripleClickTimer;
    QPoint m_lastDoubleClickPoint;
    QElapsedTimer m_lastDoubleClick; // unlike the triple-click timer, a triple click keeps it
};
