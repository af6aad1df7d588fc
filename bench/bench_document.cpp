// Times a note shown in the editor, to its first painted screen (the body read into
// the document, laid out and painted, as a switch to the note does it), beside a
// stock QTextEdit of the same size given the same document as HTML in the same run
// and painted; and the save (document back to a body) beside QTextDocument::toHtml of
// the same document. For a large note, a typical one and a short body naming a huge
// table; medians, figure beside reference and the ratio.
//
// Run by hand: build/bench/bench_document (offscreen unless QT_QPA_PLATFORM is set:
// QT_QPA_PLATFORM=xcb under Xvfb or a real X server gives the figures on screen).

#include "common/BenchSupport.h"

#include "document/DeltaDocument.h"
#include "editor/NoteEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A run without marks gets no attributes key at all, not an empty object, because run() compares
// the bodies character for character.
QJsonObject text(const QString& insert, const QJsonObject& attributes = {})
{
    QJsonObject op{{QStringLiteral("insert"), insert}};
    if (!attributes.isEmpty())
        op.insert(QStringLiteral("attributes"), attributes);
    return op;
}

// A line's format sits on the newline that ends it, so list, header and code-block attributes are
// passed here and not on the line's text.
QJsonObject newline(const QJsonObject& attributes = {})
{
    return text(QStringLiteral("\n"), attributes);
}

QString tableValue(int index)
{
    QJsonArray rows;
    for (int r = 0; r < 5; ++r) {
        QJsonArray row;
        for (int c = 0; c < 4; ++c) {
            QJsonArray cell;
            const QString word = QStringLiteral("r%1c%2 t%3").arg(r).arg(c).arg(index);
            // Header-row text is bold, as the writer reads it back from the header style.
            QJsonObject marks;
            if (r == 0)
                marks.insert(QStringLiteral("bold"), true);
            cell.append(text(word, marks));
            // Cells of the second column get two lines. In row 0 the second line is bold and
            // italic, because marks already holds bold; in the other rows it is only italic.
            if (c == 1) {
                marks.insert(QStringLiteral("italic"), true);
                cell.append(newline());
                cell.append(text(QStringLiteral("second"), marks));
            }
            row.append(cell);
        }
        rows.append(row);
    }
    const QJsonObject table{{QStringLiteral("cells"), rows}, {QStringLiteral("hasHeader"), true}};
    return QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact));
}

