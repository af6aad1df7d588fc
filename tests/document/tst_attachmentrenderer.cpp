/*
 * Checks that attachments embedded in a text document are drawn as pictures fitted to the column,
 * or as a labelled chip when there is no picture to show. One database, store and theme manager,
 * set up in initTestCase(), serve the whole run. A test adds a record and its file, makes a
 * renderer of its own so that the lookup cache starts empty, and then asks it for a size, a
 * resolved entry or a painting. Paintings land on a white image whose pixels are compared, or on a
 * device that records the text and shapes drawn.
 */
#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "core/DateUtil.h"
#include "core/UuidGenerator.h"
#include "document/AttachmentRenderer.h"
#include "document/RichTextProperties.h"
#include "document/ThemeManager.h"
#include "support/RecordingPaintDevice.h"
#include "support/TestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QSqlQuery>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString kUrlPrefix = QStringLiteral("ombrel-notes://attachment/");

// PNG is lossless, so a decoded picture has exactly this colour and the pixel checks can ask for
// equality.
QByteArray pngBytes(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds the character format of an embed: the object type picks the handler, and the value
// property names the attachment, as a full URL or a bare id.
QTextCharFormat objectFormat(const QString& value)
{
    QTextCharFormat format;
    format.setObjectType(kAttachmentObjectType);
    format.setProperty(kEmbedKeyProperty, QStringLiteral("ombrel-notes-attachment"));
    format.setProperty(kEmbedValueProperty, value);
    return format;
}

} // namespace

class TestAttachmentRenderer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void picturesFitTheColumn_data();
    void picturesFitTheColumn();
    void pictureDrawnAtTopLeft();
    void chipSize_data();
    void chipSize();
    void unusableAttachmentsBecomeChips_data();
    void unusableAttachmentsBecomeChips();
    void missesStayCachedUntilCleared();
    void oneLookupPerAttachment();
    void bareIdAndUrlAreOneKey();
    void idsNeverReachOutsideTheStore();
    void chipColoursFollowTheme();
    void chipIconNeedsNoFont_data();
    void chipIconNeedsNoFont();
    void layoutUsesRegisteredHandler();

private:
    QString addAttachment(const QString& fileName, const QString& mimeType, const QByteArray& bytes);
    QImage paint(AttachmentRenderer& renderer, const QString& value, const QSizeF& size,
                 const QPointF& origin = QPointF(10, 10));

    // Members are destroyed in reverse order: the repository before the database it points to, and
    // both before the folder that holds the database file.
    TestDataDir m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<AttachmentRepository> m_repo;
    std::unique_ptr<ThemeManager> m_themes;
    // The one note that owns the attachments of the whole run; initTestCase() inserts it.
    const QString m_noteId = UuidGenerator::create();
};

void TestAttachmentRenderer::initTestCase()
{
    QVERIFY(m_data.isValid());
    m_db = std::make_unique<Database>();
    QVERIFY(m_db->open(m_data.filePath(QStringLiteral("attachments.db"))));
    QVERIFY(m_db->runMigrations());
    m_repo = std::make_unique<AttachmentRepository>(m_db.get());
    m_themes = std::make_unique<ThemeManager>(nullptr);

    // Attachment records must belong to a note.
    QSqlQuery insert(m_db->db());
    QVERIFY(insert.prepare(QStringLiteral(
        "INSERT INTO notes (id, body, created_at, updated_at, modified_at) VALUES (?, ?, ?, ?, ?)")));
    const QString now = DateUtil::toIso(QDateTime::currentDateTimeUtc());
    insert.addBindValue(m_noteId);
    insert.addBindValue(QStringLiteral("[{\"insert\":\"\\n\"}]"));
    insert.addBindValue(now);
    insert.addBindValue(now);
    insert.addBindValue(now);
    QVERIFY2(insert.exec(), qPrintable(insert.lastQuery()));
}

