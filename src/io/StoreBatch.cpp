/*
 * Gathers an import's writes into transactions: begin() opens one, the wrote calls keep pending
 * tallies, and itemDone() commits a full batch. commit() settles the tallies into the caller's
 * result. A last, partly filled batch waits for the destructor, so store and result must outlive
 * this object.
 */
#include "io/StoreBatch.h"

#include "core/AttachmentRepository.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "io/ImportResult.h"

#include <QFile>

StoreBatch::StoreBatch(NoteRepository* store, ImportResult* result, int size)
    : m_store(store), m_result(result), m_size(size > 0 ? size : kDefaultSize)
{
}

StoreBatch::~StoreBatch()
{
    // Runs first so that the last batch counts towards the threshold below.
    commit();
    if (m_committedItems >= kFoldLogsAfter)
        m_store->foldWriteAheadLogs();
}

void StoreBatch::begin()
{
    if (m_open)
        return;
    m_open = true;
    m_inTransaction = m_store->beginTransaction();
}

void StoreBatch::wroteItem()
{
    ++m_imported;
}

void StoreBatch::wroteAttachment(const QString& filePath)
{
    ++m_attachments;
    m_files.append(filePath);
}

void StoreBatch::itemDone()
{
    // Refused notes count too: at size 200, 150 stored and 50 refused fill a batch.
    if (++m_items >= m_size)
        commit();
}

bool StoreBatch::commit()
{
    // Stays true when no transaction was opened, so the tallies then count as imported.
    bool committed = true;
    if (m_open && m_inTransaction) {
        committed = m_store->commitTransaction();
        if (!committed)
            m_store->rollbackTransaction();
    }
    if (committed) {
        m_committedItems += m_items;
        m_result->imported += m_imported;
        m_result->attachments += m_attachments;
    } else {
        // storeNote() has already counted refused notes as errors; adding m_items would count them
        // twice.
        m_result->errors += m_imported;
        for (const QString& path : qAsConst(m_files))
            QFile::remove(path);
    }
    m_open = false;
    m_inTransaction = false;
    m_items = 0;
    m_imported = 0;
    m_attachments = 0;
    m_files.clear();
    return committed;
}

bool StoreBatch::storeNote(const Note& note, const QList<StagedAttachment>& staged,
                           AttachmentRepository* attachments)
{
    begin();
    if (!m_store->insert(note)) {
        ++m_result->errors;
        itemDone();
        return false;
    }
    wroteItem();
    for (const StagedAttachment& attachment : staged) {
        if (attachments->store(attachment.attachment, attachment.data) ==
            AttachmentRepository::StoreResult::Stored)
            wroteAttachment(attachments->filePath(attachment.attachment.id));
    }
    itemDone();
    return true;
}
