/*
 * Loads small bodies into a DeltaDocument and reads the resulting QTextDocument block by block:
 * its formats, lists, tables and embedded objects. The static helpers of the test class find a
 * character format, a table or a block property and build table operations, while the documents
 * themselves are local to the tests. Where saving matters, the document is written back with
 * toDeltaString and compared as text, so key order and spacing count. The table tests go from a
 * plain grid through header rows and shared lines to the size limits, and end with a table
 * inserted by cursor.
 */
#include "document/DeltaDocument.h"
#include "document/EditorTheme.h"
#include "document/RichTextProperties.h"
#include "support/NoteBody.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>

// What the document looks like after a body is loaded: the formats and user
// properties the editor, the text styles and the attachment renderer rely on. The
// byte-level round trip is covered by tst_deltaroundtrip.
class TestDeltaDocument : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the tests and runs none of them if it fails, so an unusable data
    // directory stops the whole run at once.
    void initTestCase() { QVERIFY(m_data.isValid()); }

    void loadSignals_data();
    void loadSignals();
    void nonArrayBodyIsShownAsPlainText_data();
    void nonArrayBodyIsShownAsPlainText();
    void loadKeepsDocumentDefaultsAndClearsHistory();

    void headingLine();
    void listsShareTheirTextList();
    void applyListStyleWithEmptyKindLeavesList();
    void attachmentEmbed_data();
    void attachmentEmbed();
    void dividerEmbed();
    void uninterpretedEmbedHasNoObjectType();

    void inlineMarks_data();
    void inlineMarks();
    void codeBlockTextKeepsItsTypedLook();
    void uninterpretedAttributesRideAlong();

    void tableLine();
    void tableHeaderRow_data();
    void tableHeaderRow();
    void tableSharingItsLineStaysAnObject();
    void tableWithoutCellsLeavesNoTrace();
    void tableLimits_data();
    void tableLimits();
    void tableInsertionMarksOnlyNewBlocks();

private:
    // Serialises twice, because the table is stored as a JSON string inside the operation:
    // {"cells":[]} becomes {"insert":{"table":"{\"cells\":[]}"}}. The result is one operation
    // without brackets, for callers to place into a body with arg(). Compact output and Qt's
    // sorted keys let it be compared directly with toDeltaString.
    static QString tableEmbed(const QJsonObject& table)
    {
        const QJsonObject op{
            {QStringLiteral("insert"),
             QJsonObject{{QStringLiteral("table"),
                          QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact))}}}};
        return QString::fromUtf8(QJsonDocument(op).toJson(QJsonDocument::Compact));
    }
    // The character format of the first character of a block.
    static QTextCharFormat charFormatAt(const QTextBlock& block, int offset = 0)
    {
        QTextCursor cursor(block);
        // A cursor reports the format of the character before it, hence the extra 1: for a block
        // at position 10, offset 0 is read from position 11. The block needs a character at that
        // offset, or the format belongs to something else.
        cursor.setPosition(block.position() + offset + 1);
        return cursor.charFormat();
    }
    // Uses an index into the plain text as a document position, which works because toPlainText
    // gives one character for each position. Without an embed it returns a default format, whose
    // object type is NoObject, so a caller expecting an object fails on its comparison.
    static QTextCharFormat firstEmbedFormat(const QTextDocument* document)
    {
        const QString text = document->toPlainText();
        const int index = text.indexOf(QChar(QChar::ObjectReplacementCharacter));
        if (index < 0)
            return {};
        // QTextCursor takes only a non-const document; nothing is changed through it here.
        QTextCursor cursor(const_cast<QTextDocument*>(document));
        cursor.setPosition(index + 1);
        return cursor.charFormat();
    }
    // Looks for a block that lies inside a table, since a cursor outside one has no current table.
    // The document owns the result, so it must not be used after the document is gone or loaded
    // again.
    static QTextTable* firstTable(QTextDocument* document)
    {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (QTextTable* table = QTextCursor(block).currentTable())
                return table;
        }
        return nullptr;
    }
    // The walk also enters the blocks in table cells, so a false result covers the whole document.
    // It asks whether the property is set at all: a stored value of false still counts.
    static bool anyBlockHas(QTextDocument* document, int property)
    {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block.blockFormat().hasProperty(property))
                return true;
        }
        return false;
    }

    TestDataDir m_data;
};

