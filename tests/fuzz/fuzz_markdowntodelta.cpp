// Markdown import: the ops end with a line, and the reader's stand-in for a missing
// alt text never reaches them.

#include "FuzzSupport.h"

#include "document/DeltaFormat.h"
#include "document/HtmlToDelta.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QString markdown = inputText(data, size);
    const QJsonArray ops = HtmlToDelta::fromMarkdown(markdown);
    fuzzCheck(!ops.isEmpty() &&
                  ops.last().toObject().value(DeltaFormat::kInsertKey).toString() == DeltaFormat::kNewline,
              "imported ops that do not end with a line", markdown);
    const QChar standIn(0xE000);
    if (!markdown.contains(standIn)) {
        const QString text = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
        fuzzCheck(!text.contains(standIn), "the alt text stand-in reached the ops", markdown);
    }
    return 0;
}
