/*
 * Checks the fonts, colours, margins and table formats that EditorTheme hands to the rich-text
 * editor. Expected values sit in data tables, and the test bodies read them back from Qt's own
 * format objects, so a wrong property counts as a failure even when the number behind it is right.
 * Two pieces of global state feed the results: the user font scale and the installed application
 * palette. Tests change them freely, and cleanup puts back 100 percent and the light theme, so the
 * rows can run alone or in another order.
 */
#include "document/EditorTheme.h"
#include "document/RichTextProperties.h"
#include "document/Style.h"
#include "document/ThemeManager.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTextDocument>
#include <QtTest>

// Qt Test runs the private slots in declaration order and pairs a slot named x_data with the slot
// x, which then runs once per row. A new test with rows must keep that naming, or its table is
// never used.
class TestEditorTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void sizesFollowScale_data();
    void sizesFollowScale();
    void headingMetrics_data();
    void headingMetrics();
    void coloursFollowPalette_data();
    void coloursFollowPalette();
    void inlineCodeOnAndOff();
    void blockStyleFromProperties_data();
    void blockStyleFromProperties();
    void tableFormats_data();
    void tableFormats();
    void documentDefaults();

private:
    TestDataDir m_data;
    // Null until initTestCase has run. cleanup and coloursFollowPalette use it without a check, so
    // creation has to stay in initTestCase.
    ThemeManager* m_themes = nullptr;
};

void TestEditorTheme::initTestCase()
{
    QVERIFY(m_data.isValid());
    m_themes = new ThemeManager(nullptr, this);
    // cleanup runs after a test, not before the first one, so the light theme has to be put in
    // place here as well.
    m_themes->applyTheme(ThemeManager::Light);
}

// Called after each data row too, not just after each test function, so a row that fails halfway
// still leaves the next one the default scale and palette.
void TestEditorTheme::cleanup()
{
    Style::Font::setUserFontScalePercent(100);
    m_themes->applyTheme(ThemeManager::Light);
}

// The sizes are the 100 percent values times the scale, cut to whole pixels and not rounded. At 70
// percent, 16 gives 11.2 and so 11, 28 gives 19.6 and so 19, and 14 gives 9.8 and so 9. Rounding
// would turn the last two into 20 and 10.
void TestEditorTheme::sizesFollowScale_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("body");
    QTest::addColumn<int>("h1");
    QTest::addColumn<int>("code");
    QTest::newRow("default") << 100 << 16 << 28 << 14;
    QTest::newRow("smallest, truncated") << 70 << 11 << 19 << 9;
    QTest::newRow("largest, truncated") << 160 << 25 << 44 << 22;
    QTest::newRow("odd scale") << 115 << 18 << 32 << 16;
}

void TestEditorTheme::sizesFollowScale()
{
    QFETCH(int, scale);
    QFETCH(int, body);
    QFETCH(int, h1);
    QFETCH(int, code);
    // The scale must be set before any format is built, because a QTextCharFormat holds the pixel
    // size it was given and does not follow later changes.
    Style::Font::setUserFontScalePercent(scale);

    QCOMPARE(EditorTheme::bodyPixelSize(), body);
    QCOMPARE(EditorTheme::bodyFont().pixelSize(), body);
    QCOMPARE(EditorTheme::paragraphCharFormat().font().pixelSize(), body);
    QCOMPARE(EditorTheme::headerCharFormat(1).font().pixelSize(), h1);
    QCOMPARE(EditorTheme::codeBlockCharFormat().font().pixelSize(), code);
    QCOMPARE(EditorTheme::inlineCodeCharFormat().font().pixelSize(), code);
    // A size that truncates to nothing still gives a usable font.
    QCOMPARE(EditorTheme::scaledPx(1), 1);
    // Zero is raised to 1 as well, since QFont refuses a pixel size of zero or less. In the 70
    // percent row the check above also lands here: 1 becomes 0.7, is cut to 0 and comes back as 1.
    QCOMPARE(EditorTheme::scaledPx(0), 1);
}

