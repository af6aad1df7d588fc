// Paste and drop into the note editor: Markdown, HTML and text sniffing, file drops
// that become attachments, and dividers.

#include "support/EditorFixture.h"
#include "support/TestSupport.h"

#include "document/RichTextProperties.h"
#include "editor/NoteEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// The paste entry points are protected in QTextEdit; the tests call them as the
// toolkit does.
class PasteEditor : public NoteEditor
{
public:
    using NoteEditor::canInsertFromMimeData;
    using NoteEditor::createMimeDataFromSelection;
    using NoteEditor::dropEvent;
    using NoteEditor::insertFromMimeData;
};

// Feeds prepared QMimeData into a NoteEditor, by paste and by drop, and checks the visible text,
// the saved Delta, the undo history and the attachment records with their files. Pastes call
// insertFromMimeData() directly, while drops travel as drag events sent to the viewport, an enter
// before the drop. The tests that store files share one fixture, opened before the first of them.
// Further tests insert a divider and check its undo, spacing and painting. The string here is what
// an empty note saves as, so it serves both as input and as expected result.
const QString kEmptyNote = QStringLiteral("[{\"insert\":\"\\n\"}]");

// Pastes into a fresh empty note and returns the visible text; heading levels, list markers and
// character formats do not show in it.
QString pastedText(const QMimeData& data)
{
    PasteEditor editor;
    editor.loadNote(QStringLiteral("n"), kEmptyNote, false);
    editor.insertFromMimeData(&data);
    return editor.toPlainText();
}

// Returns a new object that the caller owns; the tests put it in a unique_ptr. The paths become
// file URLs and need not exist.
QMimeData* localFiles(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Sends the enter and then the drop, the order in which Qt delivers a drag. Both go to the
// viewport, where a scroll area receives such events before passing them to its own handlers. The
// data stays with the caller, and the result tells whether the drop was accepted.
bool sendDrop(NoteEditor& editor, QMimeData* data, const QPoint& pos = QPoint(30, 20))
{
    QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &drop);
    return drop.isAccepted();
}

} // namespace

class TestNoteEditorPaste : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sniffPlainText_data();
    void sniffPlainText();
    void markdownFormatWins();
    void htmlWithoutContentInsertsNothing();
    void pasteAddsNoEmptyLine();
    void pasteIsOneUndoStep();
    void headingTextPastedIntoAParagraphIsNotBold_data();
    void headingTextPastedIntoAParagraphIsNotBold();
    void canInsertMarkdown();
    void pastedHeadingIsStoredAsShown_data();
    void pastedHeadingIsStoredAsShown();
    void pastedImageBecomesAttachment_data();
    void pastedImageBecomesAttachment();
    void pastedImageNeedsANote();

    void dropFilesBecomeAttachments();
    void dropUnreadableFileFallsBack();
    void dropWebLinkPastesText();
    void dropWithoutNoteOrRepository();
    void readOnlyRefusesDrops();
    void emptyFileIsNoAttachment();
    void failedRecordEmbedsNothing();
    void chosenFileBecomesAttachment();

    void dividerIsOneUndoStep();
    void dividerIsDrawnAcrossTheColumn();
    void dividerKeepsItsSpacingAfterReload_data();
    void dividerKeepsItsSpacingAfterReload();

private:
    TestDataDir m_dataDir;
    // Shared by the whole run, so records for note-1 pile up from one test or data row to the
    // next. Tests therefore compare with a count taken at their own start and expect no fixed
    // total.
    AttachmentFixture m_fixture;
    QTemporaryDir m_files;
    QString m_pngA;
    QString m_pngB;
};

// Both files hold the same 40 by 30 picture, so the tests tell them apart by name. A QFile closes
// at the end of its loop pass, which writes the bytes out before a test reads them.
void TestNoteEditorPaste::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
    QVERIFY(m_fixture.open());
    QVERIFY(m_files.isValid());
    m_pngA = m_files.filePath(QStringLiteral("first.png"));
    m_pngB = m_files.filePath(QStringLiteral("second.png"));
    for (const QString& path : {m_pngA, m_pngB}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(40, 30));
    }
}