void TestDeltaDocument::loadSignals_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("emits");

    // Bodies that are not arrays, the empty one included, are reported as a change; a parsed array
    // is loaded silently, even when it holds no operations.
    QTest::newRow("empty body") << QString() << true;
    QTest::newRow("plain text") << QStringLiteral("not json") << true;
    QTest::newRow("array") << json("[{'insert':'a'},{'attributes':{'list':'bullet'},'insert':'\\n'}]")
                           << false;
    QTest::newRow("array without ops") << QStringLiteral("[]") << false;
}

void TestDeltaDocument::loadSignals()
{
    QFETCH(QString, body);
    QFETCH(bool, emits);

    DeltaDocument document;
    // Gives the second load something to replace. The spy is created after this call, so it counts
    // the second load alone.
    document.loadFromDelta(json("[{'insert':'previous note'},{'insert':'\\n'}]"));
    QSignalSpy spy(&document, &DeltaDocument::contentsChanged);
    document.loadFromDelta(body);
    QCOMPARE(spy.count() > 0, emits);
    // A document left with its signals blocked would hide the user's later edits from whoever
    // listens for them.
    QVERIFY(!document.textDocument()->signalsBlocked());

    // Once loaded, an edit is reported again.
    spy.clear();
    // A new cursor starts at position 0, so this is a single insertion and must give exactly one
    // signal.
    QTextCursor(document.textDocument()).insertText(QStringLiteral("x"));
    QCOMPARE(spy.count(), 1);
}

void TestDeltaDocument::nonArrayBodyIsShownAsPlainText_data()
{
    QTest::addColumn<QString>("body");
    QTest::newRow("words") << QStringLiteral("Shopping list\nmilk");
    // Valid JSON, but not an array, so it is shown as it was typed.
    QTest::newRow("JSON object") << json("{'insert':'x'}");
    // The closing bracket is missing. The parse fails and the text must be shown whole, without
    // the part that could have been read.
    QTest::newRow("broken array") << json("[{'insert':'x'}");
}

void TestDeltaDocument::nonArrayBodyIsShownAsPlainText()
{
    QFETCH(QString, body);
    DeltaDocument document;
    document.loadFromDelta(body);
    QCOMPARE(document.toPlainText(), body);
    const QTextBlockFormat format = document.textDocument()->begin().blockFormat();
    // hasProperty tells an unset value from one set to a default, so this shows that the line
    // height and margin were left alone, not merely that they look normal.
    QVERIFY(!format.hasProperty(QTextFormat::LineHeight));
    QVERIFY(!format.hasProperty(QTextFormat::BlockBottomMargin));
}

void TestDeltaDocument::loadKeepsDocumentDefaultsAndClearsHistory()
{
    DeltaDocument document;
    QTextDocument* doc = document.textDocument();
    // Typing creates an undo step. Without it the later check for an empty history would pass even
    // if the load cleared nothing.
    QTextCursor(doc).insertText(QStringLiteral("typed before the load"));
    QVERIFY(doc->isUndoAvailable());

    document.loadFromDelta(json("[{'insert':'loaded'},{'insert':'\\n'}]"));
    QVERIFY(!doc->isUndoAvailable());
    QVERIFY(!doc->isRedoAvailable());
    QCOMPARE(doc->documentMargin(), 16.0);
    QCOMPARE(doc->defaultFont().pixelSize(), EditorTheme::bodyPixelSize());

    // The empty body is handled differently from an array, as its change signal shows, so the
    // margin and font are checked again after it.
    document.loadFromDelta(QString());
    QCOMPARE(doc->documentMargin(), 16.0);
    QCOMPARE(doc->defaultFont().pixelSize(), EditorTheme::bodyPixelSize());
}

void TestDeltaDocument::headingLine()
{
    DeltaDocument document;
    // Line attributes sit on the newline that ends the line, so each header level applies to the
    // text before it.
    document.loadFromDelta(json("[{'insert':'Title'},{'attributes':{'header':1},'insert':'\\n'},"
                                "{'insert':'Small'},{'attributes':{'header':6},'insert':'\\n'}]"));
    const QTextBlock h1 = document.textDocument()->begin();
    const QTextBlockFormat format = h1.blockFormat();
    QCOMPARE(format.property(kHeaderLevelProperty).toInt(), 1);
    QCOMPARE(format.topMargin(), 24.0);
    QCOMPARE(format.bottomMargin(), 12.0);
    // The height is a percentage, because the type checked next is proportional: 130 means 1.3
    // times the natural line height.
    QCOMPARE(format.lineHeight(), 130.0);
    QCOMPARE(format.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));

    const QTextCharFormat text = charFormatAt(h1);
    QCOMPARE(text.fontWeight(), 700);
    QCOMPARE(text.font().pixelSize(), EditorTheme::headerCharFormat(1).font().pixelSize());
    // The block keeps a character format of its own, which Qt uses for text typed into the block
    // while it is empty. It has to match the heading too, or such text would come out in another
    // size.
    QCOMPARE(h1.charFormat().font().pixelSize(), EditorTheme::headerCharFormat(1).font().pixelSize());

    const QTextBlock h6 = h1.next();
    // The smallest heading differs from the largest in more than size: its weight is 600 instead
    // of 700, and its text is muted.
    QCOMPARE(charFormatAt(h6).fontWeight(), 600);
    QCOMPARE(charFormatAt(h6).foreground().color(), EditorTheme::mutedTextColor());
}

