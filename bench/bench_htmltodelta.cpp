// Times the HTML and Markdown import on pastes that are large or hostile, and prints
// the medians. A paste must never freeze the window, so each figure should stay in
// the order of the input's size, not its square.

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

void run(const char* name, const QString& markup, bool markdown, int rounds)
{
    std::vector<double> times;
    int ops = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QJsonArray result = markdown ? HtmlToDelta::fromMarkdown(markup) : HtmlToDelta::convert(markup);
        times.push_back(timer.nsecsElapsed() / 1e6);
        ops = int(result.size());
    }
    std::printf("%-40s %8lld chars  %8.2f ms  %6d ops\n", name, static_cast<long long>(markup.size()),
                median(times), ops);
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