// The rows state how bare text must be read. It is HTML when a known element or a doctype comes
// first, leading blanks aside, and Markdown when it holds a structural mark or a link. Otherwise
// it stays literal, asterisks and angle brackets included.
void TestNoteEditorPaste::sniffPlainText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");

    // "*e*" is Markdown emphasis: it survives only a plain paste.
    QTest::newRow("paragraph element")
        << QStringLiteral("<p>para <b>bold</b></p>") << QStringLiteral("para bold");
    QTest::newRow("div after blanks") << QStringLiteral("  <div>x</div>") << QStringLiteral("x");
    QTest::newRow("document start") << QStringLiteral("<!DOCTYPE html><html><body>doc</body></html>")
                                    << QStringLiteral("doc");
    QTest::newRow("elements inside text") << QStringLiteral("Text with <b>bold</b> inside *e*")
                                          << QStringLiteral("Text with <b>bold</b> inside *e*");
    QTest::newRow("unknown element") << QStringLiteral("<custom>tag</custom> *e*")
                                     << QStringLiteral("<custom>tag</custom> *e*");
    QTest::newRow("heading on second line")
        << QStringLiteral("intro\n# Heading *e*") << QStringLiteral("intro\nHeading e");
    QTest::newRow("inline link") << QStringLiteral("see [site](https://a.org) *e*")
                                 << QStringLiteral("see site e");
    QTest::newRow("bullet") << QStringLiteral("- item *e*") << QStringLiteral("item e");
    QTest::newRow("numbered") << QStringLiteral("12. twelve *e*") << QStringLiteral("twelve e");
    QTest::newRow("quote") << QStringLiteral("> quote *e*") << QStringLiteral("quote e");
    QTest::newRow("fence") << QStringLiteral("```\ncode\n```") << QStringLiteral("code");
    // A line of dashes under text is Markdown's other way to write a heading, so the two lines
    // become one.
    QTest::newRow("underline of a heading") << QStringLiteral("text *e*\n---") << QStringLiteral("text e");
    // One bar is too little for a table, and in the next row 1) is not taken for a list number
    // although 12. is.
    QTest::newRow("one bar between words") << QStringLiteral("a | b *e*") << QStringLiteral("a | b *e*");
    QTest::newRow("number with parenthesis")
        << QStringLiteral("1) item *e*") << QStringLiteral("1) item *e*");
    QTest::newRow("plain words") << QStringLiteral("just *e* words") << QStringLiteral("just *e* words");
}

void TestNoteEditorPaste::sniffPlainText()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QMimeData data;
    data.setText(text);
    QCOMPARE(pastedText(data), result);
}

// The three formats carry different words, so the result shows which one was used. The level check
// adds that the heading also arrived as a block format on the note's formerly empty line.
void TestNoteEditorPaste::markdownFormatWins()
{
    QMimeData data;
    data.setData(QStringLiteral("text/markdown"), QByteArrayLiteral("# From *markdown*"));
    data.setHtml(QStringLiteral("<p>from html</p>"));
    data.setText(QStringLiteral("from text"));
    PasteEditor editor;
    editor.loadNote(QStringLiteral("n"), kEmptyNote, false);
    editor.insertFromMimeData(&data);
    QCOMPARE(editor.toPlainText(), QStringLiteral("From markdown"));
    QCOMPARE(blockAt(editor, 0).blockFormat().property(kHeaderLevelProperty).toInt(), 1);
}

// Once HTML is present it decides the paste: a script element has no visible content, so nothing
// goes in, and the plain text beside it does not step in.
void TestNoteEditorPaste::htmlWithoutContentInsertsNothing()
{
    QMimeData data;
    data.setHtml(QStringLiteral("<script>alert(1)</script>"));
    data.setText(QStringLiteral("fallback text"));
    QCOMPARE(pastedText(data), QString());
}

// A single pasted paragraph joins the line it lands in: XY at position 2 of abcd gives abXYcd,
// still one block.
void TestNoteEditorPaste::pasteAddsNoEmptyLine()
{
    PasteEditor editor;
    editor.loadNote(QStringLiteral("n"), QStringLiteral("[{\"insert\":\"abcd\"},{\"insert\":\"\\n\"}]"),
                    false);
    placeCaret(editor, 2);
    QMimeData data;
    data.setHtml(QStringLiteral("<p><b>XY</b></p>"));
    editor.insertFromMimeData(&data);
    QCOMPARE(editor.toPlainText(), QStringLiteral("abXYcd"));
    QCOMPARE(editor.document()->blockCount(), 1);

    // The caret now stands behind XY, at 4. The first paragraph joins the text before it and the
    // last joins the text after it, so neither the blank line between them nor the final line
    // break leaves an empty line.
    QMimeData twoLines;
    twoLines.setData(QStringLiteral("text/markdown"), QByteArrayLiteral("one\n\ntwo\n"));
    editor.insertFromMimeData(&twoLines);
    QCOMPARE(editor.toPlainText(), QStringLiteral("abXYone\ntwocd"));
}