// Pixel sizes hold for a scale of 100 percent, which cleanup guarantees. Line height is a
// percentage of the font's own height. Levels outside 1 to 6 are not errors: 0 and 7 give the body
// paragraph values, 16 pixels at weight 400 with no top margin.
void TestEditorTheme::headingMetrics_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<int>("weight");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<bool>("muted");

    QTest::newRow("h1") << 1 << 28 << 700 << 130 << 24 << 12 << false;
    QTest::newRow("h2") << 2 << 22 << 700 << 130 << 20 << 10 << false;
    QTest::newRow("h3") << 3 << 18 << 600 << 140 << 16 << 8 << false;
    QTest::newRow("h5") << 5 << 14 << 600 << 140 << 10 << 4 << false;
    QTest::newRow("h6 muted") << 6 << 13 << 600 << 140 << 8 << 4 << true;
    QTest::newRow("level 0 is a paragraph") << 0 << 16 << 400 << 150 << 0 << 8 << false;
    QTest::newRow("level 7 is a paragraph") << 7 << 16 << 400 << 150 << 0 << 8 << false;
}

void TestEditorTheme::headingMetrics()
{
    QFETCH(int, level);
    QFETCH(int, pixelSize);
    QFETCH(int, weight);
    QFETCH(int, lineHeight);
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(bool, muted);

    const EditorTheme::HeadingMetrics metrics = EditorTheme::headingMetrics(level);
    QCOMPARE(metrics.pixelSize, pixelSize);
    QCOMPARE(metrics.weight, weight);
    QCOMPARE(metrics.lineHeightPct, lineHeight);
    QCOMPARE(metrics.topMargin, top);
    QCOMPARE(metrics.bottomMargin, bottom);
    QCOMPARE(metrics.muted, muted);

    // The metrics and the character format are compared with the same row, so the two cannot drift
    // apart.
    const QTextCharFormat chars = EditorTheme::headerCharFormat(level);
    QCOMPARE(chars.font().pixelSize(), pixelSize);
    QCOMPARE(int(chars.font().weight()), weight);
    // A heading that is not muted must leave the foreground unset, not set it to the normal text
    // colour. Text without a foreground is painted in the palette's text colour, so it follows a
    // theme change, while a stored colour would stay behind.
    QCOMPARE(chars.hasProperty(QTextFormat::ForegroundBrush), muted);
    if (muted)
        QCOMPARE(chars.foreground().color(), EditorTheme::mutedTextColor());
}

void TestEditorTheme::coloursFollowPalette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("muted");
    QTest::addColumn<QString>("codeBlockBg");
    QTest::addColumn<QString>("inlineFg");
    QTest::addColumn<QString>("inlineBg");
    QTest::newRow("light") << false << "#44474E"
                           << "#ECEEF1"
                           << "#0E1B2C"
                           << "#DCE6F4";
    QTest::newRow("dark") << true << "#C4C6CF"
                          << "#2A2D31"
                          << "#D6E3F7"
                          << "#33445C";
}

