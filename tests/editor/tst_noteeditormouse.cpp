// Mouse behaviour of the note editor: which attachment lies under the pointer, pointer
// shapes, Ctrl+click on links, the triple click, double clicks on attachments and tool tips.

#include "support/EditorFixture.h"
#include "support/TestSupport.h"

#include "editor/AttachmentTempCopy.h"
#include "editor/ImageLightbox.h"
#include "editor/NoteEditor.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QtTest>

namespace {

// Sends one mouse event straight to the target. sendEvent() delivers it at once, so the effect can
// be checked on the next line.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers)
{
    // The held buttons are given as they stand after the event: a release leaves none pressed, and
    // moves are sent as hovering, also with none. Passing the button for a move would turn it into
    // a drag.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                         ? Qt::MouseButtons()
                                         : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

// Asks for a tool tip at a point of the viewport and returns its raw text, or a null string when
// no tip is visible afterwards.
QString showToolTipAt(NoteEditor& editor, const QPoint& viewportPos)
{
    // The event goes to the editor and not to its viewport, so the point has to be translated into
    // the editor's own coordinates first.
    const QPoint editorPos = editor.viewport()->mapTo(&editor, viewportPos);
    QHelpEvent help(QEvent::ToolTip, editorPos, editor.mapToGlobal(editorPos));
    QApplication::sendEvent(&editor, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// What a tool tip shows of its text: rich text is read the way the tool tip reads it.
QString shownText(const QString& tip)
{
    // The same test that QToolTip relies on decides how the text is read. An escaped "&lt;" in a
    // rich tip comes back as "<", so callers compare what the user sees and not the markup.
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// Finds the visible picture viewer among the application's windows, or returns null. The viewer
// has the editor as its parent but is still a window of its own, hence the search through the
// top-level widgets.
ImageLightbox* openViewer()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* viewer = qobject_cast<ImageLightbox*>(widget); viewer && viewer->isVisible())
            return viewer;
    }
    return nullptr;
}

} // namespace

// Mouse tests on an editor that is really shown, since hit tests need a laid-out document.
// initTestCase() fills the fixture with attachments once; init() and cleanup() then give each test
// function and data row its own editor. The tests load a Delta body naming those attachments by
// id, turn a character position into a point with pointOver() and send events there. Addresses
// given to the desktop, links and file copies alike, are collected in m_opened.
class TestNoteEditorMouse : public QObject
{
    Q_OBJECT

public slots:
    void captureUrl(const QUrl& url) { m_opened.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void attachmentUnderPointer_data();
    void attachmentUnderPointer();
    void pointerShape();
    void ctrlClickOpensLink();
    void tripleClickSelectsParagraph();
    void doubleClickOnImageShowsViewer();
    void doubleClickOnFileAsksFirst();
    void doubleClickOnFileOpensPrivateCopy();
    void doubleClickOnUndecodableImageUsesDesktop();
    void attachmentToolTip_data();
    void attachmentToolTip();
    void linkToolTipAndHiding();
    void outsideNamesInToolTipsStayText();

private:
    void showNote(const QString& body) { m_fixture.showNote(body); }

    TestDataDir m_dataDir;
    // Shared by all tests, so attachments added by one remain known to the later ones. A test that
    // adds its own therefore needs an id not used before.
    EditorFixture m_fixture;
    // Obtained from the fixture in init() and reset in cleanup(), so it is valid only while a test
    // function runs. The fixture closes the editor; the tests never delete it.
    NoteEditor* m_editor = nullptr;
    QList<QUrl> m_opened;
};

void TestNoteEditorMouse::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
    QVERIFY(m_fixture.open());
    // add() returns something empty on failure, so each check stops the run before a test can
    // refer to an id that does not exist.
    QVERIFY(!m_fixture
                 .add(QStringLiteral("img-a"), QStringLiteral("a.png"), QStringLiteral("image/png"),
                      pngBytes(100, 50))
                 .isEmpty());
    QVERIFY(!m_fixture
                 .add(QStringLiteral("img-b"), QStringLiteral("b.png"), QStringLiteral("image/png"),
                      pngBytes(100, 50, Qt::darkRed))
                 .isEmpty());
    QVERIFY(!m_fixture
                 .add(QStringLiteral("doc-1"), QStringLiteral("report.pdf"),
                      QStringLiteral("application/pdf"), QByteArray(500, 'p'))
                 .isEmpty());
    // Declared as a PNG although its bytes are no picture, so the type promises what decoding
    // cannot deliver. doubleClickOnUndecodableImageUsesDesktop() needs exactly this.
    QVERIFY(!m_fixture
                 .add(QStringLiteral("bad-img"), QStringLiteral("broken.png"), QStringLiteral("image/png"),
                      QByteArrayLiteral("not a picture"))
                 .isEmpty());
    // Links in these tests open as https and attachment copies as file URLs, so these two schemes
    // catch both routes.
    for (const char* scheme : {"https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "captureUrl");
}

void TestNoteEditorMouse::cleanupTestCase()
{
    for (const char* scheme : {"https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestNoteEditorMouse::init()
{
    // Cleared before the new editor appears, so the addresses seen in a test come from that test.
    m_opened.clear();
    m_editor = m_fixture.showEditor();
    QVERIFY(m_editor);
}

void TestNoteEditorMouse::cleanup()
{
    m_fixture.closeEditor();
    m_editor = nullptr;
}

// The fraction is how far across the character the point lies. Looking up the nearest caret would
// fail here: at 0.8 of A that caret is 1, the place before B, although the pointer is still over
// A.
void TestNoteEditorMouse::attachmentUnderPointer_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("id");
    // The line holds: A B x (two pictures side by side, then a letter).
    QTest::newRow("right half of A") << 0 << 0.8 << QStringLiteral("img-a");
    QTest::newRow("left half of B") << 1 << 0.2 << QStringLiteral("img-b");
    QTest::newRow("right half of B") << 1 << 0.8 << QStringLiteral("img-b");
    // The nearest caret to this point is 2, directly behind B, and still no attachment may be
    // reported.
    QTest::newRow("the letter after B") << 2 << 0.3 << QString();
    // Twelve widths to the right of the letter there is nothing on the line, so the last object
    // before it must not be picked up.
    QTest::newRow("past the line's end") << 2 << 12.0 << QString();
}

void TestNoteEditorMouse::attachmentUnderPointer()
{
    QFETCH(int, position);
    QFETCH(double, fraction);
    QFETCH(QString, id);
    // Both embeds go into a single arg() call, which replaces the two markers in one pass, so a
    // percent sign inside the first embed could not be mistaken for a marker.
    showNote(QStringLiteral("[%1,%2,{\"insert\":\"x\"},{\"insert\":\"\\n\"}]")
                 .arg(attachmentEmbed(QStringLiteral("img-a")), attachmentEmbed(QStringLiteral("img-b"))));
    QCOMPARE(m_editor->attachmentIdAtViewportPos(pointOver(*m_editor, position, fraction)), id);
}

// The picture is at 0, "plain " at 1 to 6 and "link" at 7 to 10, so 3 is ordinary text and 9 is
// inside the link.
void TestNoteEditorMouse::pointerShape()
{
    showNote(
        QStringLiteral(
            "[%1,{\"insert\":\"plain \"},{\"attributes\":{\"link\":\"https://x.org\"},\"insert\":\"link\"},"
            "{\"insert\":\"\\n\"}]")
            .arg(attachmentEmbed(QStringLiteral("img-a"))));
    QWidget* viewport = m_editor->viewport();
    sendMouse(viewport, QEvent::MouseMove, pointOver(*m_editor, 0, 0.5), Qt::NoButton, Qt::NoModifier);
    QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
    sendMouse(viewport, QEvent::MouseMove, pointOver(*m_editor, 3, 0.5), Qt::NoButton, Qt::NoModifier);
    QCOMPARE(viewport->cursor().shape(), Qt::IBeamCursor);
    sendMouse(viewport, QEvent::MouseMove, pointOver(*m_editor, 9, 0.5), Qt::NoButton, Qt::NoModifier);
    QCOMPARE(viewport->cursor().shape(), Qt::IBeamCursor);
    // Same point as before with Ctrl held: the key alone turns the text cursor into a hand,
    // matching the click that opens the link.
    sendMouse(viewport, QEvent::MouseMove, pointOver(*m_editor, 9, 0.5), Qt::NoButton, Qt::ControlModifier);
    QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
}

// "there" takes positions 3 to 7, so 5 lies inside the link. A plain click there must open
// nothing, as it is needed to place the caret in the link's text.
void TestNoteEditorMouse::ctrlClickOpensLink()
{
    showNote(QStringLiteral(
        "[{\"insert\":\"go \"},{\"attributes\":{\"link\":\"x.org/page\"},\"insert\":\"there\"},"
        "{\"insert\":\"\\n\"}]"));
    const QPoint onLink = pointOver(*m_editor, 5, 0.5);
    QTest::mouseClick(m_editor->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
    QVERIFY(m_opened.isEmpty());
    // Shift is held as well, to show that Ctrl does not have to be the only modifier. The address
    // has no scheme and comes out with https in front.
    QTest::mouseClick(m_editor->viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, onLink);
    QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://x.org/page"))});
    // Ctrl+click on plain text places the caret as usual.
    QTest::mouseClick(m_editor->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      pointOver(*m_editor, 1, 0.1));
    // The list still holds the one address from before, so this click opened nothing. At a tenth
    // of the character at 1 the nearest caret is 1.
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_editor->textCursor().position(), 1);
}

// The first line takes 0 to 9 and its break 10, so 14 is the "o" of "second". A double click
// followed closely by a press counts as the triple click.
void TestNoteEditorMouse::tripleClickSelectsParagraph()
{
    showNote(
        QStringLiteral("[{\"insert\":\"first line\"},{\"insert\":\"\\n\"},{\"insert\":\"second words here\"},"
                       "{\"insert\":\"\\n\"}]"));
    QWidget* viewport = m_editor->viewport();
    const QPoint p = pointOver(*m_editor, 14, 0.5);

    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, p);
    // The third press may be slightly off, as a hand moves a little between clicks: one pixel
    // across and two down is still accepted.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, p + QPoint(1, 2));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, p + QPoint(1, 2));
    QCOMPARE(m_editor->textCursor().selectedText(), QStringLiteral("second words here"));

    // A fourth click starts over.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, p);
    // If the fourth press still counted towards the triple click, the paragraph would remain
    // selected here.
    QVERIFY(!m_editor->textCursor().hasSelection());

    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, p);
    // One pixel further across than the accepted offset, and the press no longer belongs to the
    // double click. Together the two offsets fix the limit from both sides.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, p + QPoint(2, 2));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, p + QPoint(2, 2));
    QVERIFY(m_editor->textCursor().selectedText() != QStringLiteral("second words here"));

    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, p);
    // Waits past the desktop's own double-click interval, with 50 ms to spare, so that the next
    // press comes too late to be the third click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, p);
    QVERIFY(m_editor->textCursor().selectedText() != QStringLiteral("second words here"));
}

void TestNoteEditorMouse::doubleClickOnImageShowsViewer()
{
    showNote(QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(attachmentEmbed(QStringLiteral("img-a"))));
    QTest::mouseDClick(m_editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointOver(*m_editor, 0, 0.5));
    ImageLightbox* viewer = openViewer();
    QVERIFY(viewer);
    // The viewer frees itself when closed, and being a child of the editor it cannot outlive it
    // either.
    QVERIFY(viewer->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(viewer->parentWidget(), m_editor);
    const QLabel* caption = viewer->findChild<QLabel*>();
    QVERIFY(caption);
    QCOMPARE(caption->text(), QStringLiteral("a.png"));
    // A picture that can be shown stays inside the program: nothing goes to the desktop and no
    // copy is opened.
    QVERIFY(m_opened.isEmpty());
}

void TestNoteEditorMouse::doubleClickOnFileAsksFirst()
{
    showNote(QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(attachmentEmbed(QStringLiteral("doc-1"))));
    // The answer must exist before the double click, because the question comes up while that
    // event is being handled. The argument false declines it.
    OpenQuestionAnswer seen(false);
    QTest::mouseDClick(m_editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointOver(*m_editor, 0, 0.5));
    QVERIFY(seen.asked);
    QCOMPARE(seen.text,
             QStringLiteral("Open \"report.pdf\" with the program your desktop uses for this type of "
                            "file?\n\nType: PDF document (application/pdf)\n\n"
                            "Open only files from people you trust."));
    QVERIFY(seen.defaultIsNo);
    // The file name in the question comes from outside, so it must be shown as characters and not
    // read as markup.
    QVERIFY(seen.plainText);
    // Declined: no handler ran and the sender's bytes were not written anywhere.
    QVERIFY(m_opened.isEmpty());
    // The folder would carry the attachment's id. QtTest runs slots in the order of their
    // declaration, and doubleClickOnFileOpensPrivateCopy() writes this same folder, so that test
    // has to stay after this one.
    QVERIFY(!QFileInfo::exists(AttachmentTempCopy::baseFolder() + QStringLiteral("/doc-1")));
}

// After a yes the desktop receives a copy and not the stored file. The copy sits in a folder named
// after the id, so it can keep its real file name, "report.pdf".
void TestNoteEditorMouse::doubleClickOnFileOpensPrivateCopy()
{
    showNote(QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(attachmentEmbed(QStringLiteral("doc-1"))));
    OpenQuestionAnswer yes(true);
    QTest::mouseDClick(m_editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointOver(*m_editor, 0, 0.5));
    QCOMPARE(m_opened.size(), 1);
    const QString path = m_opened.first().toLocalFile();
    QCOMPARE(path, AttachmentTempCopy::baseFolder() + QStringLiteral("/doc-1/report.pdf"));
    // The base folder has to lie inside the fixture's temporary folder, so the test leaves nothing
    // in the user's own.
    QVERIFY(path.startsWith(m_fixture.tempFolder.path()));
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray(500, 'p'));
    QVERIFY(!openViewer());
}

// The type says image, but the bytes do not decode, so the viewer has nothing to show. The double
// click must then take the same route as for a file, question included, and not end without
// effect.
void TestNoteEditorMouse::doubleClickOnUndecodableImageUsesDesktop()
{
    showNote(QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(attachmentEmbed(QStringLiteral("bad-img"))));
    OpenQuestionAnswer yes(true);
    QTest::mouseDClick(m_editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointOver(*m_editor, 0, 0.5));
    QVERIFY(!openViewer());
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(m_opened.first().toLocalFile().endsWith(QStringLiteral("/bad-img/broken.png")));
}

// The unit is chosen from the byte count before rounding. 500 / 1024 is 0.49 and shows as 0.5 KB;
// 1048575 bytes are still below the limit, and 1023.999 rounds to "1024.0 KB"; one byte more gives
// 1.0 MB.
void TestNoteEditorMouse::attachmentToolTip_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("sizeText");
    QTest::newRow("500 bytes") << qint64(500) << QStringLiteral("0.5 KB");
    QTest::newRow("one byte below 1 MiB") << qint64(1024 * 1024 - 1) << QStringLiteral("1024.0 KB");
    QTest::newRow("1 MiB") << qint64(1024 * 1024) << QStringLiteral("1.0 MB");
}

void TestNoteEditorMouse::attachmentToolTip()
{
    QFETCH(qint64, size);
    QFETCH(QString, sizeText);
    // The size is part of the id, so the three rows do not collide in the shared fixture.
    const QString id = QStringLiteral("sized-%1").arg(size);
    // Only ten bytes are stored and the size is given separately. The tip shows the recorded size;
    // measuring the content would give 0.0 KB in all rows.
    QVERIFY(!m_fixture
                 .add(id, QStringLiteral("sized.pdf"), QStringLiteral("application/pdf"), QByteArray(10, 's'),
                      size)
                 .isEmpty());
    showNote(QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(attachmentEmbed(id)));
    QCOMPARE(shownText(showToolTipAt(*m_editor, pointOver(*m_editor, 0, 0.5))),
             QStringLiteral("sized.pdf (%1)\n(Double-click to open, right-click for more)").arg(sizeText));
}

void TestNoteEditorMouse::linkToolTipAndHiding()
{
    showNote(QStringLiteral(
        "[{\"insert\":\"go \"},{\"attributes\":{\"link\":\"https://x.org\"},\"insert\":\"there\"},"
        "{\"insert\":\"\\n\"}]"));
    QCOMPARE(shownText(showToolTipAt(*m_editor, pointOver(*m_editor, 5, 0.5))),
             QStringLiteral("https://x.org\n(Ctrl+click to open)"));
    // The tip must be up at this point, otherwise its absence further down would prove nothing.
    QVERIFY(QToolTip::isVisible());
    const QPoint plain = m_editor->viewport()->mapTo(m_editor, pointOver(*m_editor, 0, 0.5));
    // Built by hand and not through showToolTipAt(), because the event itself is inspected
    // afterwards: over plain text it must be left unaccepted.
    QHelpEvent help(QEvent::ToolTip, plain, m_editor->mapToGlobal(plain));
    QApplication::sendEvent(m_editor, &help);
    QVERIFY(!help.isAccepted());
    // A tool tip may take a moment to disappear, so the check is repeated until it has gone or the
    // time runs out.
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestNoteEditorMouse::outsideNamesInToolTipsStayText()
{
    // A chip and a link address as another person may name them.
    QVERIFY(!m_fixture
                 .add(QStringLiteral("hostile"), hostileName(), QStringLiteral("application/pdf"),
                      QByteArray(10, 'h'), 2048)
                 .isEmpty());
    // Built from JSON objects and not from a string template, so that whatever characters the name
    // holds are escaped correctly. The chip is at 0, "go " at 1 to 3 and "there" at 4 to 8.
    const QJsonArray ops{
        QJsonObject{
            {QStringLiteral("insert"), QJsonObject{{QStringLiteral("ombrel-notes-attachment"),
                                                    QStringLiteral("ombrel-notes://attachment/hostile")}}}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("go ")}},
        QJsonObject{{QStringLiteral("attributes"), QJsonObject{{QStringLiteral("link"), hostileName()}}},
                    {QStringLiteral("insert"), QStringLiteral("there")}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}}};
    showNote(QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact)));

    const QString chip = showToolTipAt(*m_editor, pointOver(*m_editor, 0, 0.5));
    // The two checks belong together: the raw tip must contain no image tag, yet the text shown
    // must equal the name in full. So the name has to be escaped; cutting pieces out of it would
    // fail the second check.
    QVERIFY2(!chip.contains(QLatin1String("<img")), qPrintable(chip));
    QCOMPARE(shownText(chip),
             hostileName() + QStringLiteral(" (2.0 KB)\n(Double-click to open, right-click for more)"));

    const QString link = showToolTipAt(*m_editor, pointOver(*m_editor, 5, 0.5));
    QVERIFY2(!link.contains(QLatin1String("<img")), qPrintable(link));
    QCOMPARE(shownText(link), hostileName() + QStringLiteral("\n(Ctrl+click to open)"));
}

QTEST_MAIN(TestNoteEditorMouse)
#include "tst_noteeditormouse.moc"
