// Times the HTML and Markdown import on pastes that are large or hostile, each beside
// a plain paste of the same length (paragraphs of text) converted in the same run, and
// prints the medians and the ratio. A paste must never freeze the window, so each
// figure should stay in the order of the plain paste's, not grow with its square.

#include "document/HtmlToDelta.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

QString repeated(const QString& piece, int count)
{
    QString text;
    text.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

double convertMs(const QString& markup, bool markdown, int rounds, int* ops)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QJsonArray result = markdown ? HtmlToDelta::fromMarkdown(markup) : HtmlToDelta::convert(markup);
        times.push_back(timer.nsecsElapsed() / 1e6);
        *ops = int(result.size());
    }
    return median(times);
}

// Paragraphs of plain text, as many characters as `length`.
QString plainOfLength(qsizetype length, bool markdown)
{
    const QString piece =
        markdown ? QStringLiteral("plain words of a line\n\n") : QStringLiteral("<p>plain words</p>");
    QString text = repeated(piece, int(length / piece.size()) + 1);
    text.truncate(length);
    return text;
}

void run(const char* name, const QString& markup, bool markdown, int rounds)
{
    int ops = 0;
    int plainOps = 0;
    const double ms = convertMs(markup, markdown, rounds, &ops);
    const double plainMs = convertMs(plainOfLength(markup.size(), markdown), markdown, rounds, &plainOps);
    std::printf("%-40s %8lld chars  %8.2f ms  %6d ops; plain paste of that length %8.2f ms; ratio %6.2f\n",
                name, static_cast<long long>(markup.size()), ms, ops, plainMs, ms / plainMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf(
        "median of the rounds; convert = HtmlToDelta::convert, markdown = HtmlToDelta::fromMarkdown\n");
    // Every unclosed tag nests inside the one before, and the toolkit's HTML parser
    // works out style rules over all ancestors of every element, so this case also
    // measures that parser's own cost, which grows with the square of the depth.
    run("20000 unclosed <script> tags", repeated(QStringLiteral("<script>abcde"), 20000), false, 3);
    // Cheap for the parser, costly for a tag scan that restarts at every '<'.
    run("20000 <script without a bracket", repeated(QStringLiteral("<script x"), 20000), false, 3);
    run("5000 closed <style> elements",
        repeated(QStringLiteral("<p>para</p><style>p { color: red }</style>"), 5000), false, 3);
    run("5000 markdown images without alt text",
        repeated(QStringLiteral("![](ombrel-notes://attachment/0b1c) text\n\n"), 5000), true, 3);
    return 0;
}
