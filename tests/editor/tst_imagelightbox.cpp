/*
 * Drives an ImageLightbox through its public calls and through synthetic key and wheel events,
 * then reads the outcome from the QGraphicsView inside it. The expected window sizes are worked
 * out for a 1920 x 1080 screen, so main sets that screen up before QApplication exists and
 * initTestCase confirms it. The zoom tests build a box, show it, wait until it is exposed and then
 * record the fitted zoom, because fitting happens on the first show.
 */
#include "editor/ImageLightbox.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

QImage makeImage(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    // A QImage built from a size has uninitialised pixels, so the fill gives it defined content.
    image.fill(Qt::darkCyan);
    return image;
}

// Finds the view by type among the box's descendants, so the box must contain a QGraphicsView
// before zoomOf or a test dereferences the result.
QGraphicsView* viewOf(ImageLightbox& box)
{
    return box.findChild<QGraphicsView*>();
}

// Reads the horizontal scale of the view's transform. This equals the zoom as long as the view is
// scaled evenly and not rotated.
double zoomOf(ImageLightbox& box)
{
    return viewOf(box)->transform().m11();
}

void sendWheel(QWidget* viewport, const QPoint& angleDelta)
{
    // The event is aimed at the middle of the viewport and carries an empty pixel delta, leaving
    // the angle delta as the sole measure of movement.
    const QPointF pos = QRectF(viewport->rect()).center();
    QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers synchronously, so callers can read the new zoom or scroll position right
    // after sendWheel returns.
    QApplication::sendEvent(viewport, &event);
}

} // namespace

class TestImageLightbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initialSize_data();
    void initialSize();
    void captionIsShownAsText();
    void firstShowFitsSmallImageEnlarged();
    void zoomKeys_data();
    void zoomKeys();
    void closeKeysAcceptAndDelete_data();
    void closeKeysAcceptAndDelete();
    void wheelZoomsOneStepPerEvent_data();
    void wheelZoomsOneStepPerEvent();
    void horizontalWheelScrollsInsteadOfZooming();
    void resizeKeepsZoomAndZeroRefits();

private:
    TestDataDir dataDir;
};

void TestImageLightbox::initTestCase()
{
    QVERIFY(dataDir.isValid());
    QVERIFY(QGuiApplication::primaryScreen());
    // The sizes in initialSize_data depend on this screen. Stopping here gives a clearer failure
    // than several wrong window sizes.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1920, 1080));
}

void TestImageLightbox::initialSize_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("expected");

    // With the allowances, 100 + 16 by 80 + 48 gives 116 x 128, and both sides are raised to the
    // minimum.
    QTest::newRow("tiny image gets the minimum window") << QSize(100, 80) << "photo.png" << QSize(480, 360);
    QTest::newRow("caption allows 48 px") << QSize(600, 500) << "photo.png" << QSize(616, 548);
    QTest::newRow("no caption allows 16 px") << QSize(600, 500) << QString() << QSize(616, 516);
    // 1920 x 1080 available: three quarters is 1440 x 810, and 1400 caps the width.
    QTest::newRow("huge image capped by limit and screen")
        << QSize(4000, 3000) << "big.jpg" << QSize(1400, 810);
    // The sides are limited separately: 3000 + 16 is cut to 1400, while 200 + 16 = 216 is raised
    // to 360. The window therefore need not have the image's proportions.
    QTest::newRow("minimum height beats the cap") << QSize(3000, 200) << QString() << QSize(1400, 360);
}

void TestImageLightbox::initialSize()
{
    QFETCH(QSize, image);
    QFETCH(QString, caption);
    QFETCH(QSize, expected);

    ImageLightbox box(makeImage(image), caption, nullptr);
    // Checked without a show, so the constructor itself must have set the size.
    QCOMPARE(box.size(), expected);

    QLabel* label = box.findChild<QLabel*>();
    if (caption.isEmpty()) {
        QVERIFY(!label);
    } else {
        QVERIFY(label);
        QCOMPARE(label->text(), caption);
    }
}

void TestImageLightbox::captionIsShownAsText()
{
    // Not shown: the check is on the format, so nothing ever reads /dev/zero.
    ImageLightbox box(makeImage(QSize(40, 30)), hostileName(), nullptr);
    QLabel* label = box.findChild<QLabel*>();
    QVERIFY(label);
    // text() returns the raw string whatever the format, so the next check alone could not tell
    // whether markup would be interpreted.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), hostileName());
}

void TestImageLightbox::firstShowFitsSmallImageEnlarged()
{
    ImageLightbox box(makeImage(QSize(100, 80)), "photo.png", nullptr);
    // Before the first show the view is still at one to one.
    QCOMPARE(zoomOf(box), 1.0);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    const double fitted = zoomOf(box);
    // The window for this image is 480 x 360, so its height allows at most 360 / 80 = 4.5, less
    // the caption and margin. The bound of 2.0 leaves room for style differences.
    QVERIFY2(fitted > 2.0, qPrintable(QString::number(fitted)));
    // The whole image is visible without scroll bars and fills the window's
    // height (the limiting side), less the view's small fitting margin.
    QGraphicsView* view = viewOf(box);
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    const QRect shown = view->mapFromScene(view->sceneRect()).boundingRect();
    QVERIFY2(shown.height() >= view->viewport()->height() - 6,
             qPrintable(QStringLiteral("%1 of %2").arg(shown.height()).arg(view->viewport()->height())));

    // Showing again (after a hide) keeps whatever zoom the user chose.
    box.zoomBy(2.0);
    box.hide();
    box.show();
    QCOMPARE(zoomOf(box), fitted * 2.0);
}

