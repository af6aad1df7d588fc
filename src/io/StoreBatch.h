#pragma once

#include "core/Attachment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class AttachmentRepository;
class NoteRepository;
struct ImportResult;
struct Note;

// An attachment prepared for an imported note: stored only once its note is.
struct StagedAttachment {
    Attachment attachment;
    QByteArray data;
};

// Groups the writes of a large import into transactions of a bounded number of items,
// so that the store commits once per batch instead of once per row.
//
// What an item wrote only counts in the result once its batch is committed. When a
// commit fails the batch's rows are gone: its items are counted as errors instead and
// the attachment files written for them are removed, so the counts say what is stored.
class StoreBatch
{
public:
    static constexpr int kDefaultSize = 200;
    // After this many committed items the batch, as it ends, folds the store's write-ahead
    // logs into its files, so the quit that follows a large import has nothing to fold.
    static constexpr int kFoldLogsAfter = 1000;

    StoreBatch(NoteRepository* store, ImportResult* result, int size = kDefaultSize);
    ~StoreBatch();
    StoreBatch(const StoreBatch&) = delete;
    StoreBatch& operator=(const StoreBatch&) = delete;

    // Before an item's writes: opens a transaction when none is open.
    void begin();
    // An item (notebook or note) was written; `imported` + 1 once committed.
    void wroteItem();
    // An attachment was stored, record and file; `attachments` + 1 once committed.
    void wroteAttachment(const QString& filePath);
    // After an item's writes: commits once the batch is full.
    void itemDone();
    // Commits what is open. False when the commit failed.
    bool commit();

    // One imported note as an item: the note, then each of its staged attachments,
    // record and file. A refused note is an error and keeps none of its attachments; an
    // attachment whose file cannot be written loses its record too. False when the
    // note was refused.
    bool storeNote(const Note& note, const QList<StagedAttachment>& staged,
                   AttachmentRepository* attachments);

private:
    NoteRepository* const m_store;
    ImportResult* const m_result;
    const int m_size;
    bool m_open = false;
    bool m_inTransaction = false;
    int m_items = 0;
    int m_imported = 0;
    int m_attachments = 0;
    int m_committedItems = 0;
    QStringList m_files;
};
