// A theme switched while the program runs: every editor widget must look exactly as
// one built after a start in that theme, both ways.

#include "document/ThemeManager.h"
#include "editor/EditorToolbar.h"
#include "editor/FindBar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "support/NoteBody.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTextCursor>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A table with a header row, a code block, inline code and a muted heading: the parts
// of a note whose colours come from the theme.
QString themedBody()
{
    return opsBody(json("{'insert':'Plan'},{'insert':'\\n','attributes':{'header':1}},"
                        "{'insert':'quiet'},{'insert':'\\n','attributes':{'header':6}},"
                        "{'insert':'use '},{'insert':'grep','attributes':{'code':true}},{'insert':'\\n'},"
                        "{'insert':'make'},{'insert':'\\n','attributes':{'code-block':true}},"
                        "{'insert':{'table':'{`cells`:[[[{`insert`:`Day`}],[{`insert`:`Task`}]],"
                        "[[{`insert`:`Mon`}],[{`insert`:`Write`}]]],`hasHeader`:true}'}},"
                        "{'insert':'\\n'},{'insert':'end\\n'}"));
}

// The widget pointer owns whatever was built; shown only points into it, so it is valid just as
// long as the Built it came in.
struct Built {
    std::unique_ptr<QWidget> widget;
    // What is compared: the widget itself, or a part of it (the editor's viewport).
    QWidget* shown = nullptr;
};

using Builder = std::function<Built()>;

Built editorToolbar()
{
    auto toolbar = std::make_unique<EditorToolbar>();
    toolbar->setEditorActive(true);
    // Read before the move: braces are evaluated left to right, so calling get() inside the return
    // would find the unique_ptr already emptied and give null.
    QWidget* shown = toolbar.get();
    return {std::move(toolbar), shown};
}

Built headerBar()
{
    auto bar = std::make_unique<NoteHeaderBar>();
    bar->setEditorActive(true);
    bar->setNotebookName(QStringLiteral("Work"));
    bar->setCanShare(true);
    bar->setMeta(QStringLiteral("Updated just now"));
    QWidget* shown = bar.get();
    return {std::move(bar), shown};
}

Built findBar()
{
    // The host is the parent of both the editor and the bar and deletes them with itself, so the
    // host is what gets returned as the owner while only the bar is grabbed.
    auto host = std::make_unique<QWidget>();
    auto* editor = new NoteEditor(host.get());
    editor->hide();
    auto* bar = new FindBar(editor, host.get());
    bar->show();
    bar->findChild<QLineEdit*>()->setText(QStringLiteral("word"));
    return {std::move(host), bar};
}

Built editor()
{
    auto editor = std::make_unique<NoteEditor>();
    editor->loadNote(QStringLiteral("n"), themedBody(), false);
    // A blinking caret would make two grabs differ.
    editor->setCursorWidth(0);
    // Grabbing the viewport compares the note's own painted area, without the frame around it.
    QWidget* shown = editor->viewport();
    return {std::move(editor), shown};
}

} // namespace

// One theme manager serves all the tests, and the theme set by one test or row is still in force
// in the next, so each applies its starting theme before it builds anything.
class TestThemeSwitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveSwitchLooksLikeAStart_data();
    void liveSwitchLooksLikeAStart();
    void liveSwitchKeepsUnsavedEdits();

private:
    QImage shot(const Built& built);
    std::unique_ptr<ThemeManager> m_themes;
};

void TestThemeSwitch::initTestCase()
{
    m_themes = std::make_unique<ThemeManager>(nullptr);
}

QImage TestThemeSwitch::shot(const Built& built)
{
    // The same rule sizes both widgets of a pair, so their images can be compared pixel by pixel.
    // A plain widget without a layout hints a height of -1 and ends up 900 by 199.
    built.widget->resize(900, built.widget->sizeHint().height() + 200);
    built.widget->show();
    // Lets the pending show, resize and restyle events run before the grab.
    QCoreApplication::processEvents();
    return built.shown->grab().toImage();
}

void TestThemeSwitch::liveSwitchLooksLikeAStart_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    const std::pair<const char*, Builder> widgets[] = {
        {"toolbar", editorToolbar}, {"header bar", headerBar}, {"find bar", findBar}, {"editor", editor}};
    // Four builders in two directions give eight rows.
    for (const auto& [name, build] : widgets) {
        QTest::addRow("%s, light to dark", name)
            << build << int(ThemeManager::Light) << int(ThemeManager::Dark);
        QTest::addRow("%s, dark to light", name)
            << build << int(ThemeManager::Dark) << int(ThemeManager::Light);
    }
}

void TestThemeSwitch::liveSwitchLooksLikeAStart()
{
    QFETCH(Builder, build);
    QFETCH(int, from);
    QFETCH(int, to);

    m_themes->applyTheme(ThemeManager::Theme(from));
    const Built switched = build();
    // The image is dropped, but the step matters: it shows and paints the widget in the old theme,
    // so anything it keeps from that theme is in place before the switch.
    shot(switched);
    m_themes->applyTheme(ThemeManager::Theme(to));
    const QImage afterSwitch = shot(switched);

    // Built only now, with the target theme already applied, so it never knew the other one.
    const Built started = build();
    const QImage afterStart = shot(started);
    QCOMPARE(afterSwitch.size(), afterStart.size());
    // Saved before the check below, because a failing QVERIFY2 returns from the test at once. The
    // names are fixed, so a later failing row overwrites the images.
    if (afterSwitch != afterStart) {
        afterSwitch.save(QDir::temp().filePath(QStringLiteral("themeswitch-live.png")));
        afterStart.save(QDir::temp().filePath(QStringLiteral("themeswitch-start.png")));
    }
    QVERIFY2(afterSwitch == afterStart,
             "the live switch looks unlike a start (both saved in the temp folder)");
}

void TestThemeSwitch::liveSwitchKeepsUnsavedEdits()
{
    m_themes->applyTheme(ThemeManager::Light);
    NoteEditor editor;
    editor.setSaveDelay(50);
    editor.loadNote(QStringLiteral("n"), themedBody(), false);
    // Attached after the load, so only signals from the edit onwards are counted.
    QSignalSpy modified(&editor, &NoteEditor::noteModified);
    QTextCursor caret(editor.document());
    caret.movePosition(QTextCursor::End);
    editor.setTextCursor(caret);
    editor.insertPlainText(QStringLiteral("!"));
    // Text and caret are recorded before the switch, as the values it must leave untouched.
    const QString typed = editor.saveToDelta();
    const int position = editor.textCursor().position();
    QVERIFY(editor.isModified());

    m_themes->applyTheme(ThemeManager::Dark);
    QCOMPARE(editor.saveToDelta(), typed);
    QVERIFY(editor.isModified());
    QCOMPARE(editor.textCursor().position(), position);
    // Waits in the event loop for the delayed save, 50 ms after the edit: the switch must neither
    // drop that signal nor add one of its own before it.
    QTRY_COMPARE(modified.count(), 1);
}

QTEST_MAIN(TestThemeSwitch)
#include "tst_themeswitch.moc"