void TestDeltaDocument::listsShareTheirTextList()
{
    DeltaDocument document;
    document.loadFromDelta(json("["
                                "{'insert':'1'},{'attributes':{'list':'ordered'},'insert':'\\n'},"
                                "{'insert':'2'},{'attributes':{'list':'ordered'},'insert':'\\n'},"
                                "{'insert':'3'},{'attributes':{'list':'ordered'},'insert':'\\n'},"
                                "{'insert':'plain'},{'insert':'\\n'},"
                                "{'insert':'b'},{'attributes':{'list':'bullet'},'insert':'\\n'},"
                                "{'insert':'o'},{'attributes':{'list':'ordered'},'insert':'\\n'},"
                                "{'insert':'todo'},{'attributes':{'list':'unchecked'},'insert':'\\n'},"
                                "{'insert':'done'},{'attributes':{'list':'checked'},'insert':'\\n'},"
                                "{'insert':'point'},{'attributes':{'list':'bullet'},'insert':'\\n'}"
                                "]"));
    QList<QTextBlock> blocks;
    for (QTextBlock block = document.textDocument()->begin(); block.isValid(); block = block.next())
        blocks << block;
    // Nine newlines give nine blocks. The last one ends its line and must not leave an empty tenth
    // block.
    QCOMPARE(blocks.size(), 9);

    QTextList* numbered = blocks[0].textList();
    QVERIFY(numbered);
    QCOMPARE(numbered->count(), 3);
    QCOMPARE(numbered->format().style(), QTextListFormat::ListDecimal);
    QCOMPARE(numbered->format().indent(), 1);
    // The pointers are compared because equal formats would not be enough: items in separate lists
    // would each start again at 1.
    QCOMPARE(blocks[2].textList(), numbered);

    QVERIFY(!blocks[3].textList());

    // A change of style starts a new list, even between two ordered runs.
    QVERIFY(blocks[4].textList());
    QCOMPARE(blocks[4].textList()->format().style(), QTextListFormat::ListDisc);
    QVERIFY(blocks[5].textList());
    // This ordered item follows a bullet, so it has a list of its own with one item and its
    // numbering starts afresh.
    QVERIFY(blocks[5].textList() != numbered);
    QCOMPARE(blocks[5].textList()->count(), 1);

    // Checklist and bullet items share disc style and so one list; only the marker differs.
    QTextList* checklist = blocks[6].textList();
    QVERIFY(checklist);
    QCOMPARE(checklist->format().style(), QTextListFormat::ListDisc);
    QCOMPARE(blocks[7].textList(), checklist);
    QCOMPARE(blocks[8].textList(), checklist);
    QCOMPARE(blocks[6].blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);
    QCOMPARE(blocks[7].blockFormat().marker(), QTextBlockFormat::MarkerType::Checked);
    // The shared disc style cannot tell a checked item from a bullet, so the kind is kept on the
    // block itself.
    QCOMPARE(blocks[7].blockFormat().property(kListTypeProperty).toString(), QStringLiteral("checked"));
    QCOMPARE(blocks[8].blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);
    QCOMPARE(blocks[8].blockFormat().property(kListTypeProperty).toString(), QStringLiteral("bullet"));
}