void TestAttachmentRenderer::init()
{
    // A test may leave the dark theme behind, and the theme manager is shared.
    m_themes->applyTheme(ThemeManager::Light);
}

QString TestAttachmentRenderer::addAttachment(const QString& fileName, const QString& mimeType,
                                              const QByteArray& bytes)
{
    Attachment attachment;
    attachment.id = UuidGenerator::create();
    attachment.noteId = m_noteId;
    attachment.filename = fileName;
    attachment.mimeType = mimeType;
    attachment.sizeBytes = bytes.size();
    attachment.createdAt = QDateTime::currentDateTimeUtc();
    // The file is saved first, so a failed save leaves no record behind; a null id tells the
    // caller that either step failed.
    if (!m_repo->saveFile(attachment.id, bytes) || !m_repo->insert(attachment))
        return QString();
    return attachment.id;
}

QImage TestAttachmentRenderer::paint(AttachmentRenderer& renderer, const QString& value, const QSizeF& size,
                                     const QPointF& origin)
{
    // With the default origin this leaves a white margin of 10 px on each side, in which stray
    // painting shows.
    QImage canvas(int(size.width()) + 20, int(size.height()) + 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // No document is passed: the renderer has to work from the format alone.
    renderer.drawObject(&painter, QRectF(origin, size), nullptr, 0, objectFormat(value));
    painter.end();
    return canvas;
}

void TestAttachmentRenderer::picturesFitTheColumn_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSizeF>("laidOut");
    // 800 * 560 / 1200 is 373.3, taken as 373, with 4 px added below the picture.
    QTest::newRow("wide is scaled in proportion") << QSize(1200, 800) << QSizeF(560, 373 + 4);
    QTest::newRow("exactly the column width") << QSize(560, 100) << QSizeF(560, 104);
    // Pictures are made smaller to fit but not enlarged.
    QTest::newRow("small stays as it is") << QSize(300, 200) << QSizeF(300, 204);
}

void TestAttachmentRenderer::picturesFitTheColumn()
{
    QFETCH(QSize, source);
    QFETCH(QSizeF, laidOut);
    const QString id =
        addAttachment(QStringLiteral("photo.png"), QStringLiteral("image/png"), pngBytes(source, Qt::red));
    QVERIFY(!id.isEmpty());

    AttachmentRenderer renderer(m_repo.get(), nullptr);
    QCOMPARE(renderer.intrinsicSize(nullptr, 0, objectFormat(kUrlPrefix + id)), laidOut);
    const AttachmentRenderer::Resolved entry = renderer.resolve(kUrlPrefix + id);
    QVERIFY(entry.valid);
    QVERIFY(entry.isImage);
    QCOMPARE(entry.fileName, QStringLiteral("photo.png"));
    QCOMPARE(entry.mimeType, QStringLiteral("image/png"));
}

void TestAttachmentRenderer::pictureDrawnAtTopLeft()
{
    const QString id = addAttachment(QStringLiteral("big.png"), QStringLiteral("image/png"),
                                     pngBytes(QSize(1200, 800), Qt::red));
    AttachmentRenderer renderer(m_repo.get(), nullptr);
    const QSizeF size = renderer.intrinsicSize(nullptr, 0, objectFormat(kUrlPrefix + id));
    const QImage canvas = paint(renderer, kUrlPrefix + id, size);

    // Scaled picture from (10,10) to (569,382); the 4 px below it stay empty.
    QCOMPARE(canvas.pixelColor(10, 10), QColor(Qt::red));
    QCOMPARE(canvas.pixelColor(569, 382), QColor(Qt::red));
    // Column 570 is the first past the picture (10 + 560) and row 383 the first below it (10 +
    // 373), so a picture one pixel too large fails here.
    QCOMPARE(canvas.pixelColor(570, 200), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(300, 383), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(9, 9), QColor(Qt::white));
}

void TestAttachmentRenderer::chipSize_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("short name") << "report.pdf";
    QTest::newRow("long name")
        << "quarterly-financial-statement-with-every-appendix-and-the-auditors-notes-2024.pdf";
}

