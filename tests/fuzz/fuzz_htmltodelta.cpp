// HTML import: whatever the markup, the ops are a body that ends with a line.

#include "FuzzSupport.h"

#include "document/DeltaFormat.h"
#include "document/HtmlToDelta.h"

#include <QJsonArray>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QJsonArray ops = HtmlToDelta::convert(inputText(data, size));
    fuzzCheck(!ops.isEmpty() &&
                  ops.last().toObject().value(DeltaFormat::kInsertKey).toString() == DeltaFormat::kNewline,
              "imported ops that do not end with a line");
    return 0;
}