void TestDeltaDocument::applyListStyleWithEmptyKindLeavesList()
{
    DeltaDocument document;
    document.loadFromDelta(json("[{'insert':'a'},{'attributes':{'list':'checked'},'insert':'\\n'},"
                                "{'insert':'b'},{'attributes':{'list':'checked'},'insert':'\\n'}]"));
    const QTextBlock second = document.textDocument()->begin().next();
    // A selection reaching into the first item must not drag it along.
    QTextCursor cursor(document.textDocument());
    // The anchor stays at 0 in the first item while the position moves to 3, inside the second:
    // "a" is at 0, its separator at 1, and the second block starts at 2. The block holding the
    // position is the one to change.
    cursor.setPosition(second.position() + 1, QTextCursor::KeepAnchor);
    // An empty kind means no list.
    DeltaDocument::applyListStyleToBlock(cursor, QString());

    const QTextBlock first = document.textDocument()->begin();
    QVERIFY(first.textList());
    QCOMPARE(first.blockFormat().marker(), QTextBlockFormat::MarkerType::Checked);

    const QTextBlockFormat format = first.next().blockFormat();
    QVERIFY(!first.next().textList());
    QCOMPARE(format.marker(), QTextBlockFormat::MarkerType::NoMarker);
    // QTextList::remove adds the list's indent to the block's own, so a block that leaves its list
    // could stay indented unless that is reset.
    QCOMPARE(format.indent(), 0);
    QVERIFY(!format.hasProperty(kListTypeProperty));
    // The second newline is written without attributes, and the first still says "checked".
    QCOMPARE(document.toDeltaString(),
             json("[{'insert':'a'},{'attributes':{'list':'checked'},'insert':'\\n'},{'"
                  "insert':'b'},{'insert':'\\n'}]"));
}

void TestDeltaDocument::attachmentEmbed_data()
{
    QTest::addColumn<QString>("embed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("full url") << json("{'ombrel-notes-attachment':'ombrel-notes://attachment/a-1'}")
                              << QStringLiteral("ombrel-notes-attachment")
                              << QStringLiteral("ombrel-notes://attachment/a-1");
    // A bare id is completed to the full attachment URL at load, so readers of the property meet
    // one form only.
    QTest::newRow("bare id") << json("{'ombrel-notes-attachment':'a-1'}")
                             << QStringLiteral("ombrel-notes-attachment")
                             << QStringLiteral("ombrel-notes://attachment/a-1");
    // An image pointing at an attachment is drawn as one but keeps its own key, which tells the
    // two kinds of embed apart afterwards.
    QTest::newRow("image with attachment url")
        << json("{'image':'ombrel-notes://attachment/i-2'}") << QStringLiteral("image")
        << QStringLiteral("ombrel-notes://attachment/i-2");
}

void TestDeltaDocument::attachmentEmbed()
{
    QFETCH(QString, embed);
    QFETCH(QString, key);
    QFETCH(QString, value);

    DeltaDocument document;
    document.loadFromDelta(QStringLiteral("[{\"insert\":%1},{\"insert\":\"\\n\"}]").arg(embed));
    const QTextBlock block = document.textDocument()->begin();
    // The whole embed is one object replacement character; what it stands for lives in that
    // character's format.
    QCOMPARE(block.text(), QString(QChar(QChar::ObjectReplacementCharacter)));
    // Proportional spacing would scale the line by the height of the picture in it.
    QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::SingleHeight));

    const QTextCharFormat format = firstEmbedFormat(document.textDocument());
    // Qt's text layout picks the drawing handler by object type, so an embed with the wrong type
    // would not be drawn by the attachment renderer.
    QCOMPARE(format.objectType(), kAttachmentObjectType);
    QCOMPARE(format.property(kEmbedKeyProperty).toString(), key);
    QCOMPARE(format.property(kEmbedValueProperty).toString(), value);
}