// A note of `lines` lines with the given numbers of tables, list items and
// attachments spread evenly through ordinary paragraphs, headings and code.
QString makeBody(int lines, int tables, int listItems, int attachments)
{
    QJsonArray ops;
    const QStringList kinds{QStringLiteral("bullet"), QStringLiteral("ordered"), QStringLiteral("checked"),
                            QStringLiteral("unchecked")};
    int tablesLeft = tables;
    int listLeft = listItems;
    int attachmentsLeft = attachments;
    for (int line = 0; line < lines; ++line) {
        const int remaining = lines - line;
        if (tablesLeft > 0 &&
            line % std::max(1, lines / std::max(1, tables)) == lines / std::max(1, tables) / 2) {
            ops.append(QJsonObject{
                {QStringLiteral("insert"), QJsonObject{{QStringLiteral("table"), tableValue(line)}}}});
            ops.append(newline());
            --tablesLeft;
        } else if (attachmentsLeft > 0 && line % std::max(1, lines / std::max(1, attachments)) == 1) {
            // Attachments go one line into each stretch: 1, 101, 201 and so on for 50 in 5000
            // lines. A stretch of one line has no remainder of 1, so there must be at least two
            // lines per attachment.
            ops.append(
                QJsonObject{{QStringLiteral("insert"),
                             QJsonObject{{QStringLiteral("ombrel-notes-attachment"),
                                          QStringLiteral("ombrel-notes://attachment/att-%1").arg(line)}}}});
            ops.append(newline());
            --attachmentsLeft;
        } else if (listLeft > 0 &&
                   (line % std::max(1, lines / std::max(1, listItems / 4)) < 4 || remaining <= listLeft)) {
            ops.append(text(QStringLiteral("List item %1").arg(line)));
            ops.append(newline({{QStringLiteral("list"), kinds.at((line / 4) % kinds.size())}}));
            --listLeft;
        } else if (line % 97 == 0) {
            ops.append(text(QStringLiteral("Section %1").arg(line), {{QStringLiteral("bold"), true}}));
            ops.append(newline({{QStringLiteral("header"), 2}}));
        } else if (line % 53 == 0) {
            ops.append(text(QStringLiteral("int value = %1;").arg(line), {{QStringLiteral("code"), true}}));
            ops.append(newline({{QStringLiteral("code-block"), true}}));
        } else {
            // An ordinary line takes eight operations, and no two neighbouring runs carry the same
            // marks, so none of them could be joined into one.
            ops.append(text(QStringLiteral("Line %1 of a long note with ").arg(line)));
            ops.append(text(QStringLiteral("bold"), {{QStringLiteral("bold"), true}}));
            ops.append(text(QStringLiteral(", some "), {}));
            ops.append(text(QStringLiteral("code"), {{QStringLiteral("code"), true}}));
            ops.append(text(QStringLiteral(" and a "), {}));
            ops.append(text(QStringLiteral("link"),
                            {{QStringLiteral("link"), QStringLiteral("https://example.org/%1").arg(line)}}));
            ops.append(text(QStringLiteral(" in it.")));
            ops.append(newline());
        }
    }
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// Takes a copy, so sorting leaves the caller's figures in round order. The list must not be empty:
// the even branch would read before its start.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The time from `work` to the widget's first screen painted.
template <typename Work> double toPaintedMs(QWidget* widget, Work work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    widget->repaint();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

void run(const char* name, const QString& body, int rounds)
{
    NoteEditor editor;
    QTextEdit stock;
    for (QWidget* widget : {static_cast<QWidget*>(&editor), static_cast<QWidget*>(&stock)}) {
        widget->resize(900, 800);
        widget->show();
    }
    QCoreApplication::processEvents();
    // The stock editor is given the document the note becomes.
    editor.loadNote(QStringLiteral("bench"), body, true);
    const QString html = editor.document()->toHtml();

    std::vector<double> shown, stockShown, cloneShown, saves, stockSaves;
    QTextEdit cloned;
    cloned.resize(900, 800);
    cloned.show();
    QString saved;
    for (int i = 0; i < rounds; ++i) {
        editor.clearNote();
        stock.clear();
        QCoreApplication::processEvents();
        shown.push_back(
            toPaintedMs(editor.viewport(), [&] { editor.loadNote(QStringLiteral("bench"), body, true); }));
        stockShown.push_back(toPaintedMs(stock.viewport(), [&] { stock.setHtml(html); }));
        QTextDocument* copy = editor.document()->clone(&cloned);
        cloneShown.push_back(toPaintedMs(cloned.viewport(), [&] { cloned.setDocument(copy); }));

        QElapsedTimer timer;
        timer.start();
        saved = editor.saveToDelta();
        saves.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        const QString stockSaved = stock.document()->toHtml();
        stockSaves.push_back(timer.nsecsElapsed() / 1e6);
        Q_UNUSED(stockSaved)
    }
    const double show = median(shown);
    const double stockShow = median(stockShown);
    const double save = median(saves);
    const double stockSave = median(stockSaves);
    std::printf("%-26s %6d blocks %8lld bytes\n", name, editor.document()->blockCount(),
                static_cast<long long>(body.toUtf8().size()));
    std::printf(
        "    shown and painted %8.2f ms; stock QTextEdit, same document as HTML %8.2f ms; ratio %.2f\n", show,
        stockShow, show / stockShow);
    std::printf(
        "    (a stock QTextEdit given a ready copy of the document, layout and paint only: %.2f ms)\n",
        median(cloneShown));
    std::printf("    saved             %8.2f ms; QTextDocument::toHtml                  %8.2f ms; ratio %.2f;"
                " round trip %s\n",
                save, stockSave, save / stockSave, saved == body ? "exact" : "DIFFERS");
}

// A body of a few kilobytes naming a table of rows x columns cells: one full row and
// empty ones. Such a table is kept as it is and shown as a chip, never laid out.
QString tooLargeTableBody(int rows, int columns)
{
    QJsonArray first;
    for (int c = 0; c < columns; ++c)
        first.append(QJsonArray());
    QJsonArray cells{first};
    while (cells.size() < rows)
        cells.append(QJsonArray());
    const QJsonObject table{{QStringLiteral("cells"), cells}, {QStringLiteral("hasHeader"), true}};
    const QJsonArray ops{
        QJsonObject{{QStringLiteral("insert"),
                     QJsonObject{{QStringLiteral("table"),
                                  QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact))}}}},
        newline()};
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString large = makeBody(5000, 20, 200, 50);
    const QString small = makeBody(100, 1, 10, 2);
    std::printf("medians of the rounds; platform %s; load %s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(BenchSupport::machineLoad()));
    run("large note (5000 lines)", large, 11);
    run("100-line note", small, 51);
    run("table of 2000 x 2000 cells", tooLargeTableBody(2000, 2000), 11);
    return 0;
}
