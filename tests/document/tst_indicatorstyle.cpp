/*
 * Renders real check boxes and radio buttons off screen under a dark palette and measures how
 * light the edge of their indicator is. The style is installed once for the run, the data rows
 * choose the kind of button and its state, and the test grabs the widget to an image and samples
 * pixels inside the rectangle the style reports. The application palette is shared state: the rows
 * install the same dark one, and the original returns at the end of the run.
 */
#include "document/IndicatorStyle.h"
#include "document/Style.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPalette>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QtTest>

#include <memory>

// Check boxes and radio buttons on the dark palette: their indicators must show an
// edge that stands out from the window, where the plain style draws one darker
// than it.
class TestIndicatorStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void indicatorsStandOutOnDark_data();
    void indicatorsStandOutOnDark();

private:
    TestDataDir m_data;
    QPalette m_originalPalette;
};

void TestIndicatorStyle::initTestCase()
{
    QVERIFY(m_data.isValid());
    // Saved before the style is installed, because setting a style can change the application
    // palette too.
    m_originalPalette = QGuiApplication::palette();
    // QApplication takes ownership of the style and deletes it, so it must not be deleted here or
    // live on the stack.
    QApplication::setStyle(new IndicatorStyle);
}

void TestIndicatorStyle::cleanupTestCase()
{
    QApplication::setPalette(m_originalPalette);
}

void TestIndicatorStyle::indicatorsStandOutOnDark_data()
{
    QTest::addColumn<bool>("radio");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("check box") << false << false << true;
    QTest::newRow("checked check box") << false << true << true;
    QTest::newRow("disabled check box") << false << false << false;
    QTest::newRow("radio button") << true << false << true;
    QTest::newRow("checked radio button") << true << true << true;
}

void TestIndicatorStyle::indicatorsStandOutOnDark()
{
    QFETCH(bool, radio);
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    QPalette dark;
    // Setting a role without naming a group fills the active, inactive and disabled groups alike,
    // so the disabled row is drawn from these colours as well.
    dark.setColor(QPalette::Window, QColor(Style::Color::DarkBg));
    dark.setColor(QPalette::Base, QColor(Style::Color::DarkSurface));
    dark.setColor(QPalette::Mid, QColor(Style::Color::DarkBorder));
    dark.setColor(QPalette::WindowText, QColor(Style::Color::DarkText));
    dark.setColor(QPalette::Text, QColor(Style::Color::DarkText));
    QApplication::setPalette(dark);
    QVERIFY(Style::Color::isDark());

    std::unique_ptr<QAbstractButton> button;
    if (radio)
        button = std::make_unique<QRadioButton>(QStringLiteral("Choice"));
    else
        button = std::make_unique<QCheckBox>(QStringLiteral("Choice"));
    button->setChecked(checked);
    button->setEnabled(enabled);
    // The button is never shown and has no layout to size it, so it gets its preferred size before
    // it is painted.
    button->resize(button->sizeHint());
    const QImage image = button->grab().toImage();

    QStyleOptionButton option;
    // Copies the button's rectangle and state into the option. The style works out the indicator's
    // position from that rectangle.
    option.initFrom(button.get());
    const QRect indicator = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button.get());
    QVERIFY(!indicator.isEmpty());
    // The lightest pixel on the indicator's middle row, left of its centre: its edge.
    const int row = indicator.center().y();
    int lightest = 0;
    // For an indicator 16 pixels wide starting at 0, the centre is 7, so columns 0 to 4 are
    // sampled. The middle, where a checked button has its mark, is left out.
    for (int x = indicator.left(); x < indicator.center().x() - 2; ++x)
        lightest = std::max(lightest, QColor(image.pixel(x, row)).lightness());
    const int window = QColor(Style::Color::DarkBg).lightness();
    // Lightness runs from 0 to 255. With a window at 30, for example, the edge has to reach at
    // least 50.
    QVERIFY2(lightest >= window + 20,
             qPrintable(QStringLiteral("edge lightness %1 on a window of %2").arg(lightest).arg(window)));
}

QTEST_MAIN(TestIndicatorStyle)
#include "tst_indicatorstyle.moc"