// The selection covers bc, so the paste has to remove text, build a list and add a bold paragraph,
// and still count as one step.
void TestNoteEditorPaste::pasteIsOneUndoStep()
{
    PasteEditor editor;
    const QString original = QStringLiteral("[{\"insert\":\"abcd\"},{\"insert\":\"\\n\"}]");
    editor.loadNote(QStringLiteral("n"), original, false);
    selectRange(editor, 1, 3);
    QMimeData data;
    data.setData(QStringLiteral("text/markdown"), QByteArrayLiteral("- a\n- b\n\n**c**\n"));
    editor.insertFromMimeData(&data);
    // Without this check a paste that did nothing would pass the undo comparison below.
    QVERIFY(editor.saveToDelta() != original);
    editor.undo();
    QCOMPARE(editor.saveToDelta(), original);
}

void TestNoteEditorPaste::headingTextPastedIntoAParagraphIsNotBold_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("level 1") << 1;
    QTest::newRow("level 2") << 2;
}

// Copies a heading's text and pastes it behind a paragraph, where the heading's look must not
// follow. Title covers 0 to 5 and body covers 6 to 10, so the caret at 10 is the end of the note.
void TestNoteEditorPaste::headingTextPastedIntoAParagraphIsNotBold()
{
    QFETCH(int, level);
    PasteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("Title"), QStringLiteral("body")},
                              {QStringLiteral("\"header\":%1").arg(level)}),
                    false);
    selectRange(editor, 0, 5);
    const std::unique_ptr<QMimeData> copied(editor.createMimeDataFromSelection());
    placeCaret(editor, 10);
    editor.insertFromMimeData(copied.get());
    QCOMPARE(editor.toPlainText(), QStringLiteral("Title\nbodyTitle"));
    const QString saved = editor.saveToDelta();
    // The heading itself is saved with a bold attribute, so one occurrence is right and a second
    // would come from the pasted copy.
    QVERIFY2(saved.count(QStringLiteral("\"bold\"")) == 1, qPrintable(saved));
    // The copied heading itself keeps its look where it is.
    QVERIFY(saved.startsWith(QStringLiteral("[{\"attributes\":{\"bold\":true},\"insert\":\"Title\"}")));
}

// Markdown with no plain text beside it must be enough to offer a paste, and a null pointer must
// be answered with false.
void TestNoteEditorPaste::canInsertMarkdown()
{
    PasteEditor editor;
    QMimeData markdown;
    markdown.setData(QStringLiteral("text/markdown"), QByteArrayLiteral("x"));
    QVERIFY(editor.canInsertFromMimeData(&markdown));
    QVERIFY(!editor.canInsertFromMimeData(nullptr));
    QMimeData text;
    text.setText(QStringLiteral("x"));
    QVERIFY(editor.canInsertFromMimeData(&text));
}

// What each line shows: its text, its heading level and the pixel size of its first
// character, the things a reload must give back as the paste showed them.
QStringList shownLines(const NoteEditor& editor)
{
    QStringList lines;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        QTextCursor first(block);
        // length() counts the block's end mark, so an empty line has length 1. Stepping forward
        // there would move the cursor into the next line and read the wrong format.
        if (block.length() > 1)
            first.movePosition(QTextCursor::NextCharacter);
        lines << QStringLiteral("%1|h%2|%3px")
                     .arg(block.text())
                     .arg(block.blockFormat().intProperty(kHeaderLevelProperty))
                     .arg(first.charFormat().font().pixelSize());
    }
    return lines;
}

