#pragma once

#include "core/Note.h"

#include <QList>
#include <QListWidget>
#include <QPoint>
#include <QString>

#include <functional>

class QMimeData;

// The list of notes of the main window's middle pane and of the search, trash and
// shared-notes windows. It shows the notes in exactly the order it is given, never
// reads a repository and reports what the user does through signals carrying note
// ids. Every row is painted by NoteListDelegate from the item data roles below.
class NoteListWidget : public QListWidget
{
    Q_OBJECT

public:
    static constexpr int kNoteIdRole = Qt::UserRole;
    static constexpr int kTitleRole = Qt::UserRole + 1;
    static constexpr int kPreviewRole = Qt::UserRole + 2;
    static constexpr int kUpdatedAtRole = Qt::UserRole + 3;
    static constexpr int kNotebookNameRole = Qt::UserRole + 4;
    static constexpr int kTitleDerivedRole = Qt::UserRole + 5;
    static constexpr int kIsSharedRole = Qt::UserRole + 6;
    static constexpr int kSyncStatusRole = Qt::UserRole + 7;

    // A drag carries one note: the UTF-8 bytes of its id under this type.
    static constexpr char kNoteMimeType[] = "application/x-ombrel-note-id";

    explicit NoteListWidget(QWidget* parent = nullptr);

    void setNotebookNameResolver(std::function<QString(const QString&)> resolver);
    void setNotes(const QList<Note>& notes);
    void selectNote(const QString& noteId);
    QString selectedNoteId() const;

signals:
    void noteSelected(const QString& noteId);
    void noteDoubleClicked(const QString& noteId);
    void noteActivated(const QString& noteId);
    void noteDeleteRequested(const QString& noteId);
    void noteContextMenuRequested(const QString& noteId, const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    Qt::DropActions supportedDropActions() const override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // What one row shows, with the body it was worked out from. Title and preview
    // come from parsing the body, so a row whose body did not change keeps them and a
    // refresh with unchanged notes parses nothing.
    struct RowContent {
        QString id;
        QString body;
        QString title;
        QString preview;
        QDateTime updatedAt;
        QString notebookName;
        bool titleDerived = false;
        bool isShared = false;
        int syncStatus = 0;

        bool showsSameAs(const RowContent& other) const;
    };

    // The current note and the note at the top of the viewport with its offset.
    struct ViewPosition {
        QString currentId;
        QString anchorId;
        int anchorTop = 0;
    };

    RowContent rowContent(const Note& note, const RowContent* previous) const;
    static void applyRow(QListWidgetItem* item, const RowContent& row);
    bool sameRowOrder(const QList<Note>& notes) const;
    bool findSingleMove(const QList<Note>& notes, int* from, int* to) const;
    void updateRowsInPlace(const QList<Note>& notes);
    void rebuildRows(const QList<Note>& notes);
    ViewPosition viewPosition() const;
    void restoreViewPosition(const ViewPosition& position);

    void onCurrentChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void onDoubleClicked(QListWidgetItem* item);
    void onContextMenu(const QPoint& pos);

    std::function<QString(const QString&)> m_notebookNameResolver;
    // One entry per row, in row order.
    QList<RowContent> m_rows;
};
