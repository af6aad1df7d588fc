// libFuzzer target for the reading of a NoteStation export's JSON members: any bytes
// as the index, as a notebook and as a note, the note then written as a body with
// every attachment it lists in place. Whatever the bytes, a data member is named by a
// digest only, every time is one the store can write, and the body is a list of ops
// ending in a line. scripts/fuzz.sh seeds it with the members of the import's tests.
#include "FuzzSupport.h"

#include "core/DateUtil.h"
#include "io/NoteStationReader.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace {

bool storable(const QDateTime& time)
{
    return time.isValid() && !DateUtil::toIso(time).isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);

    const NoteStationIndex index = NoteStationReader::readIndex(bytes);
    Q_UNUSED(index);

    const NoteStationNotebook notebook = NoteStationReader::readNotebook(bytes, now);
    fuzzCheck(!notebook.name.isEmpty(), "a notebook has a name");
    fuzzCheck(storable(notebook.createdAt) && storable(notebook.updatedAt), "notebook times are storable");

    const NoteStationNote note = NoteStationReader::readNote(bytes, now);
    fuzzCheck(storable(note.createdAt) && storable(note.updatedAt), "note times are storable");
    QMap<QString, QString> attachmentIds;
    int n = 0;
    for (const NoteStationAttachment& attachment : note.attachments) {
        fuzzCheck(attachment.dataMember.startsWith(QLatin1String("file_")) &&
                      NoteStationReader::isDigest(attachment.dataMember.mid(5)),
                  "a data member is named by a digest", attachment.dataMember);
        fuzzCheck(!attachment.filename.isEmpty() && !attachment.mimeType.isEmpty(),
                  "an attachment has a file name and a type");
        if (!attachment.ref.isEmpty())
            attachmentIds.insert(
                attachment.ref,
                QStringLiteral("00000000-0000-4000-8000-%1").arg(++n, 12, 10, QLatin1Char('0')));
    }

    const QString body = NoteStationReader::noteBody(note, attachmentIds);
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(body.toUtf8(), &error);
    fuzzCheck(error.error == QJsonParseError::NoError && parsed.isArray(), "the body is a JSON array", body);
    const QJsonArray ops = parsed.array();
    fuzzCheck(!ops.isEmpty(), "the body has a line", body);
    const QString last = ops.last().toObject().value(QLatin1String("insert")).toString();
    fuzzCheck(last.endsWith(QLatin1Char('\n')), "the body ends in a line", body);
    return 0;
}