// The rows differ in what surrounds the caret, because a heading needs a line of its own whereas a
// pasted paragraph may join its neighbour. headingLine is the index of the heading in texts.
void TestNoteEditorPaste::pastedHeadingIsStoredAsShown_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("headingLine");

    const QString page = QStringLiteral("<meta charset='utf-8'><h2 style=\"font-size: 24px\">Plan</h2>"
                                        "<p>first step</p>");
    QTest::newRow("empty note") << kEmptyNote << 0 << page << QStringList{"Plan", "first step"} << 0;
    // Title takes 0 to 4 and its line break 5, so caret 6 is the start of the empty second line.
    // The paste fills that line and leaves no empty one above the heading.
    QTest::newRow("empty line below text")
        << deltaBody({"Title", ""}) << 6 << page << QStringList{"Title", "Plan", "first step"} << 1;
    // Caret 6 is now in an empty bullet line. The heading takes the line over and must leave the
    // list, while the empty line below stays.
    QTest::newRow("empty list line") << deltaBody({"Title", "", ""}, {"", "\"list\":\"bullet\"", ""}) << 6
                                     << page << QStringList{"Title", "Plan", "first step", ""} << 1;
    // The line is split at 2: ab stays above, the heading stands alone, and cd joins the last
    // pasted paragraph as "first stepcd".
    QTest::newRow("middle of a line")
        << deltaBody({"abcd"}) << 2 << page << QStringList{"ab", "Plan", "first stepcd"} << 1;
    QTest::newRow("a lone heading before text")
        << deltaBody({"abcd"}) << 0 << QStringLiteral("<h1>Only</h1>") << QStringList{"Only", "abcd"} << 0;
    QTest::newRow("a lone heading inside text") << deltaBody({"abcd"}) << 2 << QStringLiteral("<h3>Only</h3>")
                                                << QStringList{"ab", "Only", "cd"} << 1;
}

void TestNoteEditorPaste::pastedHeadingIsStoredAsShown()
{
    QFETCH(QString, body);
    QFETCH(int, caret);
    QFETCH(QString, html);
    QFETCH(QStringList, texts);
    QFETCH(int, headingLine);
    PasteEditor editor;
    editor.loadNote(QStringLiteral("n"), body, false);
    // The body is read back after loading, so the undo check compares two saved forms and does not
    // depend on how the row spelled its input.
    const QString original = editor.saveToDelta();
    placeCaret(editor, caret);
    QMimeData data;
    data.setHtml(html);
    editor.insertFromMimeData(&data);

    QStringList shownTexts;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next())
        shownTexts << block.text();
    QCOMPARE(shownTexts, texts);
    QVERIFY(blockAt(editor, headingLine).blockFormat().intProperty(kHeaderLevelProperty) > 0);
    QVERIFY(!blockAt(editor, headingLine).textList());
    const QStringList shown = shownLines(editor);

    // Saved and opened again, every line looks as it did right after the paste.
    NoteEditor reopened;
    reopened.loadNote(QStringLiteral("n"), editor.saveToDelta(), false);
    // The pasted h2 brings a font size of its own. This comparison fails if the paste displayed a
    // size that the saved heading does not give back.
    QCOMPARE(shownLines(reopened), shown);

    // One step undoes the paste.
    editor.undo();
    QCOMPARE(editor.saveToDelta(), original);
}

void TestNoteEditorPaste::pastedImageBecomesAttachment_data()
{
    QTest::addColumn<bool>("asPngBytes");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    // A screenshot tool offers the picture alone; a browser's "Copy Image" adds markup
    // and text that only name it.
    QTest::newRow("decoded picture") << false << QString() << QString();
    QTest::newRow("PNG bytes") << true << QString() << QString();
    QTest::newRow("with naming markup")
        << false << QStringLiteral("<img src=\"https://example.org/cat.png\">")
        << QStringLiteral("https://example.org/cat.png");
}

void TestNoteEditorPaste::pastedImageBecomesAttachment()
{
    QFETCH(bool, asPngBytes);
    QFETCH(QString, html);
    QFETCH(QString, text);
    PasteEditor editor;
    editor.setAttachmentRepository(m_fixture.attachments.get());
    editor.loadNote(QStringLiteral("note-1"), deltaBody({"Look:"}), false);
    placeCaret(editor, 5);
    const int before = m_fixture.attachments->getByNoteId(QStringLiteral("note-1")).size();

    QMimeData data;
    if (asPngBytes)
        data.setData(QStringLiteral("image/png"), pngBytes(24, 16, Qt::red));
    else
        data.setImageData(QImage::fromData(pngBytes(24, 16, Qt::red)));
    // In the row with markup these name a picture on a web page; the picture data must win, or the
    // note would get an address.
    if (!html.isEmpty())
        data.setHtml(html);
    if (!text.isEmpty())
        data.setText(text);
    // Paste is offered for a picture on the clipboard.
    QVERIFY(editor.canInsertFromMimeData(&data));
    editor.insertFromMimeData(&data);
    QVERIFY(editor.isModified());

    const QList<Attachment> records = m_fixture.attachments->getByNoteId(QStringLiteral("note-1"));
    QCOMPARE(records.size(), before + 1);
    const QString saved = editor.saveToDelta();
    // The new record is found by its id in the saved body, since the list may also hold older
    // records of the same note.
    std::optional<Attachment> pasted;
    for (const Attachment& record : records)
        if (saved.contains(record.id))
            pasted = record;
    QVERIFY(pasted);
    QCOMPARE(pasted->mimeType, QStringLiteral("image/png"));
    QVERIFY(pasted->filename.endsWith(QLatin1String(".png")));
    // The file is decoded and compared by size and one pixel, as a picture encoded anew need not
    // have the same bytes.
    const QImage stored = QImage::fromData(m_fixture.attachments->loadFile(pasted->id));
    QCOMPARE(stored.size(), QSize(24, 16));
    QCOMPARE(stored.pixelColor(3, 3), QColor(Qt::red));
    // The stored body: the picture where the caret was, as a dropped file lands, and
    // the caret on a fresh line below it.
    QCOMPARE(saved,
             opsBody(QStringLiteral("{\"insert\":\"Look:\"},%1,{\"insert\":\"\\n\"},{\"insert\":\"\\n\"}")
                         .arg(attachmentEmbed(pasted->id))));
    NoteEditor reopened;
    reopened.setAttachmentRepository(m_fixture.attachments.get());
    reopened.loadNote(QStringLiteral("note-1"), saved, false);
    QCOMPARE(reopened.saveToDelta(), saved);
}