void TestEditorTheme::coloursFollowPalette()
{
    QFETCH(bool, dark);
    QFETCH(QString, muted);
    QFETCH(QString, codeBlockBg);
    QFETCH(QString, inlineFg);
    QFETCH(QString, inlineBg);
    m_themes->applyTheme(dark ? ThemeManager::Dark : ThemeManager::Light);
    // Confirms that the theme reached the application palette before the colours are compared.
    // Without it, a failed switch would show up as a list of wrong colours.
    QCOMPARE(Style::Color::isDark(), dark);

    QCOMPARE(EditorTheme::mutedTextColor(), QColor(muted));
    QCOMPARE(EditorTheme::codeBlockBgColor(), QColor(codeBlockBg));
    QCOMPARE(EditorTheme::codeBlockCharFormat().foreground().color(), QColor(muted));
    const QTextCharFormat inlineCode = EditorTheme::inlineCodeCharFormat();
    QCOMPARE(inlineCode.foreground().color(), QColor(inlineFg));
    QCOMPARE(inlineCode.background().color(), QColor(inlineBg));

    // The block format carries the background and the character format the text colour, so a code
    // block needs both to look right in either theme.
    QTextBlockFormat block;
    EditorTheme::applyCodeBlockStyle(block);
    QCOMPARE(block.background().color(), QColor(codeBlockBg));

    // Table colours come from the installed palette itself.
    const QPalette palette = QGuiApplication::palette();
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // The border is derived from the base colour in opposite directions, so that it contrasts in
    // both themes. In HSV terms lighter(220) multiplies the value by 2.2 and darker(150) divides
    // it by 1.5.
    QCOMPARE(EditorTheme::tableBorderColor(), dark ? base.lighter(220) : base.darker(150));
    QCOMPARE(EditorTheme::tableHeaderBackground(), palette.color(QPalette::Active, QPalette::AlternateBase));
    QCOMPARE(EditorTheme::headerCellFormat().background().color(), EditorTheme::tableHeaderBackground());
}

// Turning inline code off works by merging a second format over the first. A merge can overwrite
// properties but not remove them, so the cleared format has to name a value for everything that
// inline code sets.
void TestEditorTheme::inlineCodeOnAndOff()
{
    const QFont mono = EditorTheme::monospaceFont(14);
    QCOMPARE(mono.family(), QStringLiteral("monospace"));
    QCOMPARE(mono.styleHint(), QFont::Monospace);
    QVERIFY(mono.fixedPitch());
    QCOMPARE(mono.pixelSize(), 14);
    QVERIFY(!mono.italic());

    // Merging the cleared format over inline code must leave body text behind.
    QTextCharFormat text = EditorTheme::inlineCodeCharFormat();
    text.merge(EditorTheme::clearedInlineCodeFormat());
    QCOMPARE(text.font().pixelSize(), EditorTheme::bodyPixelSize());
    QVERIFY(!text.font().fixedPitch());
    // The background is overwritten with a fully transparent solid brush. A merge cannot take the
    // old brush away, so alpha 0 is what makes it invisible.
    QCOMPARE(text.background().color().alpha(), 0);
    QCOMPARE(text.background().style(), Qt::SolidPattern);
}

// Precedence runs from a valid heading level, to the presence of a code block property, to a quote
// that is true, to a plain paragraph. The code property counts by being there, because it may hold
// a language name, so even false selects code. The quote property counts by its value, so false
// gives a paragraph.
void TestEditorTheme::blockStyleFromProperties_data()
{
    QTest::addColumn<QVariant>("level");
    QTest::addColumn<QVariant>("codeBlock");
    QTest::addColumn<QVariant>("quote");
    QTest::addColumn<QString>("style");

    const QVariant none;
    QTest::newRow("heading wins over code") << QVariant(2) << QVariant(true) << none << "h2";
    QTest::newRow("level 9 falls through to code") << QVariant(9) << QVariant(true) << none << "code";
    QTest::newRow("code with a language") << none << QVariant(QStringLiteral("cpp")) << none << "code";
    QTest::newRow("code present even if false") << none << QVariant(false) << none << "code";
    QTest::newRow("quote") << none << none << QVariant(true) << "quote";
    QTest::newRow("quote false is a paragraph") << none << none << QVariant(false) << "paragraph";
    // The level may arrive as text. "1" still has to be converted and give h1, and it wins over
    // the quote set in the same row.
    QTest::newRow("level as text") << QVariant(QStringLiteral("1")) << none << QVariant(true) << "h1";
    QTest::newRow("nothing") << none << none << none << "paragraph";
}

