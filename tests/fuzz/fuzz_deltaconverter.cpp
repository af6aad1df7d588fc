// The plain-text, Markdown and HTML renderers: no failure, and no output out of
// proportion to the body (a short body must not fill megabytes).

#include "FuzzSupport.h"

#include "document/DeltaConverter.h"

#include <QJsonArray>
#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = inputText(data, size);
    // Taken before the body is known to be JSON, because toPlainText has to accept any text.
    const QString plain = DeltaConverter::toPlainText(body);

    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8(), &error);
    // Valid JSON is not enough: {"a":1} parses but is no array, so its plain text must be the body
    // itself, character for character.
    if (error.error != QJsonParseError::NoError || !json.isArray()) {
        fuzzCheck(plain == body, "a body that is no array is not its own plain text", body);
        return 0;
    }
    const QJsonArray ops = json.array();
    // Linear in the body with a fixed allowance for short ones: a body of 10 characters may give
    // up to 64 * 10 + 1024 = 1664.
    const qsizetype bound = 64 * body.size() + 1024;
    fuzzCheck(plain.size() <= body.size(), "plain text longer than the body", body);
    const QString markdown = DeltaConverter::toMarkdown(ops);
    fuzzCheck(markdown.size() <= bound, "Markdown out of proportion to the body", body);
    // Empty Markdown is accepted, as an array may hold nothing to render; anything longer must
    // close its last line.
    fuzzCheck(markdown.isEmpty() || markdown.endsWith(QLatin1Char('\n')), "Markdown without its last newline",
              body);
    const QString html = DeltaConverter::toHtml(ops);
    fuzzCheck(html.size() <= bound, "HTML out of proportion to the body", body);
    // Unlike Markdown, the HTML has no empty case: even the ops of [] must come out inside the
    // full frame.
    fuzzCheck(html.startsWith(QLatin1String("<html><body>\n")) &&
                  html.endsWith(QLatin1String("</body></html>")),
              "HTML that is no document", body);
    return 0;
}