// A picture needs a note to belong to and an editor that may be changed. insertFromMimeData() is
// called even after canInsertFromMimeData() said no, as it must hold back by itself too. Records
// are counted across the notes because an empty id gives none to search by.
void TestNoteEditorPaste::pastedImageNeedsANote()
{
    const int before = m_fixture.attachments->getAll().size();
    QMimeData data;
    data.setImageData(QImage::fromData(pngBytes(8, 8)));
    PasteEditor noNote;
    noNote.setAttachmentRepository(m_fixture.attachments.get());
    noNote.loadNote(QString(), kEmptyNote, false);
    QVERIFY(!noNote.canInsertFromMimeData(&data));
    noNote.insertFromMimeData(&data);
    PasteEditor readOnly;
    readOnly.setAttachmentRepository(m_fixture.attachments.get());
    readOnly.loadNote(QStringLiteral("note-1"), kEmptyNote, false);
    readOnly.setReadOnly(true);
    QVERIFY(!readOnly.canInsertFromMimeData(&data));
    readOnly.insertFromMimeData(&data);
    QCOMPARE(m_fixture.attachments->getAll().size(), before);
}

void TestNoteEditorPaste::dropFilesBecomeAttachments()
{
    NoteEditor editor;
    editor.resize(500, 300);
    editor.setAttachmentRepository(m_fixture.attachments.get());
    editor.show();
    editor.loadNote(QStringLiteral("note-1"), kEmptyNote, false);
    const int before = m_fixture.attachments->getByNoteId(QStringLiteral("note-1")).size();

    std::unique_ptr<QMimeData> data(localFiles({m_pngA, m_pngB}));
    QVERIFY(sendDrop(editor, data.get()));
    QVERIFY(editor.isModified());

    const QList<Attachment> records = m_fixture.attachments->getByNoteId(QStringLiteral("note-1"));
    QCOMPARE(records.size(), before + 2);
    QStringList ids;
    // Walks the characters without the final block end. The cursor goes to i + 1 because
    // charFormat() describes the character before it, which is character i.
    for (int i = 0; i < editor.document()->characterCount() - 1; ++i) {
        QTextCursor cursor(editor.document());
        cursor.setPosition(i + 1);
        const QTextCharFormat format = cursor.charFormat();
        // Dividers use the same replacement character, so the object type is checked too. The
        // embed value is a fixed prefix followed by the id, and cutting the prefix's length leaves
        // the id.
        if (editor.document()->characterAt(i) == QChar::ObjectReplacementCharacter &&
            format.objectType() == kAttachmentObjectType)
            ids << format.stringProperty(kEmbedValueProperty)
                       .mid(QStringLiteral("ombrel-notes://attachment/").size());
    }
    QCOMPARE(ids.size(), 2);
    const auto first = m_fixture.attachments->getById(ids[0]);
    const auto second = m_fixture.attachments->getById(ids[1]);
    QVERIFY(first && second);
    QCOMPARE(first->filename, QStringLiteral("first.png"));
    QCOMPARE(second->filename, QStringLiteral("second.png"));
    QCOMPARE(first->mimeType, QStringLiteral("image/png"));
    QCOMPARE(first->sizeBytes, pngBytes(40, 30).size());
    QCOMPARE(first->noteId, QStringLiteral("note-1"));
    QCOMPARE(m_fixture.attachments->loadFile(ids[0]), pngBytes(40, 30));
    // Each on its own line, single line height, the caret on a fresh line below.
    QVERIFY(editor.document()->findBlock(editor.textCursor().position()).text().isEmpty());
    const QString saved = editor.saveToDelta();
    QVERIFY(saved.indexOf(ids[0]) < saved.indexOf(ids[1]));
}