void TestDeltaDocument::dividerEmbed()
{
    DeltaDocument document;
    document.loadFromDelta(
        json("[{'insert':{'divider':'hr'}},{'insert':'\\n'},{'insert':{'divider':true}},{'insert':'\\n'}]"));
    QTextDocument* doc = document.textDocument();
    const QTextCharFormat first = charFormatAt(doc->begin());
    QCOMPARE(first.objectType(), kDividerObjectType);
    QCOMPARE(first.property(kEmbedValueProperty).toString(), QStringLiteral("hr"));
    const QTextCharFormat second = charFormatAt(doc->begin().next());
    QCOMPARE(second.objectType(), kDividerObjectType);
    // The second divider's value is the boolean true, not text. It is still drawn as a divider,
    // but its stored value reads as empty, not as "true".
    QCOMPARE(second.property(kEmbedValueProperty).toString(), QString());
    // Only picture lines get single height; a divider line keeps the paragraph's.
    QCOMPARE(doc->begin().blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
}

void TestDeltaDocument::uninterpretedEmbedHasNoObjectType()
{
    DeltaDocument document;
    document.loadFromDelta(json("[{'insert':{'image':'https://example.org/x.png'}},{'insert':'\\n'},"
                                "{'insert':{'formula':'x^2'}},{'insert':'\\n'}]"));
    QTextDocument* doc = document.textDocument();
    const QTextCharFormat image = charFormatAt(doc->begin());
    // A web image gets no object type, unlike an image with an attachment URL, yet its key stays
    // in the format.
    QCOMPARE(image.objectType(), int(QTextFormat::NoObject));
    QCOMPARE(image.property(kEmbedKeyProperty).toString(), QStringLiteral("image"));
    // The single height follows from the embed being an image, even though no renderer takes it.
    QCOMPARE(doc->begin().blockFormat().lineHeightType(), int(QTextBlockFormat::SingleHeight));
    const QTextCharFormat formula = charFormatAt(doc->begin().next());
    QCOMPARE(formula.objectType(), int(QTextFormat::NoObject));
    // The key "formula" has no special meaning here, but its value must survive the load.
    QCOMPARE(formula.property(kEmbedValueProperty).toString(), QStringLiteral("x^2"));
}

void TestDeltaDocument::inlineMarks_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("monospace");

    QTest::newRow("bold") << json("{'bold':true}") << 700 << false << false << false;
    // Only the JSON value true turns a mark on; the number 1 leaves the weight at 400.
    QTest::newRow("bold that is not true") << json("{'bold':1}") << 400 << false << false << false;
    // Code wins over bold: the text is monospace at normal weight. Italic and underline, in the
    // rows below, do combine with code.
    QTest::newRow("bold and code") << json("{'bold':true,'code':true}") << 400 << false << false << true;
    QTest::newRow("code and italic") << json("{'code':true,'italic':true}") << 400 << true << false << true;
    QTest::newRow("code and underline")
        << json("{'code':true,'underline':true}") << 400 << false << true << true;
    // A link is underlined even when its attributes explicitly say false.
    QTest::newRow("link whatever underline says")
        << json("{'link':'https://e.org','underline':false}") << 400 << false << true << false;
}

void TestDeltaDocument::inlineMarks()
{
    QFETCH(QString, attributes);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(bool, monospace);

    DeltaDocument document;
    document.loadFromDelta(
        QStringLiteral("[{\"attributes\":%1,\"insert\":\"x\"},{\"insert\":\"\\n\"}]").arg(attributes));
    const QTextCharFormat format = charFormatAt(document.textDocument()->begin());
    QCOMPARE(format.fontWeight(), weight);
    QCOMPARE(format.fontItalic(), italic);
    QCOMPARE(format.fontUnderline(), underline);
    QCOMPARE(format.fontFixedPitch(), monospace);
    if (monospace) {
        QCOMPARE(format.background().color(), EditorTheme::inlineCodeBgColor());
        QCOMPARE(format.foreground().color(), EditorTheme::inlineCodeFgColor());
    }
    // Of the rows above, the one with a link is the one that reaches these checks.
    if (format.isAnchor()) {
        QCOMPARE(format.anchorHref(), QStringLiteral("https://e.org"));
        QCOMPARE(format.foreground().color(), QColor(QStringLiteral("#1565C0")));
    }
}

void TestDeltaDocument::codeBlockTextKeepsItsTypedLook()
{
    // The writer marks code-block text "code" because it is monospace.
    const QString body = json(
        "[{'attributes':{'code':true},'insert':'int x;'},{'attributes':{'code-block':true},'insert':'\\n'},"
        "{'attributes':{'code':true},'insert':'ls'},{'insert':'\\n'}]");
    DeltaDocument document;
    document.loadFromDelta(body);

    const QTextCharFormat expected = EditorTheme::codeBlockCharFormat();
    const QTextCharFormat inBlock = charFormatAt(document.textDocument()->begin());
    QCOMPARE(inBlock.foreground().color(), expected.foreground().color());
    // Inline code paints a background behind its characters. Text in a code block must have no
    // brush of its own, even though it carries the same mark.
    QCOMPARE(inBlock.background().style(), Qt::NoBrush);
    QCOMPARE(inBlock.font().pixelSize(), expected.font().pixelSize());
    QVERIFY(inBlock.fontFixedPitch());

    // Outside a code block the same mark is inline code as usual.
    const QTextCharFormat inline_ = charFormatAt(document.textDocument()->begin().next());
    QCOMPARE(inline_.background().color(), EditorTheme::inlineCodeBgColor());

    // The mark has no effect on the look inside the block, yet it must be written back there as
    // well as on the inline text.
    QCOMPARE(document.toDeltaString(), body);
}

