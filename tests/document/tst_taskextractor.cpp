/*
 * Checks how to-do items are read out of a note body and how a ticked box is written back into it.
 * A body is a JSON array of insert ops, where the op holding a newline carries the attributes of
 * the line it ends. TaskExtractor::extract turns such a body into tasks, and flipCheckboxInDelta
 * returns the body with one line's list attribute changed. Both are driven by tables, with tasks
 * flattened to text by describe(). The last test joins the two: the line index from the extraction
 * is passed to the flip, so both must number lines the same way.
 */
#include "document/TaskExtractor.h"

#include "support/TestSupport.h"

#include <QtTest>

// Tasks are compared in one line each, "source completed line offset text", so a
// table row can state every field that the lines decide.
static QStringList describe(const QList<Task>& tasks)
{
    QStringList lines;
    for (const Task& task : tasks) {
        // The task text goes in last because each arg() call also replaces markers brought in by
        // earlier ones; a "%5" in a task's text would otherwise be filled in by a later value.
        lines << QStringLiteral("%1 %2 L%3 O%4 %5")
                     .arg(task.source)
                     .arg(task.isCompleted ? QStringLiteral("done") : QStringLiteral("open"))
                     .arg(task.lineIndex)
                     .arg(task.charOffset)
                     .arg(task.text);
    }
    return lines;
}

class TestTaskExtractor : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs extract() once for each row that extract_data() adds, matching the two by the
    // _data suffix.
    void extract_data();
    void extract();
    void taskFields();
    void idsFollowTextAndLine();
    void flipCheckbox_data();
    void flipCheckbox();
    void flipFindsTheExtractedLine();

private:
    TestDataDir m_dataDir;
};

void TestTaskExtractor::extract_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("checklist lines")
        << R"([{"insert":"Buy milk"},{"attributes":{"list":"checked"},"insert":"\n"},
              {"insert":"  Call Bob  "},{"attributes":{"list":"unchecked"},"insert":"\n"}])"
        << QStringList{"0 done L0 O0 Buy milk", "0 open L1 O9 Call Bob"};
    QTest::newRow("empty checklist text gives nothing")
        << R"([{"attributes":{"list":"unchecked"},"insert":"\n"},
              {"insert":"   "},{"attributes":{"list":"checked"},"insert":"\n"}])"
        << QStringList{};
    // The list attribute wins over anything typed in the line: the source stays 0, the prefix and
    // the box stay in the text, and the typed [x] does not make the item done.
    QTest::newRow("checklist text is taken whole")
        << R"([{"insert":"TODO: a"},{"attributes":{"list":"unchecked"},"insert":"\n"},
              {"insert":"- [x] b"},{"attributes":{"list":"unchecked"},"insert":"\n"}])"
        << QStringList{"0 open L0 O0 TODO: a", "0 open L1 O8 - [x] b"};
    // The blanks around and inside the box may vary, yet they count in the offsets: "- [X] Ship
    // it" is 13 characters plus a newline, so the next line starts at 14. "-[x]Draft" adds 9 + 1,
    // giving 24.
    QTest::newRow("markdown boxes")
        << R"([{"insert":"- [X] Ship it\n-[x]Draft\n- [ ] open one\n- [   ]  spaced  \n"}])"
        << QStringList{"1 done L0 O0 Ship it", "1 done L1 O14 Draft", "1 open L2 O24 open one",
                       "1 open L3 O39 spaced"};
    // Near misses: a mark other than x, a star as the bullet, a box with no text after it, and a
    // second dash.
    QTest::newRow("not markdown boxes")
        << R"([{"insert":"- [y] other mark\n* [ ] star\n- [ ]\n- [x]   \n-- [ ] double\n"}])"
        << QStringList{};
    // The prefix matches in any letter case and after leading blanks, but it must open the line
    // and have text behind it. The first line is 16 characters with its trailing blanks, plus a
    // newline, hence 17.
    QTest::newRow("todo prefix")
        << R"([{"insert":"todo: call bob  \n   Todo:tidy\nTODO:\nTODO:   \nnot TODO: here\n"}])"
        << QStringList{"2 open L0 O0 call bob", "2 open L1 O17 tidy"};
    QTest::newRow("other line attributes do not matter")
        << R"([{"insert":"TODO: heading"},{"attributes":{"header":1},"insert":"\n"},
              {"insert":"- [ ] bullet"},{"attributes":{"list":"bullet"},"insert":"\n"}])"
        << QStringList{"2 open L0 O0 heading", "1 open L1 O14 bullet"};
    // The attribute here sits on the text op while the newline op has none, so the line is not a
    // checklist line.
    QTest::newRow("line attributes come from the op holding the newline")
        << R"([{"attributes":{"list":"checked"},"insert":"Buy"},{"insert":" milk\n"}])" << QStringList{};
    // An embed adds nothing to the text but takes one position: 1 + 8 for "Buy milk" + 1 for the
    // newline puts the next line at 10.
    QTest::newRow("embed opening a checklist line")
        << R"([{"insert":{"image":"ombrel-notes://attachment/a"}},{"insert":"Buy milk"},
              {"attributes":{"list":"unchecked"},"insert":"\n"},
              {"insert":"TODO: next"},{"insert":"\n"}])"
        << QStringList{"0 open L0 O0 Buy milk", "2 open L1 O10 next"};
    // The first line takes 10 + 1 for the embed + 4 + 1 for the newline = 16 positions, while its
    // text closes up to "Buy milk".
    QTest::newRow("embed inside a line moves only later lines")
        << R"([{"insert":"TODO: Buy "},{"insert":{"ombrel-notes-attachment":"x"}},{"insert":"milk"},
              {"insert":"\n"},{"insert":"TODO: two"},{"insert":"\n"}])"
        << QStringList{"2 open L0 O0 Buy milk", "2 open L1 O16 two"};
    QTest::newRow("embeds do not count as lines")
        << R"([{"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":{"table":"{}"}},{"insert":"\n"},
              {"insert":"TODO: after"},{"insert":"\n"}])"
        << QStringList{"2 open L2 O4 after"};
    // Lines and offsets as the editor shows the body: only "\n" ends a line, a "\r"
    // before it is part of that line end, any other one breaks inside the line.
    QTest::newRow("carriage return inside a checklist line is one to-do")
        << R"([{"insert":"one\rtwo"},{"attributes":{"list":"checked"},"insert":"\n"},
              {"insert":"TODO: next"},{"insert":"\n"}])"
        << QStringList{QString::fromUtf8("0 done L0 O0 one\u2028two"), "2 open L1 O8 next"};
    QTest::newRow("windows line ends")
        << R"([{"insert":"TODO: a\r\nTODO: b\r"},{"insert":"\n- [ ] c\u2029d\n"}])"
        << QStringList{"2 open L0 O0 a", "2 open L1 O8 b", QString::fromUtf8("1 open L2 O16 c\u2028d")};
    // A line exists only once its newline does, since that op is what says which kind of line it
    // is.
    QTest::newRow("last line without its newline")
        << R"([{"insert":"TODO: done line\nTODO: unfinished"}])" << QStringList{"2 open L0 O0 done line"};
    QTest::newRow("retain, delete and stray elements change nothing")
        << R"([5,"x",{"retain":3},{"delete":2},null,{"insert":"TODO: a\n"}])"
        << QStringList{"2 open L0 O0 a"};
    QTest::newRow("empty body") << "" << QStringList{};
    QTest::newRow("not json") << "TODO: plain text\n" << QStringList{};
    QTest::newRow("json object") << R"({"insert":"TODO: x\n"})" << QStringList{};
}

