// The body parser and the two readers beside it: DeltaParser (converters, to-do
// extraction), DeltaReader (the note load) and NoteText (titles, previews, search).
// Whatever a body holds, they must not fail, and the fast readers must read exactly
// what QJsonDocument reads.

#include "FuzzSupport.h"

#include "core/NoteText.h"
#include "document/DeltaFormat.h"
#include "document/DeltaParser.h"
#include "document/DeltaReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace {

// Parsing both sides lets embeds and attributes be compared as values, so spacing and key order in
// the body's text do not matter. Text that is no object gives an empty one.
QJsonObject objectOf(QStringView json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// DeltaReader may decline a body, which is no failure. Once it accepts one, the body must be an
// array and each op must match the object QJsonDocument found at the same place.
void checkReader(const QString& body, const QJsonDocument& json, bool isArray)
{
    std::vector<DeltaReader::Op> read;
    if (!DeltaReader::read(body, &read))
        return; // left to QJsonDocument
    fuzzCheck(isArray, "the reader took a body QJsonDocument refuses", body);

    // Elements that are no objects are left out before counting, so [1,{"insert":"a"}] must give
    // exactly one op and the indexes of both lists line up.
    std::vector<QJsonObject> objects;
    for (const QJsonValue& element : json.array()) {
        if (element.isObject())
            objects.push_back(element.toObject());
    }
    // Has to come before the loop, which indexes read by the size of objects; fuzzCheck aborts on
    // a mismatch.
    fuzzCheck(objects.size() == read.size(), "the reader found another number of ops", body);
    for (size_t i = 0; i < objects.size(); ++i) {
        const QJsonObject& object = objects[i];
        const DeltaReader::Op& op = read[i];
        const QJsonValue insert = object.value(DeltaFormat::kInsertKey);
        if (insert.isString()) {
            fuzzCheck(op.kind == DeltaReader::Op::Text && op.text == insert.toString(), "a text op differs",
                      body);
        } else if (insert.isObject()) {
            fuzzCheck(op.kind == DeltaReader::Op::Embed && objectOf(op.embed) == insert.toObject(),
                      "an embed differs", body);
        } else {
            // Reached when the insert is missing or is neither text nor object, as in
            // {"insert":5}; the op must still be there, as Other, to keep the count.
            fuzzCheck(op.kind == DeltaReader::Op::Other, "an op that inserts nothing differs", body);
        }
        const QJsonValue attributes = object.value(DeltaFormat::kAttributesKey);
        // Attributes of another type, such as "attributes":3, count as none: the reader must then
        // leave its text empty.
        fuzzCheck(attributes.isObject() ? objectOf(op.attributes) == attributes.toObject()
                                        : op.attributes.isEmpty(),
                  "attributes differ", body);
    }
}

// Builds the expected text the slow way. For [{"insert":"a"},{"insert":{"x":1}},{"insert":"b"}]
// that is "ab" with hasEmbed true: an embed adds no character, and the flag stays set once raised.
void checkNoteText(const QString& body, const QJsonDocument& json, bool isArray)
{
    QString expected;
    bool expectedEmbed = false;
    if (!isArray) {
        // A body that is no array is its own text and has no embed, even if it is valid JSON.
        expected = body;
    } else {
        for (const QJsonValue& op : json.array()) {
            const QJsonValue insert = op.toObject().value(DeltaFormat::kInsertKey);
            if (insert.isString())
                expected += insert.toString();
            expectedEmbed = expectedEmbed || insert.isObject();
        }
    }
    const NoteText::PlainText plain = NoteText::extract(body);
    fuzzCheck(plain.isDelta == isArray && plain.text == expected && plain.hasEmbed == expectedEmbed,
              "the plain text of the body differs from QJsonDocument's", body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = inputText(data, size);

    const QList<DeltaOp> ops = DeltaParser::parse(body);
    for (const DeltaOp& op : ops) {
        if (op.type != DeltaOp::InsertEmbed || DeltaFormat::embedKind(op.embed) != DeltaFormat::kTableKind)
            continue;
        // Rows may be shorter than columns but not longer; a row that is no array counts as length
        // 0.
        const DeltaTable table = DeltaParser::parseTable(DeltaFormat::embedValue(op.embed));
        for (const QJsonValue& row : table.rows)
            fuzzCheck(row.toArray().size() <= table.columns, "a row is longer than the table");
    }

    // The parser has already run on the empty body; only the comparisons with QJsonDocument are
    // skipped.
    if (body.isEmpty())
        return 0;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8(), &error);
    const bool isArray = error.error == QJsonParseError::NoError && json.isArray();
    // One direction only: an array may well give no ops, as [] does, but ops without an array are
    // a failure.
    fuzzCheck(isArray || ops.isEmpty(), "ops parsed from a body that is no array", body);
    checkReader(body, json, isArray);
    checkNoteText(body, json, isArray);
    return 0;
}