void TestDeltaDocument::uninterpretedAttributesRideAlong()
{
    DeltaDocument document;
    document.loadFromDelta(json("[{'attributes':{'color':'red','bold':false,'header':2},'insert':'w'},"
                                "{'attributes':{'indent':3,'italic':true,'list':'bullet'},'insert':'\\n'},"
                                "{'insert':'mid\\n','attributes':{'align':'center'}}]"));
    const QTextBlock first = document.textDocument()->begin();
    const QJsonObject charExtra = charFormatAt(first).property(kCharExtraAttributesProperty).toJsonObject();
    // The text's "bold": false is kept as an extra because it turns nothing on, while the header
    // level, a line attribute, does not appear among them. The parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    QCOMPARE(charExtra, (QJsonObject{{QStringLiteral("bold"), false},
                                     {QStringLiteral("color"), QStringLiteral("red")}}));
    const QJsonObject blockExtra = first.blockFormat().property(kBlockExtraAttributesProperty).toJsonObject();
    // Of the newline's attributes, the list is understood and the italic means nothing on a line,
    // so the indent alone is carried along.
    QCOMPARE(blockExtra, (QJsonObject{{QStringLiteral("indent"), 3}}));

    // This operation holds text and newline together. Its alignment belongs to the line, so it
    // must become the block's alignment and leave no extras on either the text or the block.
    const QTextBlock centred = first.next();
    QCOMPARE(centred.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QVERIFY(!charFormatAt(centred).hasProperty(kCharExtraAttributesProperty));
    QVERIFY(!centred.blockFormat().hasProperty(kBlockExtraAttributesProperty));
}

void TestDeltaDocument::tableLine()
{
    const QJsonObject table{
        {QStringLiteral("cells"),
         QJsonArray{QJsonArray{QStringLiteral("a"), QStringLiteral("b")}, QJsonArray{QStringLiteral("c")}}},
        {QStringLiteral("hasHeader"), false}};
    DeltaDocument document;
    document.loadFromDelta(QStringLiteral("[{\"insert\":\"before\"},{\"insert\":\"\\n\"},%1,"
                                          "{\"attributes\":{\"header\":1},\"insert\":\"\\n\"},"
                                          "{\"insert\":\"after\"},{\"insert\":\"\\n\"}]")
                               .arg(tableEmbed(table)));
    QTextDocument* doc = document.textDocument();
    QTextTable* native = firstTable(doc);
    QVERIFY(native);
    QCOMPARE(native->rows(), 2);
    QCOMPARE(native->columns(), 2);
    // The second row has one cell and the first has two. The grid takes the longer length, so the
    // missing cell at (1, 1) exists and is empty.
    QCOMPARE(native->cellAt(1, 1).firstCursorPosition().block().text(), QString());

    // One step outside the table's first and last positions lies the neighbouring block on that
    // side. Finding "before" and "after" there shows that no empty line was left next to the
    // table.
    QCOMPARE(doc->findBlock(native->firstPosition() - 1).text(), QStringLiteral("before"));
    const QTextBlock after = doc->findBlock(native->lastPosition() + 1);
    QCOMPARE(after.text(), QStringLiteral("after"));
    // The newline that ended the table's line has no say over the next line.
    QVERIFY(!after.blockFormat().hasProperty(kHeaderLevelProperty));
    // This property must not outlast the load, on any block inside or outside the table.
    QVERIFY(!anyBlockHas(doc, kPreexistingBlockProperty));
}

void TestDeltaDocument::tableHeaderRow_data()
{
    QTest::addColumn<bool>("hasHeader");
    QTest::newRow("header") << true;
    QTest::newRow("no header") << false;
}

