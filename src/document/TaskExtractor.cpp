#include "document/TaskExtractor.h"

#include "document/DeltaFormat.h"
#include "document/DeltaParser.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

namespace TaskExtractor {

namespace {

// The id only has to tell lines apart within one note and stay put while the line
// does; eight hex digits of the text's digest are plenty for that.
QString makeTaskId(const QString& noteId, int lineIndex, const QString& text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
    // The multi-argument form fills all three at once, so a '%' in an imported note id
    // cannot pull the other values into the wrong place.
    return QStringLiteral("%1_%2_%3")
        .arg(noteId, QString::number(lineIndex), QString::fromLatin1(digest.left(8)));
}

struct LineMatch {
    bool found = false;
    QString text;
    bool completed = false;
    int source = ChecklistItem;
};

LineMatch examineLine(const QString& lineText, const QJsonObject& lineAttributes)
{
    // Compiled once per process: the to-do screen runs this over every line of every
    // note on each reload and each keystroke in its filter.
    static const QRegularExpression mdChecked(QStringLiteral("^-\\s*\\[x\\]\\s*(.+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression mdUnchecked(QStringLiteral("^-\\s*\\[\\s*\\]\\s*(.+)"));
    static const QRegularExpression todoPrefix(QStringLiteral("^TODO:\\s*(.+)"),
                                               QRegularExpression::CaseInsensitiveOption);

    LineMatch match;
    const QString list = lineAttributes.value(DeltaFormat::kListKey).toString();
    if (DeltaFormat::isChecklistKind(list)) {
        // A checklist line is taken whole, even when its text looks like one of the
        // typed forms: the check box the user sees is the one that counts.
        match.found = true;
        match.text = lineText.trimmed();
        match.completed = list == DeltaFormat::kListChecked;
        match.source = ChecklistItem;
        return match;
    }

    const QString trimmed = lineText.trimmed();
    const QRegularExpressionMatch checked = mdChecked.match(trimmed);
    const QRegularExpressionMatch unchecked =
        checked.hasMatch() ? QRegularExpressionMatch() : mdUnchecked.match(trimmed);
    if (checked.hasMatch() || unchecked.hasMatch()) {
        match.found = true;
        match.text = (checked.hasMatch() ? checked : unchecked).captured(1).trimmed();
        match.completed = checked.hasMatch();
        match.source = MarkdownCheckbox;
        return match;
    }

    const QRegularExpressionMatch todo = todoPrefix.match(trimmed);
    if (todo.hasMatch()) {
        match.found = true;
        match.text = todo.captured(1).trimmed();
        match.completed = false;
        match.source = TodoPrefix;
    }
    return match;
}

} // namespace

QList<Task> extract(const QString& noteId, const QString& body, const QDateTime& noteUpdatedAt)
{
    QList<Task> tasks;
    QString lineText;
    int lineIndex = 0;
    int position = 0;
    int lineStart = 0;

    for (const DeltaOp& op : DeltaParser::parse(body)) {
        if (op.type == DeltaOp::InsertEmbed) {
            // An embed takes one place in the line but adds nothing to its text.
            ++position;
            continue;
        }
        if (op.type != DeltaOp::InsertText)
            continue;
        for (const QChar ch : op.text) {
            if (ch != QLatin1Char('\n')) {
                lineText.append(ch);
                ++position;
                continue;
            }
            const LineMatch match = examineLine(lineText, op.attributes);
            if (match.found && !match.text.isEmpty()) {
                Task task;
                task.noteId = noteId;
                task.text = match.text;
                task.isCompleted = match.completed;
                task.source = match.source;
                task.lineIndex = lineIndex;
                task.charOffset = lineStart;
                task.extractedAt = QDateTime::currentDateTimeUtc();
                task.noteUpdatedAt = noteUpdatedAt;
                task.id = makeTaskId(noteId, lineIndex, task.text);
                tasks.append(task);
            }
            lineText.clear();
            ++lineIndex;
            ++position;
            lineStart = position;
        }
    }
    // A final line without its newline is not a finished line of the body and gives
    // no task, so the to-do screen never offers a line it could not write back.
    return tasks;
}

} // namespace TaskExtractor

QString flipCheckboxInDelta(const QString& body, int lineIndex, bool checked)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return QString();

    QJsonArray ops = document.array();
    int newlines = 0;
    for (int i = 0; i < ops.size(); ++i) {
        QJsonObject op = ops.at(i).toObject();
        const QJsonValue insert = op.value(DeltaFormat::kInsertKey);
        if (!insert.isString())
            continue;
        const QString text = insert.toString();
        for (const QChar ch : text) {
            if (ch != QLatin1Char('\n'))
                continue;
            if (newlines != lineIndex) {
                ++newlines;
                continue;
            }
            // The line's state may only change where its newline stands alone;
            // splitting a longer insert would rewrite text the user never touched.
            if (text != DeltaFormat::kNewline)
                return QString();
            QJsonObject attributes = op.value(DeltaFormat::kAttributesKey).toObject();
            attributes.insert(DeltaFormat::kListKey,
                              checked ? DeltaFormat::kListChecked : DeltaFormat::kListUnchecked);
            op.insert(DeltaFormat::kAttributesKey, attributes);
            ops.replace(i, op);
            return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
        }
    }
    return QString();
}
