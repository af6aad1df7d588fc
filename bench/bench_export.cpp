// Times the export of one large note (5,000 lines, 50 pictures) in every format and as
// a ZIP bundle, beside a reference measured in the same run on the same work: reading
// every attachment's bytes from the store and writing them, with the note's plain
// text, into one file. Then the same for half the note: an export that stays in
// proportion to the note takes about half as long.

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/UuidGenerator.h"
#include "hub/AppState.h"
#include "io/ExportService.h"

#include "common/BenchSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Every pixel gets its own random colour, which PNG can hardly compress, so the file stays near
// the raw 320 x 240 x 3 = 230,400 bytes and the store has real work to do. The same seed gives the
// same picture in every run.
QByteArray picture(int seed)
{
    QImage image(320, 240, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    // Pixels are set in runs of 8, so the width must be a multiple of 8: at 320 the last run
    // starts at 312 and ends at 319, the last valid column.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); x += 8)
            for (int i = 0; i < 8; ++i)
                image.setPixel(x + i, y, random.generate() | 0xff000000u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A note of `lines` lines (paragraphs, list items of every kind, a link now and then)
// with `pictures` pictures spread through it.
Note largeNote(AppState& state, int lines, int pictures, const QByteArray& bytes)
{
    // The note is stored with an empty body first, so the attachments inserted in the loop name a
    // note that already exists; the finished body follows with update().
    Note note;
    note.id = UuidGenerator::create();
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    note.body = QStringLiteral("[]");
    state.notes()->insert(note);
    QJsonArray ops;
    const QStringList kinds{QString(), QStringLiteral("bullet"), QStringLiteral("ordered"),
                            QStringLiteral("checked"), QStringLiteral("unchecked")};
    const int every = pictures > 0 ? lines / pictures : lines + 1;
    for (int i = 0; i < lines; ++i) {
        QJsonObject text{
            {QStringLiteral("insert"), QStringLiteral("Line %1 of the note, with some words").arg(i)}};
        if (i % 7 == 0)
            text.insert(
                QStringLiteral("attributes"),
                QJsonObject{{QStringLiteral("link"), QStringLiteral("https://example.com/%1").arg(i)}});
        ops.append(text);
        QJsonObject newline{{QStringLiteral("insert"), QStringLiteral("\n")}};
        const QString kind = kinds.at(i % kinds.size());
        if (!kind.isEmpty())
            newline.insert(QStringLiteral("attributes"), QJsonObject{{QStringLiteral("list"), kind}});
        ops.append(newline);
        if (i % every == every - 1) {
            Attachment attachment;
            attachment.id = UuidGenerator::create();
            attachment.noteId = note.id;
            attachment.filename = QStringLiteral("picture %1.png").arg(i);
            attachment.mimeType = QStringLiteral("image/png");
            attachment.sizeBytes = bytes.size();
            attachment.createdAt = QDateTime::currentDateTimeUtc();
            // Each attachment saves the same bytes under a new id, so 50 pictures are 50 reads for
            // an export and not one.
            state.attachments()->saveFile(attachment.id, bytes);
            state.attachments()->insert(attachment);
            ops.append(
                QJsonObject{{QStringLiteral("insert"),
                             QJsonObject{{QStringLiteral("ombrel-notes-attachment"),
                                          QStringLiteral("ombrel-notes://attachment/") + attachment.id}}}});
            // The embed gets a newline of its own, so the picture stands on a line apart from the
            // text after it.
            ops.append(QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}});
        }
    }
    note.body = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
    // The returned note carries the full body too, and measure() exports that copy without loading
    // it again.
    state.notes()->update(note);
    return note;
}

// The unavoidable part of an export: the attachments' bytes read and written once,
// with the note's text.
QByteArray reference(AppState& state, const Note& note, const QString& path)
{
    QByteArray all = ExportService::convertBody(note.body, ExportService::PlainText).toUtf8();
    for (const Attachment& attachment : state.attachments()->getByNoteId(note.id))
        all += state.attachments()->loadFile(attachment.id);
    // Opening for writing truncates, so each round writes the whole file anew.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(all);
    return all;
}

// The base is taken first, since each later row is printed as a multiple of it: 300 ms over a base
// of 100 ms prints as 3.0 x.
void measure(AppState& state, const Note& note, const QString& folder, const char* label)
{
    const double base = BenchSupport::medianMs(3, [&] { return reference(state, note, folder + "/ref"); });
    std::printf("%s: reference (read the pictures, write them and the text) %8.1f ms\n", label, base);
    struct Row {
        const char* name;
        ExportService::Format format;
        bool bundle;
    };
    const Row rows[] = {{"markdown", ExportService::Markdown, false},
                        {"html", ExportService::Html, false},
                        {"pdf", ExportService::Pdf, false},
                        {"html bundle", ExportService::Html, true}};
    for (const Row& row : rows) {
        // The path is numbered by format alone, so the plain HTML row and the bundle row pass the
        // same one and differ only in the bundle flag.
        const QString path = folder + QStringLiteral("/out") + QString::number(int(row.format));
        const double ms = BenchSupport::medianMs(3, [&] {
            return ExportService::exportNote(note, path, row.format, row.bundle, state.attachments())
                .filePath;
        });
        std::printf("%s: %-12s %8.1f ms  %6.1f x reference\n", label, row.name, ms, ms / base);
        // Shows each row as soon as it is measured, even when the output goes to a pipe or a file.
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application and the state, so the folder is removed only after both are
    // gone.
    QTemporaryDir data;
    qputenv("NOTES_DATA_DIR", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    AppState state;
    if (!state.initialize())
        return 1;
    const QByteArray bytes = picture(7);
    std::printf("one picture: %lld bytes\n", static_cast<long long>(bytes.size()));
    QTemporaryDir out;
    // Both notes have one picture per 100 lines, so the second is half the first in text and
    // pictures alike. They share one store, but the reference and the exports are given a single
    // note.
    measure(state, largeNote(state, 5000, 50, bytes), out.path(), "5,000 lines, 50 pictures");
    measure(state, largeNote(state, 2500, 25, bytes), out.path(), "2,500 lines, 25 pictures");
    return 0;
}