void TestDeltaDocument::tableHeaderRow()
{
    QFETCH(bool, hasHeader);
    const QJsonObject table{
        {QStringLiteral("cells"), QJsonArray{QJsonArray{QStringLiteral("H1"), QStringLiteral("H2")},
                                             QJsonArray{QStringLiteral("v1"), QStringLiteral("v2")}}},
        {QStringLiteral("hasHeader"), hasHeader}};
    DeltaDocument document;
    document.loadFromDelta(QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(tableEmbed(table)));
    QTextTable* native = firstTable(document.textDocument());
    QVERIFY(native);
    QCOMPARE(native->format().headerRowCount(), hasHeader ? 1 : 0);

    // Looks like a table inserted in the editor: header background and bold text.
    for (int column = 0; column < 2; ++column) {
        const QTextTableCell header = native->cellAt(0, column);
        // Checks both directions: a header cell has the theme's background, and without a header
        // the first row has no brush at all.
        QCOMPARE(header.format().background().style() != Qt::NoBrush, hasHeader);
        if (hasHeader)
            QCOMPARE(header.format().background().color(),
                     EditorTheme::headerCellFormat().background().color());
        QCOMPARE(charFormatAt(header.firstCursorPosition().block()).fontWeight(), hasHeader ? 700 : 400);
        // The second row keeps normal weight in both cases, so bold must not spread beyond the
        // header.
        QCOMPARE(charFormatAt(native->cellAt(1, column).firstCursorPosition().block()).fontWeight(), 400);
    }
}

void TestDeltaDocument::tableSharingItsLineStaysAnObject()
{
    const QJsonObject table{{QStringLiteral("cells"), QJsonArray{QJsonArray{QStringLiteral("a")}}}};
    DeltaDocument document;
    document.loadFromDelta(
        QStringLiteral("[{\"insert\":\"x\"},%1,{\"insert\":\"\\n\"}]").arg(tableEmbed(table)));
    QTextDocument* doc = document.textDocument();
    // A table can become a grid only when it has the line to itself; here "x" comes before it.
    QVERIFY(!firstTable(doc));
    // Offset 0 is the "x", so the embed is read at offset 1.
    const QTextCharFormat format = charFormatAt(doc->begin(), 1);
    QCOMPARE(format.objectType(), kTableEmbedObjectType);
    // The stored text is kept exactly, so the table can still be saved although it is not shown as
    // a grid.
    QCOMPARE(format.property(kEmbedValueProperty).toString(),
             QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact)));
}

void TestDeltaDocument::tableWithoutCellsLeavesNoTrace()
{
    DeltaDocument document;
    document.loadFromDelta(json("[{'insert':'a'},{'insert':'\\n'},{'insert':{'table':'{\\'cells\\':[[]]}'}},"
                                "{'insert':'\\n'},{'insert':'b'},{'insert':'\\n'}]"));
    QTextDocument* doc = document.textDocument();
    // The stored table has one row with no cells, so there is no grid to make. Its newline goes
    // with it, leaving the lines "a" and "b" and no empty one between them.
    QCOMPARE(doc->blockCount(), 2);
    QCOMPARE(doc->begin().text(), QStringLiteral("a"));
    QCOMPARE(doc->begin().next().text(), QStringLiteral("b"));
    QVERIFY(!firstTable(doc));
    QVERIFY(!anyBlockHas(doc, kTableFramingProperty));
}

void TestDeltaDocument::tableLimits_data()
{
    // The stored rows: `rows` of them, the first `columns` empty cells long, the others
    // `otherColumns` long; the grid a table needs is rows times the longest row.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("otherColumns");
    QTest::addColumn<bool>("shownAsTable");

    // 100 x 100 is 10000 cells, the largest grid still shown; 101 x 100, two rows below, is 10100
    // and is refused.
    QTest::newRow("at the cell limit") << 100 << 100 << 100 << true;
    QTest::newRow("at the row limit") << 2000 << 1 << 1 << true;
    QTest::newRow("one row over the cell limit") << 101 << 100 << 100 << false;
    // Only 101 cells, far below the cell limit, so it is the width that refuses this one.
    QTest::newRow("one column over the column limit") << 1 << 101 << 0 << false;
    // The grid would be 2001 x 1, again well within the cell limit, so the number of rows decides.
    QTest::newRow("one row over the row limit") << 2001 << 1 << 0 << false;
    // The body stores 1000 cells, all in the first row, but a grid would need 1000 x 1000. The
    // limits must therefore be checked against the grid, not against what is stored.
    QTest::newRow("a short body naming a million cells") << 1000 << 1000 << 0 << false;
}