void TestEditorTheme::blockStyleFromProperties()
{
    QFETCH(QVariant, level);
    QFETCH(QVariant, codeBlock);
    QFETCH(QVariant, quote);
    QFETCH(QString, style);

    // Start from a block that was a code block, as when a command restyles a line.
    QTextBlockFormat format;
    EditorTheme::applyCodeBlockStyle(format);
    // Alignment is not part of a block style. A value other than the default is set here so that
    // the last check can tell whether restyling wiped it.
    format.setAlignment(Qt::AlignRight);
    // An invalid variant in the row means that the property is absent, so it is not written at
    // all.
    if (level.isValid())
        format.setProperty(kHeaderLevelProperty, level);
    if (codeBlock.isValid())
        format.setProperty(kCodeBlockProperty, codeBlock);
    if (quote.isValid())
        format.setProperty(kBlockquoteProperty, quote);

    // Works in place on a format that still has the code block's margins and background. In the
    // "nothing" row the side margins must drop from 12 to 0 and the background property must
    // disappear.
    EditorTheme::applyBlockStyleForProperties(format);

    struct Box {
        int top, bottom, lineHeight, left, right;
        bool background;
    };
    // The initialisers below follow the member order: top, bottom, line height, left, right,
    // background. For a quote that reads 0 above, 8 below, 150 percent, 16 on the left and 0 on
    // the right.
    Box expected{};
    if (style == QLatin1String("h1"))
        expected = {24, 12, 130, 0, 0, false};
    else if (style == QLatin1String("h2"))
        expected = {20, 10, 130, 0, 0, false};
    else if (style == QLatin1String("code"))
        expected = {8, 8, 140, 12, 12, true};
    else if (style == QLatin1String("quote"))
        expected = {0, 8, 150, 16, 0, false};
    else
        expected = {0, 8, 150, 0, 0, false};

    QCOMPARE(int(format.topMargin()), expected.top);
    QCOMPARE(int(format.bottomMargin()), expected.bottom);
    QCOMPARE(int(format.lineHeight()), expected.lineHeight);
    QCOMPARE(format.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    QCOMPARE(int(format.leftMargin()), expected.left);
    QCOMPARE(int(format.rightMargin()), expected.right);
    // Tests for the property itself, because a leftover brush of any colour would still count as a
    // background.
    QCOMPARE(format.hasProperty(QTextFormat::BackgroundBrush), expected.background);
    QCOMPARE(format.alignment(), Qt::AlignRight); // everything else stays
}

void TestEditorTheme::tableFormats_data()
{
    QTest::addColumn<bool>("hasHeader");
    QTest::newRow("with header") << true;
    QTest::newRow("without header") << false;
}

void TestEditorTheme::tableFormats()
{
    QFETCH(bool, hasHeader);
    const QTextTableFormat format = EditorTheme::tableFormat(hasHeader);
    // The header row count is what tells Qt to repeat the row after a page break, so a table
    // without a header must report 0.
    QCOMPARE(format.headerRowCount(), hasHeader ? 1 : 0);
    QCOMPARE(format.border(), 1.0);
    QCOMPARE(format.borderStyle(), QTextFrameFormat::BorderStyle_Solid);
    QCOMPARE(format.borderBrush().color(), EditorTheme::tableBorderColor());
    QVERIFY(format.borderCollapse());
    QCOMPARE(format.cellPadding(), 6.0);
    QCOMPARE(format.cellSpacing(), 0.0);
}

void TestEditorTheme::documentDefaults()
{
    // 130 percent of 16 is 20.8, cut to 20 for the default font. The document margin stays at 16,
    // which shows that it does not scale with the text.
    Style::Font::setUserFontScalePercent(130);
    QTextDocument document;
    EditorTheme::applyDocumentDefaults(&document);
    QCOMPARE(document.documentMargin(), 16.0);
    QCOMPARE(document.defaultFont().pixelSize(), 20);
    EditorTheme::applyDocumentDefaults(nullptr); // must not crash
}

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included below, after
// the class is complete.
QTEST_MAIN(TestEditorTheme)
#include "tst_editortheme.moc"
