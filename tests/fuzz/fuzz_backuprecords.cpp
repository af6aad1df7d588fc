// libFuzzer target for the records of a backup archive: any bytes as a notebook, a
// note and an attachments list. A record read back from what was written of it must
// read the same (a restore of a restored backup changes nothing), and no id may name
// a file outside its folder. scripts/fuzz.sh seeds it with records as a backup writes
// them.
#include "FuzzSupport.h"

#include "io/BackupRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Validity is compared first, so two invalid times match and an invalid one never matches a valid
// one; == decides only between two valid times.
bool sameTime(const QDateTime& a, const QDateTime& b)
{
    return a.isValid() == b.isValid() && (!a.isValid() || a == b);
}

// An absent time differs from a present but invalid one: has_value() must agree before either side
// is dereferenced.
bool sameTime(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    return a.has_value() == b.has_value() && (!a || sameTime(*a, *b));
}

void checkFileName(const QString& id)
{
    const QString name = BackupRecords::recordFileName(id);
    // "." and ".." hold no slash, yet they name the folder itself and its parent, so they are
    // ruled out by whole-name comparison; a name such as "a..b" passes.
    fuzzCheck(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
                  !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)),
              "a record's file name stays in its folder", name);
}

// The input is never compared with what was read from it, since a reader may drop or replace
// fields. What must hold is that the first reading, written and read again, gives the same fields.
void checkNotebook(const QJsonObject& object)
{
    const Notebook read = BackupRecords::notebookFromJson(object);
    const Notebook again = BackupRecords::notebookFromJson(BackupRecords::toJson(read));
    fuzzCheck(again.id == read.id && again.name == read.name && again.isDefault == read.isDefault &&
                  again.isShared == read.isShared && again.ownerId == read.ownerId &&
                  again.version == read.version && sameTime(again.createdAt, read.createdAt) &&
                  sameTime(again.updatedAt, read.updatedAt) && sameTime(again.deletedAt, read.deletedAt),
              "a notebook reads back as written", QString::fromUtf8(QJsonDocument(object).toJson()));
    checkFileName(read.id);
}

// Same rule as checkNotebook: the second reading is held against the first, not against the input.
// The note's own id is tested as a file name; its notebookId is only compared.
void checkNote(const QJsonObject& object)
{
    const Note read = BackupRecords::noteFromJson(object);
    const Note again = BackupRecords::noteFromJson(BackupRecords::toJson(read));
    fuzzCheck(again.id == read.id && again.notebookId == read.notebookId && again.body == read.body &&
                  again.version == read.version && sameTime(again.createdAt, read.createdAt) &&
                  sameTime(again.updatedAt, read.updatedAt) && sameTime(again.modifiedAt, read.modifiedAt) &&
                  sameTime(again.deletedAt, read.deletedAt),
              "a note reads back as written", QString::fromUtf8(QJsonDocument(object).toJson()));
    checkFileName(read.id);
}

void checkAttachments(const QJsonObject& object)
{
    // A missing or mistyped "attachments" turns into an empty array, so the loop does not run; an
    // element that is no object reaches the reader as an empty one.
    for (const QJsonValue& value : object.value(QLatin1String("attachments")).toArray()) {
        const std::optional<Attachment> read = BackupRecords::attachmentFromJson(value.toObject());
        if (!read)
            continue;
        // The id has to come through recordFileName unchanged. With notebooks and notes only the
        // resulting name is checked, so there an id may differ from its file name.
        fuzzCheck(BackupRecords::recordFileName(read->id) == read->id && !read->noteId.isEmpty() &&
                      read->createdAt.isValid(),
                  "a taken attachment names its own file and its note", read->id);
        const std::optional<Attachment> again =
            BackupRecords::attachmentFromJson(BackupRecords::toJson(*read));
        // Testing again first guards the dereferences after it, and makes it a failure when the
        // reader refuses a record written from one it accepted.
        fuzzCheck(again && again->id == read->id && again->noteId == read->noteId &&
                      again->filename == read->filename && again->mimeType == read->mimeType &&
                      sameTime(again->createdAt, read->createdAt),
                  "an attachment reads back as written", read->id);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes are wrapped without a copy, so this array must not outlive the call: the buffer
    // belongs to libFuzzer.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // Bytes that do not parse, or whose top level is no object, give an empty object here. The
    // checks still run on it, so the readers also have to cope with every field missing.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    checkNotebook(object);
    checkNote(object);
    checkAttachments(object);
    return 0;
}