void TestAttachmentRenderer::chipSize()
{
    QFETCH(QString, fileName);
    const QString id = addAttachment(fileName, QStringLiteral("application/pdf"), QByteArray("%PDF-1.4"));
    AttachmentRenderer renderer(m_repo.get(), nullptr);

    // The expected width is worked out from the font in use, since text widths differ between
    // systems; the chip takes 48 px besides its name and 200 px at the least.
    const qreal nameWidth = QFontMetricsF(QGuiApplication::font()).horizontalAdvance(fileName);
    const QSizeF size = renderer.intrinsicSize(nullptr, 0, objectFormat(kUrlPrefix + id));
    QCOMPARE(size.height(), 36.0);
    QCOMPARE(size.width(), std::max(200.0, nameWidth + 48));
    // Makes sure that the long name really passes the minimum; otherwise both rows would test the
    // same case.
    if (QTest::currentDataTag() == QLatin1String("long name"))
        QVERIFY(size.width() > 200);

    // The label is drawn in the font it was measured with: painting with the editor's
    // larger body font must not change it (it would cut long names short).
    auto draw = [&](const QFont* painterFont) {
        QImage canvas(int(size.width()) + 20, 56, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        if (painterFont)
            painter.setFont(*painterFont);
        renderer.drawObject(&painter, QRectF(QPointF(10, 10), size), nullptr, 0,
                            objectFormat(kUrlPrefix + id));
        return canvas;
    };
    QFont large = QGuiApplication::font();
    large.setPixelSize(24);
    // Equal pixel for pixel, so the font set on the painter may not reach the label.
    QCOMPARE(draw(&large), draw(nullptr));
}

void TestAttachmentRenderer::unusableAttachmentsBecomeChips_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("label"); // the name the chip shows
    QTest::newRow("no repository") << "norepo"
                                   << "Attachment";
    QTest::newRow("no record") << "norecord"
                               << "Attachment";
    QTest::newRow("empty value") << "empty"
                                 << "Attachment";
    QTest::newRow("image bytes that do not decode") << "garbage"
                                                    << "broken.png";
    QTest::newRow("image whose file is gone") << "nofile"
                                              << "gone.jpg";
}

void TestAttachmentRenderer::unusableAttachmentsBecomeChips()
{
    QFETCH(QString, kind);
    QFETCH(QString, label);

    // A fresh id with nothing stored under it serves both the "no repository" and the "no record"
    // row.
    QString value = kUrlPrefix + UuidGenerator::create();
    if (kind == QLatin1String("empty")) {
        value.clear();
    } else if (kind == QLatin1String("garbage")) {
        value = kUrlPrefix + addAttachment(label, QStringLiteral("image/png"), QByteArray("not a picture"));
    } else if (kind == QLatin1String("nofile")) {
        const QString id =
            addAttachment(label, QStringLiteral("image/jpeg"), pngBytes(QSize(8, 8), Qt::blue));
        // Only the file goes; the record stays and still supplies the name for the chip.
        QVERIFY(QFile::remove(m_repo->filePath(id)));
        value = kUrlPrefix + id;
    }

    AttachmentRenderer renderer(kind == QLatin1String("norepo") ? nullptr : m_repo.get(), nullptr);
    const AttachmentRenderer::Resolved entry = renderer.resolve(value);
    // A failed lookup still gives a valid entry, just without an image; the chip is drawn from
    // that.
    QVERIFY(entry.valid);
    QVERIFY(entry.image.isNull());

    const qreal nameWidth = QFontMetricsF(QGuiApplication::font()).horizontalAdvance(label);
    QCOMPARE(renderer.intrinsicSize(nullptr, 0, objectFormat(value)),
             QSizeF(std::max(200.0, nameWidth + 48), 36));
    // "Attachment" is the chip's fallback label and not the entry's file name, which is empty
    // without a record, as missesStayCachedUntilCleared() shows; so the name is compared only
    // where a record exists.
    if (label != QLatin1String("Attachment"))
        QCOMPARE(entry.fileName, label);

    // A chip paints its fill inside the rounded border.
    const QImage canvas = paint(renderer, value, QSizeF(200, 36));
    QCOMPARE(canvas.pixelColor(14, 12), QColor(QStringLiteral("#ECEEF1")));
}