void TestDeltaDocument::tableLimits()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, otherColumns);
    QFETCH(bool, shownAsTable);

    QJsonArray cells;
    for (int row = 0; row < rows; ++row) {
        QJsonArray cellsOfRow;
        // The first row alone uses the larger count, which lets a short body ask for a wide grid.
        for (int column = 0; column < (row == 0 ? columns : otherColumns); ++column)
            cellsOfRow.append(QJsonArray());
        cells.append(cellsOfRow);
    }
    const QJsonObject table{{QStringLiteral("cells"), cells}, {QStringLiteral("hasHeader"), false}};
    const QString body =
        QStringLiteral("[{\"insert\":\"a\"},{\"insert\":\"\\n\"},%1,{\"attributes\":{\"list\":\"bullet\"},"
                       "\"insert\":\"\\n\"},{\"insert\":\"b\"},{\"insert\":\"\\n\"}]")
            .arg(tableEmbed(table));
    DeltaDocument document;
    document.loadFromDelta(body);
    QTextDocument* doc = document.textDocument();

    if (shownAsTable) {
        QTextTable* native = firstTable(doc);
        QVERIFY(native);
        // The grid is as wide as the longest row. For 2000 rows of one cell this gives 2000.
        QCOMPARE(native->rows() * native->columns(), rows * std::max(columns, otherColumns));
        return;
    }
    // Kept whole as one object on a line of its own, between the lines around it.
    QVERIFY(!firstTable(doc));
    QCOMPARE(doc->blockCount(), 3);
    const QTextBlock chipLine = doc->begin().next();
    QCOMPARE(chipLine.text(), QString(QChar::ObjectReplacementCharacter));
    // The newline after the table asks for a bullet, and the object's line must not become a list
    // item because of it.
    QVERIFY(!chipLine.textList());
    const QTextCharFormat chip = charFormatAt(chipLine);
    // This type differs from the one given to a table that shares its line, so the two can be told
    // apart when drawn.
    QCOMPARE(chip.objectType(), kLargeTableObjectType);
    QCOMPARE(chip.property(kEmbedKeyProperty).toString(), QStringLiteral("table"));
    // Like a table's, its line gives up the attributes of its newline.
    QCOMPARE(
        document.toDeltaString(),
        QStringLiteral("[{\"insert\":\"a\"},{\"insert\":\"\\n\"},%1,{\"insert\":\"\\n\"},{\"insert\":\"b\"},"
                       "{\"insert\":\"\\n\"}]")
            .arg(tableEmbed(table)));
}

void TestDeltaDocument::tableInsertionMarksOnlyNewBlocks()
{
    DeltaDocument document;
    document.loadFromDelta(json("[{'insert':'one'},{'insert':'\\n'},{'insert':'two'},{'insert':'\\n'}]"));
    QTextDocument* doc = document.textDocument();
    QTextCursor cursor(doc->begin());
    // Inserting at the end of "one" leaves no text to move behind the table, so Qt has to create
    // an empty block there.
    cursor.movePosition(QTextCursor::EndOfBlock);
    QTextTable* table =
        DeltaDocument::insertTableWithFramingMarkers(cursor, 2, 2, EditorTheme::tableFormat(true));
    QVERIFY(table);

    const QTextBlock before = doc->findBlock(table->firstPosition() - 1);
    const QTextBlock after = doc->findBlock(table->lastPosition() + 1);
    QCOMPARE(before.text(), QStringLiteral("one"));
    // This block was there before the insertion and holds a line of the note. Marking it as
    // framing would let it be taken for filler and its text be at risk when saving.
    QVERIFY(!before.blockFormat().hasProperty(kTableFramingProperty));
    QCOMPARE(after.text(), QString());
    // The block made by the insertion carries the mark, which is how it can be told from an empty
    // line the user typed.
    QVERIFY(after.blockFormat().boolProperty(kTableFramingProperty));
    QCOMPARE(after.next().text(), QStringLiteral("two"));
    // The marks that set the older blocks apart must be gone again when the insertion returns.
    QVERIFY(!anyBlockHas(doc, kPreexistingBlockProperty));

    // The empty block Qt made after the table is no line of the note.
    QCOMPARE(
        document.toDeltaString(),
        QStringLiteral("[{\"insert\":\"one\"},{\"insert\":\"\\n\"},%1,{\"insert\":\"\\n\"},"
                       "{\"insert\":\"two\"},{\"insert\":\"\\n\"}]")
            .arg(tableEmbed({{QStringLiteral("cells"), QJsonArray{QJsonArray{QJsonArray{}, QJsonArray{}},
                                                                  QJsonArray{QJsonArray{}, QJsonArray{}}}},
                             {QStringLiteral("hasHeader"), true}})));
}

// QTextDocument works with fonts, which need a GUI application, so this test cannot use the
// guiless main.
QTEST_MAIN(TestDeltaDocument)
#include "tst_deltadocument.moc"