// No file of this name is created in the test's directory. The failure must be signalled once, and
// the drop then goes on as a drop of text.
void TestNoteEditorPaste::dropUnreadableFileFallsBack()
{
    NoteEditor editor;
    editor.setAttachmentRepository(m_fixture.attachments.get());
    editor.loadNote(QStringLiteral("note-1"), kEmptyNote, false);
    const QString missing = m_files.filePath(QStringLiteral("missing.png"));
    // Registered before the drop, since Qt Test matches messages as they arrive; it also fails the
    // test if the expected warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^insertAttachmentFromPath: can't open .*missing\\.png")));
    std::unique_ptr<QMimeData> data(localFiles({missing}));
    QSignalSpy failed(&editor, &NoteEditor::attachmentFailed);
    sendDrop(editor, data.get());
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.first().first().toString().contains(QStringLiteral("missing.png")));
    // The base drop pastes what the drag carries: the file's address as text.
    QVERIFY(editor.toPlainText().contains(QStringLiteral("missing.png")));
    QVERIFY(!editor.saveToDelta().contains(QStringLiteral("ombrel-notes-attachment")));
}

// A web address is no local file, so it is dropped as text. The move is checked too, because a
// drag refused while moving does not end in a drop.
void TestNoteEditorPaste::dropWebLinkPastesText()
{
    NoteEditor editor;
    editor.setAttachmentRepository(m_fixture.attachments.get());
    editor.loadNote(QStringLiteral("note-1"), kEmptyNote, false);
    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("https://example.org/page"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &move);
    QVERIFY(move.isAccepted());
    sendDrop(editor, &data);
    QCOMPARE(editor.toPlainText(), QStringLiteral("https://example.org/page"));
}

// The two editors each lack one thing an attachment needs, a note id or a repository. The second
// does not accept drops, yet sending the events straight to its viewport still delivers them.
void TestNoteEditorPaste::dropWithoutNoteOrRepository()
{
    const int before = m_fixture.attachments->getAll().size();
    std::unique_ptr<QMimeData> data(localFiles({m_pngA}));

    NoteEditor noNote;
    noNote.setAttachmentRepository(m_fixture.attachments.get());
    noNote.loadNote(QString(), kEmptyNote, false);
    sendDrop(noNote, data.get());

    NoteEditor noRepository;
    QVERIFY(!noRepository.acceptDrops());
    noRepository.loadNote(QStringLiteral("note-1"), kEmptyNote, false);
    sendDrop(noRepository, data.get());

    QCOMPARE(m_fixture.attachments->getAll().size(), before);
    QVERIFY(!noNote.saveToDelta().contains(QStringLiteral("ombrel-notes-attachment")));
    QVERIFY(!noRepository.saveToDelta().contains(QStringLiteral("ombrel-notes-attachment")));
}