void TestAttachmentRenderer::missesStayCachedUntilCleared()
{
    const QString id = UuidGenerator::create();
    AttachmentRenderer renderer(m_repo.get(), nullptr);
    // The miss itself is cached: this entry is what the next calls return.
    QVERIFY(renderer.resolve(id).fileName.isEmpty());

    // The record and file arrive later (as from sync): the chip stays until the cache goes.
    Attachment attachment;
    attachment.id = id;
    attachment.noteId = m_noteId;
    attachment.filename = QStringLiteral("late.png");
    attachment.mimeType = QStringLiteral("image/png");
    attachment.createdAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_repo->saveFile(id, pngBytes(QSize(40, 30), Qt::green)));
    QVERIFY(m_repo->insert(attachment));
    QVERIFY(renderer.resolve(id).image.isNull());

    // invalidate removes exactly the key it is given.
    renderer.invalidate(kUrlPrefix + id);
    // Entries are kept under the bare id, so the URL form above removed nothing; a caller that
    // holds a URL has to strip the prefix first.
    QVERIFY(renderer.resolve(id).image.isNull());
    renderer.invalidate(id);
    QCOMPARE(renderer.resolve(id).image.size(), QSize(40, 30));

    const QString other =
        addAttachment(QStringLiteral("x.png"), QStringLiteral("image/png"), pngBytes(QSize(5, 5), Qt::green));
    QVERIFY(renderer.resolve(other).isImage);
    QVERIFY(m_repo->deleteById(id));
    renderer.clearCache();
    // The picture was cached before its record went, so an empty image proves that the cache was
    // cleared.
    QVERIFY(renderer.resolve(id).image.isNull());
    QCOMPARE(renderer.resolve(other).fileName, QStringLiteral("x.png"));
}

void TestAttachmentRenderer::oneLookupPerAttachment()
{
    const QString id = addAttachment(QStringLiteral("twice.png"), QStringLiteral("image/png"),
                                     pngBytes(QSize(50, 40), Qt::darkCyan));
    AttachmentRenderer renderer(m_repo.get(), nullptr);
    const QSizeF size = renderer.intrinsicSize(nullptr, 0, objectFormat(kUrlPrefix + id));
    const QImage first = paint(renderer, kUrlPrefix + id, size);

    // With record and file gone, the second embed still draws from the first lookup.
    QVERIFY(m_repo->deleteById(id));
    // Measuring and painting both have to come from the cache now; a new lookup would find nothing
    // and give a chip of height 36 instead of 44.
    QCOMPARE(renderer.intrinsicSize(nullptr, 0, objectFormat(kUrlPrefix + id)), size);
    QCOMPARE(paint(renderer, kUrlPrefix + id, size), first);
}

void TestAttachmentRenderer::bareIdAndUrlAreOneKey()
{
    const QString id = addAttachment(QStringLiteral("bare.png"), QStringLiteral("image/png"),
                                     pngBytes(QSize(20, 10), Qt::magenta));
    AttachmentRenderer renderer(m_repo.get(), nullptr);
    // This call fills the cache under the bare id; after the record is deleted, the URL form can
    // only succeed by reaching that same entry.
    QCOMPARE(renderer.resolve(id).image.size(), QSize(20, 10));
    QVERIFY(m_repo->deleteById(id));
    QCOMPARE(renderer.resolve(kUrlPrefix + id).image.size(), QSize(20, 10));
    // The prefix is matched exactly; another scheme is taken as an id and finds nothing.
    QVERIFY(renderer.resolve(QStringLiteral("OMBREL-NOTES://attachment/") + id).fileName.isEmpty());
}

