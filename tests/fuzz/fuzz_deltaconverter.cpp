// The plain-text, Markdown and HTML renderers: no failure, no output out of
// proportion to the body (a short body must not fill megabytes), and no address in the
// HTML that runs code or reaches local files, whatever links the body holds.

#include "FuzzSupport.h"

#include "document/DeltaConverter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Every address the page carries, as a browser reads its scheme: entities decoded,
// spaces, controls, tabs and line breaks gone.
bool carriesUnsafeAddress(const QString& html)
{
    static const QRegularExpression address(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    for (auto it = address.globalMatch(html); it.hasNext();) {
        QString value = it.next().captured(1);
        value.replace(QLatin1String("&amp;"), QLatin1String("&"));
        value.replace(QLatin1String("&quot;"), QLatin1String("\""));
        value.replace(QLatin1String("&lt;"), QLatin1String("<"));
        value.replace(QLatin1String("&gt;"), QLatin1String(">"));
        QString cleaned;
        for (const QChar ch : value)
            if (ch.unicode() > 0x20)
                cleaned.append(ch.toLower());
        for (const char* scheme : {"javascript:", "vbscript:", "data:", "file:"})
            if (cleaned.startsWith(QLatin1String(scheme)))
                return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = inputText(data, size);
    const QString plain = DeltaConverter::toPlainText(body);

    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !json.isArray()) {
        fuzzCheck(plain == body, "a body that is no array is not its own plain text", body);
        return 0;
    }
    const QJsonArray ops = json.array();
    const qsizetype bound = 64 * body.size() + 1024;
    fuzzCheck(plain.size() <= body.size(), "plain text longer than the body", body);
    const QString markdown = DeltaConverter::toMarkdown(ops);
    fuzzCheck(markdown.size() <= bound, "Markdown out of proportion to the body", body);
    fuzzCheck(markdown.isEmpty() || markdown.endsWith(QLatin1Char('\n')), "Markdown without its last newline",
              body);
    const QString html = DeltaConverter::toHtml(ops);
    fuzzCheck(html.size() <= bound, "HTML out of proportion to the body", body);
    fuzzCheck(html.startsWith(QLatin1String("<html><body>\n")) &&
                  html.endsWith(QLatin1String("</body></html>")),
              "HTML that is no document", body);
    fuzzCheck(!carriesUnsafeAddress(html), "HTML with an address that runs code or reads files", body);
    return 0;
}