// Read-only must hold for the drag enter, for a drop that arrives directly, for dropped text and
// for the call that takes a path. PasteEditor is used because it makes dropEvent() public.
void TestNoteEditorPaste::readOnlyRefusesDrops()
{
    const int before = m_fixture.attachments->getAll().size();
    PasteEditor editor;
    editor.setAttachmentRepository(m_fixture.attachments.get());
    editor.loadNote(QStringLiteral("note-1"), kEmptyNote, false);
    editor.setReadOnly(true);

    std::unique_ptr<QMimeData> files(localFiles({m_pngA}));
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    // Also when a drop arrives without an accepted enter.
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    editor.dropEvent(&drop);
    QVERIFY(!drop.isAccepted());

    QMimeData text;
    text.setText(QStringLiteral("# dropped"));
    QDropEvent textDrop(QPointF(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    editor.dropEvent(&textDrop);

    QCOMPARE(editor.saveToDelta(), kEmptyNote);
    QCOMPARE(m_fixture.attachments->getAll().size(), before);
    QVERIFY(!editor.insertAttachmentFromPath(m_pngA));
    QCOMPARE(m_fixture.attachments->getAll().size(), before);
}

// The file exists and can be opened but has no bytes, so the refusal comes from its size and not
// from a read error.
void TestNoteEditorPaste::emptyFileIsNoAttachment()
{
    const QString empty = m_files.filePath(QStringLiteral("empty.txt"));
    QFile file(empty);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    NoteEditor editor;
    editor.setAttachmentRepository(m_fixture.attachments.get());
    editor.loadNote(QStringLiteral("note-1"), kEmptyNote, false);
    QSignalSpy failed(&editor, &NoteEditor::attachmentFailed);
    QVERIFY(!editor.insertAttachmentFromPath(empty));
    QCOMPARE(editor.saveToDelta(), kEmptyNote);
    QCOMPARE(failed.count(), 1);
}

// Storing takes two steps, the file and then the record, and here the second one fails. The first
// must be taken back, with no embed and no modified mark left in the editor.
void TestNoteEditorPaste::failedRecordEmbedsNothing()
{
    NoteEditor editor;
    editor.setAttachmentRepository(m_fixture.attachments.get());
    // A note the database does not know: the record cannot refer to it.
    editor.loadNote(QStringLiteral("no-such-note"), kEmptyNote, false);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^AttachmentRepository::insert failed")));
    QTest::ignoreMessage(QtWarningMsg, "insertAttachmentFromPath: insert failed");
    // Names are listed before the attempt because other tests store files too, so the directory
    // need not be empty.
    const QStringList filesBefore = QDir(Platform::attachmentsDir()).entryList(QDir::Files);
    QSignalSpy failed(&editor, &NoteEditor::attachmentFailed);
    QVERIFY(!editor.insertAttachmentFromPath(m_pngA));
    QCOMPARE(editor.saveToDelta(), kEmptyNote);
    QVERIFY(!editor.isModified());
    // The file stored before the record was refused is gone again, and the user is told.
    QCOMPARE(QDir(Platform::attachmentsDir()).entryList(QDir::Files), filesBefore);
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.first().first().toString().contains(QStringLiteral("FOREIGN KEY")));
}

void TestNoteEditorPaste::chosenFileBecomesAttachment()
{
    NoteEditor editor;
    editor.setAttachmentRepository(m_fixture.attachments.get());
    editor.loadNote(QStringLiteral("note-1"), kEmptyNote, false);
    QString caption;
    QStringList filters;
    answerNextModalOf<QFileDialog>([&](QFileDialog* dialog) {
        caption = dialog->windowTitle();
        filters = dialog->nameFilters();
        // fileNameEdit is the name field of Qt's own file dialog; a native dialog has no such
        // child. Rejecting in that case lets the waiting call return, and the checks below can
        // then fail.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            dialog->reject();
            return;
        }
        name->setText(m_pngB);
        // accept() is protected in QFileDialog, but as a slot it can be invoked by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    editor.promptInsertAttachment();
    QCOMPARE(caption, QStringLiteral("Insert Attachment"));
    QCOMPARE(filters, (QStringList{QStringLiteral("All Files (*.*)"),
                                   QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg)")}));
    QVERIFY(editor.saveToDelta().contains(QStringLiteral("ombrel-notes-attachment")));
    QVERIFY(editor.isModified());
}

// The caret is inside "above", yet that line is not split: the divider gets its own line below it,
// followed by an empty one. The blocks are then above 0, divider 1, empty 2 and below 3.
void TestNoteEditorPaste::dividerIsOneUndoStep()
{
    NoteEditor editor;
    const QString original = QStringLiteral(
        "[{\"insert\":\"above\"},{\"insert\":\"\\n\"},{\"insert\":\"below\"},{\"insert\":\"\\n\"}]");
    editor.loadNote(QStringLiteral("n"), original, false);
    placeCaret(editor, 2);
    editor.insertDivider();
    QCOMPARE(editor.saveToDelta(),
             QStringLiteral(
                 "[{\"insert\":\"above\"},{\"insert\":\"\\n\"},{\"insert\":{\"divider\":\"hr\"}},"
                 "{\"insert\":\"\\n\"},{\"insert\":\"\\n\"},{\"insert\":\"below\"},{\"insert\":\"\\n\"}]"));
    // The caret waits in the empty line below the divider.
    QCOMPARE(editor.textCursor().block().blockNumber(), 2);
    editor.undo();
    QCOMPARE(editor.saveToDelta(), original);
}

void TestNoteEditorPaste::dividerKeepsItsSpacingAfterReload_data()
{
    QTest::addColumn<QString>("aboveAttributes");
    QTest::newRow("after a paragraph") << QString();
    QTest::newRow("after a heading") << QStringLiteral("{\"header\":1}");
}

// Compares where the lines sit right after the insertion with where they sit once the saved note
// is loaded again. Spacing that saving did not keep would make the text jump on reopening.
void TestNoteEditorPaste::dividerKeepsItsSpacingAfterReload()
{
    QFETCH(QString, aboveAttributes);
    NoteEditor editor;
    editor.resize(500, 400);
    const QString newline =
        aboveAttributes.isEmpty()
            ? QStringLiteral("{\"insert\":\"\\n\"}")
            : QStringLiteral("{\"attributes\":%1,\"insert\":\"\\n\"}").arg(aboveAttributes);
    editor.loadNote(QStringLiteral("n"),
                    QStringLiteral("[{\"insert\":\"above\"},%1,{\"insert\":\"below\\n\"}]").arg(newline),
                    false);
    placeCaret(editor, 2);
    editor.insertDivider();
    QTest::keyClicks(&editor, QStringLiteral("typed"));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    // Where each line sits, from the divider down.
    auto tops = [](const NoteEditor& shown) {
        QList<qreal> result;
        QAbstractTextDocumentLayout* layout = shown.document()->documentLayout();
        for (QTextBlock block = shown.document()->begin(); block.isValid(); block = block.next())
            result.append(layout->blockBoundingRect(block).top());
        return result;
    };
    const QList<qreal> typed = tops(editor);
    // The four lines are above, the divider, typed and below.
    QCOMPARE(typed.size(), 4);
    // The divider's block must not take over the heading level of the line above; the property has
    // to be absent, not just 0.
    QCOMPARE(blockAt(editor, 1).blockFormat().property(kHeaderLevelProperty).isValid(), false);

    // Reloading into the same widget keeps its width and fonts, so the positions can be compared
    // exactly.
    editor.loadNote(QStringLiteral("n"), editor.saveToDelta(), true);
    const QList<qreal> reloaded = tops(editor);
    QCOMPARE(reloaded, typed);
}

void TestNoteEditorPaste::dividerIsDrawnAcrossTheColumn()
{
    // Loaded and inserted dividers alike: an object the layout knows nothing of would
    // take no room at all and leave an invisible character behind.
    NoteEditor editor;
    editor.resize(500, 300);
    editor.loadNote(
        QStringLiteral("n"),
        QStringLiteral("[{\"insert\":\"above\"},{\"insert\":\"\\n\"},{\"insert\":{\"divider\":\"hr\"}},"
                       "{\"insert\":\"\\nbelow\\n\"}]"),
        false);
    // The body brings one divider, and inserting from the first line adds another, so the lines
    // are above, divider, empty, divider and below.
    placeCaret(editor, 0);
    editor.insertDivider();
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    const QImage shot = editor.viewport()->grab().toImage();
    // This pixel near the corner serves as the background colour, so the note must be short enough
    // to leave that spot blank.
    const QColor background = shot.pixelColor(shot.width() - 2, shot.height() - 2);
    int dividers = 0;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        if (block.text() != QString(QChar::ObjectReplacementCharacter))
            continue;
        ++dividers;
        const QTextLine line = block.layout()->lineAt(0);
        // The divider is the line's one character, so its width is the distance between cursor
        // positions 0 and 1. In a viewport 480 wide it must exceed 384.
        const qreal width = line.cursorToX(1) - line.cursorToX(0);
        QVERIFY2(width > editor.viewport()->width() * 0.8, qPrintable(QString::number(width)));
        QVERIFY(line.height() >= 10);

        // Some row across the line's middle differs from the background at both ends.
        const QRectF box = editor.document()->documentLayout()->blockBoundingRect(block);
        const int left = int(box.left() + line.cursorToX(0)) + 4;
        const int right = int(box.left() + line.cursorToX(1)) - 4;
        bool ruled = false;
        // Block positions are document coordinates; taking off the scroll value gives the row in
        // the picture, so with a scroll of 20, y 130 is row 110. Rows outside the picture are
        // skipped, and the search stops at the first one painted at both ends.
        for (int y = int(box.top()); y < int(box.bottom()) && !ruled; ++y) {
            const int row = y - editor.verticalScrollBar()->value();
            if (row >= 0 && row < shot.height())
                ruled = shot.pixelColor(left, row) != background && shot.pixelColor(right, row) != background;
        }
        QVERIFY(ruled);
    }
    // Without this count the loop would pass on a note in which no divider was found.
    QCOMPARE(dividers, 2);
}

QTEST_MAIN(TestNoteEditorPaste)
#include "tst_noteeditorpaste.moc"