void TestAttachmentRenderer::idsNeverReachOutsideTheStore()
{
    // A picture outside the attachments folder, and records whose ids try to reach it
    // (a record can come from an import or a sync pull, so its id is outside input too).
    QFile outside(m_data.filePath(QStringLiteral("secret.png")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    // A real picture, so that an id which did reach it would yield an image and fail the test.
    outside.write(pngBytes(QSize(30, 30), Qt::black));
    outside.close();

    // Climbing out with a slash, an absolute path, and climbing out with a backslash, which is a
    // separator on Windows.
    const QStringList ids = {QStringLiteral("../secret.png"), m_data.filePath(QStringLiteral("secret.png")),
                             QStringLiteral("..\\secret.png")};
    AttachmentRenderer renderer(m_repo.get(), nullptr);
    for (const QString& id : ids) {
        Attachment attachment;
        attachment.id = id;
        attachment.noteId = m_noteId;
        attachment.filename = QStringLiteral("secret.png");
        attachment.mimeType = QStringLiteral("image/png");
        attachment.createdAt = QDateTime::currentDateTimeUtc();
        QVERIFY(m_repo->insert(attachment));

        const AttachmentRenderer::Resolved entry = renderer.resolve(kUrlPrefix + id);
        QVERIFY2(entry.image.isNull(), qPrintable(id));
        // The record was found, so the missing image comes from the file step and not from a
        // failed lookup.
        QCOMPARE(entry.fileName, QStringLiteral("secret.png"));
        QCOMPARE(renderer.intrinsicSize(nullptr, 0, objectFormat(kUrlPrefix + id)).height(), 36.0);
    }
}

void TestAttachmentRenderer::chipColoursFollowTheme()
{
    const QString chipId = addAttachment(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "hello");
    const QString pictureId = addAttachment(QStringLiteral("p.png"), QStringLiteral("image/png"),
                                            pngBytes(QSize(30, 20), Qt::darkYellow));
    AttachmentRenderer renderer(m_repo.get(), nullptr);

    // Half-pixel origin: the 1 px border then covers whole pixel rows.
    const QPointF origin(10.5, 10.5);
    // One renderer paints under both themes with no clearCache() in between, so the colours have
    // to be read when painting and not kept with the cached entry.
    m_themes->applyTheme(ThemeManager::Dark);
    const QImage darkChip = paint(renderer, chipId, QSizeF(200, 36), origin);
    const QImage darkPicture = paint(renderer, pictureId, QSizeF(30, 24));
    m_themes->applyTheme(ThemeManager::Light);
    const QImage lightChip = paint(renderer, chipId, QSizeF(200, 36), origin);
    const QImage lightPicture = paint(renderer, pictureId, QSizeF(30, 24));

    QCOMPARE(darkChip.pixelColor(14, 14), QColor(QStringLiteral("#2A2D31")));
    QCOMPARE(lightChip.pixelColor(14, 14), QColor(QStringLiteral("#ECEEF1")));
    QCOMPARE(darkChip.pixelColor(100, 10), QColor(QStringLiteral("#3A3A3A")));
    QCOMPARE(lightChip.pixelColor(100, 10), QColor(QStringLiteral("#E0E0E0")));
    // The bottom border is centred 34 px below the origin: 10.5 + 34 = 44.5, the middle of row 44.
    QCOMPARE(lightChip.pixelColor(100, 44), QColor(QStringLiteral("#E0E0E0")));
    // The chip leaves the last 2 px of its rectangle unpainted.
    QCOMPARE(lightChip.pixelColor(100, 45), QColor(Qt::white));
    QCOMPARE(lightChip.pixelColor(100, 46), QColor(Qt::white));

    // The label is drawn in the muted text colour (glyph edges are blended, so the
    // closest pixel is taken).
    auto closestDistance = [](const QImage& image, const QColor& colour) {
        int best = 255 * 3;
        // These ranges stay inside the border, so its colour cannot be picked.
        for (int y = 12; y < 44; ++y)
            for (int x = 22; x < 200; ++x) {
                const QColor c = image.pixelColor(x, y);
                best =
                    std::min(best, std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                                       std::abs(c.blue() - colour.blue()));
            }
        return best;
    };
    // 40 is far below the distance of the background: the dark fill #2A2D31 is 154 + 153 + 158 =
    // 465 away from this text colour.
    QVERIFY(closestDistance(darkChip, QColor(QStringLiteral("#C4C6CF"))) < 40);
    QVERIFY(closestDistance(lightChip, QColor(QStringLiteral("#44474E"))) < 40);
    QCOMPARE(darkPicture, lightPicture);
}

void TestAttachmentRenderer::chipIconNeedsNoFont_data()
{
    QTest::addColumn<int>("theme");
    QTest::newRow("light") << int(ThemeManager::Light);
    QTest::newRow("dark") << int(ThemeManager::Dark);
}

// The chip's icon is drawn, not typed: no character of its text may be one that the
// fonts at hand cannot draw, which would show as an empty box.
void TestAttachmentRenderer::chipIconNeedsNoFont()
{
    QFETCH(int, theme);
    m_themes->applyTheme(ThemeManager::Theme(theme));
    const QString chipId = addAttachment(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "hello");
    AttachmentRenderer renderer(m_repo.get(), nullptr);
    RecordingDevice device;
    {
        // The painter has to end before the recording is read, hence the inner scope.
        QPainter painter(&device);
        renderer.drawObject(&painter, QRectF(10, 10, 200, 36), nullptr, 0, objectFormat(chipId));
    }
    const RecordingEngine& drawn = device.engine();
    // An icon typed as a character would show up as a second text or as part of the label.
    QCOMPARE(drawn.texts.size(), 1);
    const RecordingEngine::Text& label = drawn.texts.first();
    QCOMPARE(label.text, QStringLiteral("notes.txt"));
    // Shaping the label again with its recorded font shows which glyphs Qt picks, fallback fonts
    // included; glyphRuns() has nothing to return until a line has been laid out.
    QTextLayout layout(label.text, label.font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Glyph index 0 is a font's glyph for a missing character.
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            QVERIFY(glyph != 0);
    // The icon is a stroke in the label's colour.
    QVERIFY(std::any_of(drawn.shapes.cbegin(), drawn.shapes.cend(), [&](const RecordingEngine::Shape& shape) {
        // The border cannot match by chance, as chipColoursFollowTheme() finds it in a colour
        // other than the text's.
        return !shape.filled && shape.pen == label.color;
    }));
}

void TestAttachmentRenderer::layoutUsesRegisteredHandler()
{
    const QString id = addAttachment(QStringLiteral("inline.png"), QStringLiteral("image/png"),
                                     pngBytes(QSize(900, 300), Qt::red));
    AttachmentRenderer renderer(m_repo.get(), nullptr);
    QTextDocument document;
    // Without the margin the document's size is that of its content.
    document.setDocumentMargin(0);
    // The layout does not own the handler; renderer is declared before the document and so
    // outlives it.
    document.documentLayout()->registerHandler(kAttachmentObjectType, &renderer);
    QTextCursor cursor(&document);
    // The object replacement character carries the format; the layout sees its object type and
    // asks the registered handler for the size.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), objectFormat(kUrlPrefix + id));

    const QSizeF laidOut = document.documentLayout()->documentSize();
    // 900 x 300 is scaled to 560 x 186.7, and the 4 px below bring that to at least 190. The
    // bounds are lower limits because the text line around the picture may add height.
    QVERIFY2(laidOut.width() >= 560 && laidOut.height() >= 190, qPrintable(QString::number(laidOut.width())));
}

// Font metrics and text drawing need a GUI application, which the guiless variant does not create.
QTEST_MAIN(TestAttachmentRenderer)
#include "tst_attachmentrenderer.moc"