void TestTaskExtractor::extract()
{
    QFETCH(QString, body);
    QFETCH(QStringList, expected);
    // The note id and the null time are fillers, as describe() shows neither.
    QCOMPARE(describe(TaskExtractor::extract(QStringLiteral("n1"), body, QDateTime())), expected);
}

void TestTaskExtractor::taskFields()
{
    const QDateTime updated(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC);
    const QString body = QStringLiteral(R"([{"insert":"Intro\n"},{"insert":"Buy milk"},)"
                                        R"({"attributes":{"list":"unchecked"},"insert":"\n"}])");
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QList<Task> tasks = TaskExtractor::extract(QStringLiteral("note-7"), body, updated);
    const QDateTime after = QDateTime::currentDateTimeUtc();

    QCOMPARE(tasks.size(), 1);
    const Task& task = tasks.first();
    // printf 'Buy milk' | md5sum  ->  9df6a82e...
    QCOMPARE(task.id, QStringLiteral("note-7_1_9df6a82e"));
    QCOMPARE(task.noteId, QStringLiteral("note-7"));
    QCOMPARE(task.noteUpdatedAt, updated);
    // Comparing two QDateTime values compares instants, so the range check below would also accept
    // local time; the time spec needs its own check.
    QCOMPARE(task.extractedAt.timeSpec(), Qt::UTC);
    QVERIFY(task.extractedAt >= before && task.extractedAt <= after);
    QVERIFY(!task.dueDate.has_value());
    QVERIFY(task.dueDatePhrase.isEmpty());
}

