// Load a body, save it, load and save again: a saved body reads back to itself, a
// body read straight from its text gives the same note as one read from JSON values,
// and the saved body stays in proportion to what was read (each line may gain its own
// ops and marks, but nothing may repeat with the number of lines).

#include "FuzzSupport.h"

#include "document/DeltaDocument.h"

#include <QJsonArray>
#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QString body = inputText(data, size);

    DeltaDocument first;
    first.loadFromDelta(body);
    const QString saved = first.toDeltaString();
    fuzzCheck(saved == QString::fromUtf8(QJsonDocument(first.toDelta()).toJson(QJsonDocument::Compact)),
              "the text form and the array form of a body differ", body);

    fuzzCheck(saved.size() <= 256 * body.size() + 4096, "a saved body out of proportion to the body read",
              body);

    DeltaDocument second;
    second.loadFromDelta(saved);
    const QString again = second.toDeltaString();
    fuzzCheck(again == saved, "a saved body does not read back to itself",
              body + QStringLiteral("\nsaved: ") + saved + QStringLiteral("\nagain: ") + again);

    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && json.isArray()) {
        DeltaDocument viaValues;
        viaValues.loadFromDelta(json.array());
        fuzzCheck(viaValues.toDeltaString() == saved, "the body read from JSON values gives another note",
                  body + QStringLiteral("\nfrom text: ") + saved + QStringLiteral("\nfrom values: ") +
                      viaValues.toDeltaString());
    }
    return 0;
}