void TestImageLightbox::zoomKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("factor"); // relative to one image pixel per screen pixel; 0 = fitted

    QTest::newRow("+") << int(Qt::Key_Plus) << 1.25;
    QTest::newRow("=") << int(Qt::Key_Equal) << 1.25;
    // 0.8 is 1 / 1.25, so one step out undoes one step in.
    QTest::newRow("-") << int(Qt::Key_Minus) << 0.8;
    QTest::newRow("_") << int(Qt::Key_Underscore) << 0.8;
    QTest::newRow("1 shows own size") << int(Qt::Key_1) << 1.0;
    // The fitted zoom is known only once the window is shown, so 0.0 marks this row and zoomKeys
    // substitutes the measured value.
    QTest::newRow("0 refits") << int(Qt::Key_0) << 0.0;
}

void TestImageLightbox::zoomKeys()
{
    QFETCH(int, key);
    QFETCH(double, factor);

    ImageLightbox box(makeImage(QSize(100, 80)), "photo.png", nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const double fitted = zoomOf(box);

    // Start from a zoom that is neither fitted nor 1:1 so every key shows its effect.
    box.zoomBy(1.0 / fitted * 3.0);
    // The zoom was fitted * (1 / fitted) * 3 = 3.0, and this key brings it to exactly 1.0. The
    // table's factors can then be compared as absolute zooms.
    QTest::keyClick(viewOf(box), Qt::Key_1);
    QCOMPARE(zoomOf(box), 1.0);

    // Keys typed into the view reach the viewer; modifiers do not matter.
    QTest::keyClick(viewOf(box), Qt::Key(key), Qt::ShiftModifier);
    QCOMPARE(zoomOf(box), factor == 0.0 ? fitted : factor);
    QVERIFY(box.isVisible());
}

void TestImageLightbox::closeKeysAcceptAndDelete_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Q") << int(Qt::Key_Q);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void TestImageLightbox::closeKeysAcceptAndDelete()
{
    QFETCH(int, key);

    QWidget owner;
    // WA_DeleteOnClose deletes the dialog, so it must live on the heap. The QPointer turns null
    // when that happens.
    QPointer<ImageLightbox> box = new ImageLightbox(makeImage(QSize(200, 150)), "a.png", &owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy accepted(box.data(), &QDialog::accepted);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QVERIFY(box->isModal());

    QTest::keyClick(viewOf(*box), Qt::Key(key));
    QCOMPARE(accepted.count(), 1);
    // The accepted signal has arrived by now, but deletion on close is deferred to the event loop,
    // hence the retrying check.
    QTRY_VERIFY(box.isNull());
}

void TestImageLightbox::wheelZoomsOneStepPerEvent_data()
{
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<double>("factor");

    QTest::newRow("away from user zooms in") << QPoint(0, 120) << 1.15;
    QTest::newRow("towards user zooms out") << QPoint(0, -120) << 1.0 / 1.15;
    QTest::newRow("large delta is still one step") << QPoint(0, 960) << 1.15;
    // A usual wheel notch is 120, so 8 is a fraction of one and 960 is eight. Only the sign of the
    // vertical part sets the step.
    QTest::newRow("tiny delta is a full step") << QPoint(0, -8) << 1.0 / 1.15;
    QTest::newRow("diagonal counts its vertical part") << QPoint(40, 120) << 1.15;
}

void TestImageLightbox::wheelZoomsOneStepPerEvent()
{
    QFETCH(QPoint, delta);
    QFETCH(double, factor);

    ImageLightbox box(makeImage(QSize(300, 200)), QString(), nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const double before = zoomOf(box);

    sendWheel(viewOf(box)->viewport(), delta);
    QCOMPARE(zoomOf(box), before * factor);
}

void TestImageLightbox::horizontalWheelScrollsInsteadOfZooming()
{
    ImageLightbox box(makeImage(QSize(300, 200)), QString(), nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.zoomBy(8.0);
    const double zoomed = zoomOf(box);

    QScrollBar* bar = viewOf(box)->horizontalScrollBar();
    // The zoom of eight times the fit makes the image wider than the viewport. Without a scroll
    // range the bar could not move.
    QVERIFY(bar->maximum() > 0);
    const int before = bar->value();

    sendWheel(viewOf(box)->viewport(), QPoint(-120, 0));
    QCOMPARE(zoomOf(box), zoomed);
    QVERIFY(bar->value() != before);
}

void TestImageLightbox::resizeKeepsZoomAndZeroRefits()
{
    ImageLightbox box(makeImage(QSize(800, 600)), "wide.png", nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const double fitted = zoomOf(box);

    box.resize(box.width() / 2, box.height() / 2);
    QCoreApplication::processEvents();
    QCOMPARE(zoomOf(box), fitted);

    QTest::keyClick(viewOf(box), Qt::Key_0);
    // Halving the window should bring the fit well below its old value; 0.75 leaves room for the
    // fixed caption and margins.
    QVERIFY(zoomOf(box) < fitted * 0.75);
}

// The window size follows the screen, so the platform is given a known screen
// of 1920 x 1080 before the application starts.
int main(int argc, char** argv)
{
    QTemporaryDir configDir;
    const QString configPath = configDir.filePath("screens.json");
    {
        // The inner scope closes the file, which flushes it to disk before QApplication reads it.
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly))
            return 1;
        config.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1920, "height": 1080}]})");
    }
    // The platform plugin is chosen while QApplication is constructed, so the variable must be set
    // first. It replaces a value inherited from the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configPath.toUtf8());

    QApplication app(argc, argv);
    TestImageLightbox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_imagelightbox.moc"