void TestTaskExtractor::idsFollowTextAndLine()
{
    // The same text on two lines must stay two items for the to-do screen; the digest
    // is of the UTF-8 text (printf 'Call Bob' | md5sum, printf 'Caf\xc3\xa9' | md5sum).
    const QString body =
        QStringLiteral(R"([{"insert":"Call Bob"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
                       R"({"insert":"Call Bob"},{"attributes":{"list":"checked"},"insert":"\n"},)"
                       R"({"insert":"TODO: Café\n"}])");
    const QList<Task> tasks = TaskExtractor::extract(QStringLiteral("n%2"), body, QDateTime());
    QCOMPARE(tasks.size(), 3);
    // A '%' in the note id must not disturb the other parts of the id.
    QCOMPARE(tasks.at(0).id, QStringLiteral("n%2_0_70214f2a"));
    QCOMPARE(tasks.at(1).id, QStringLiteral("n%2_1_70214f2a"));
    QCOMPARE(tasks.at(2).id, QStringLiteral("n%2_2_4655bd14"));
}

void TestTaskExtractor::flipCheckbox_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("lineIndex");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("expected");

    // The results are compared as exact strings. QJsonObject keeps its keys sorted, so "align"
    // comes before "list" in the output although the input had them the other way round.
    QTest::newRow("tick, other attributes kept")
        << R"([{"insert":"a"},{"attributes":{"list":"unchecked","align":"center"},"insert":"\n"}])" << 0
        << true << R"([{"insert":"a"},{"attributes":{"align":"center","list":"checked"},"insert":"\n"}])";
    // Index 1 is the line "b": the image is not a line, and the checked line "a" has to stay as it
    // was.
    QTest::newRow("untick the second line, embeds not counted")
        << R"([{"insert":{"image":"x"}},{"insert":"a"},{"attributes":{"list":"checked"},"insert":"\n"},)"
           R"({"insert":"b"},{"attributes":{"list":"checked"},"insert":"\n"}])"
        << 1 << false
        << R"([{"insert":{"image":"x"}},{"insert":"a"},{"attributes":{"list":"checked"},"insert":"\n"},)"
           R"({"insert":"b"},{"attributes":{"list":"unchecked"},"insert":"\n"}])";
    QTest::newRow("newline op without attributes")
        << R"([{"insert":"a\nb"},{"insert":"\n"}])" << 1 << true
        << R"([{"insert":"a\nb"},{"attributes":{"list":"checked"},"insert":"\n"}])";
    QTest::newRow("stray elements stay in place")
        << R"([7,{"insert":"a"},{"insert":"\n"}])" << 0 << true
        << R"([7,{"insert":"a"},{"attributes":{"list":"checked"},"insert":"\n"}])";
    // Only an op that is exactly one newline can be changed. An empty result means that nothing
    // was flipped, here and in the rows below.
    QTest::newRow("newline inside a longer insert")
        << R"([{"attributes":{"list":"unchecked"},"insert":"a\n"}])" << 0 << true << QString();
    QTest::newRow("too few lines") << R"([{"insert":"a"},{"attributes":{"list":"unchecked"},"insert":"\n"}])"
                                   << 1 << true << QString();
    QTest::newRow("negative line") << R"([{"insert":"a"},{"attributes":{"list":"unchecked"},"insert":"\n"}])"
                                   << -1 << true << QString();
    QTest::newRow("not an array") << R"({"insert":"\n"})" << 0 << true << QString();
    QTest::newRow("not json") << "plain\n" << 0 << true << QString();
    QTest::newRow("empty") << "" << 0 << true << QString();
}

void TestTaskExtractor::flipCheckbox()
{
    QFETCH(QString, body);
    QFETCH(int, lineIndex);
    QFETCH(bool, checked);
    QFETCH(QString, expected);
    QCOMPARE(flipCheckboxInDelta(body, lineIndex, checked), expected);
}

void TestTaskExtractor::flipFindsTheExtractedLine()
{
    // The to-do screen ticks an item by the line index the extraction gave it; with
    // embeds, typed to-dos and multi-line inserts before it, both must count alike.
    const QString body = QStringLiteral(
        R"([{"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":"TODO: typed\nplain\n"},)"
        R"({"insert":{"ombrel-notes-attachment":"a"}},{"insert":"Pay rent"},)"
        R"({"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"after"},{"insert":"\n"}])");
    const QList<Task> before = TaskExtractor::extract(QStringLiteral("n"), body, QDateTime());
    QCOMPARE(describe(before), (QStringList{"2 open L1 O2 typed", "0 open L3 O20 Pay rent"}));

    const QString flipped = flipCheckboxInDelta(body, before.at(1).lineIndex, true);
    QVERIFY(!flipped.isEmpty());
    const QList<Task> after = TaskExtractor::extract(QStringLiteral("n"), flipped, QDateTime());
    QCOMPARE(describe(after), (QStringList{"2 open L1 O2 typed", "0 done L3 O20 Pay rent"}));
    // The id is built from the note, the line and the text, none of which a tick changes, so the
    // item keeps its identity.
    QCOMPARE(after.at(1).id, before.at(1).id);
}

// Nothing here needs a window, so a QCoreApplication is enough. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTaskExtractor)
#include "tst_taskextractor.moc"
