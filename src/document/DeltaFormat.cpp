/*
 * Classifies attribute keys, reads headings and embeds, cleans inserted text and converts
 * attachment addresses. The functions work on their arguments alone; only LinkRepeatBudget keeps
 * state, a remainder that each granted repetition lowers. For a linked insert, laterTextLines
 * gives the count to pass to allow, and withoutLink the attributes to use after a refusal.
 */
#include "document/DeltaFormat.h"

#include <algorithm>

namespace DeltaFormat {

bool isLineKey(QStringView key)
{
    return key == kHeaderKey || key == kListKey || key == kCodeBlockKey || key == kBlockquoteKey ||
           key == kAlignKey;
}

bool isInlineKey(QStringView key)
{
    return key == kBoldKey || key == kItalicKey || key == kUnderlineKey || key == kStrikeKey ||
           key == kCodeKey || key == kLinkKey;
}

int headerLevel(const QJsonObject& lineAttributes)
{
    // A value that is no whole number, such as "2" as text or 2.5, reads as 0 here.
    const int level = lineAttributes.value(kHeaderKey).toInt(0);
    return level >= 1 && level <= 6 ? level : 0;
}

QString embedKind(const QJsonObject& embed)
{
    // QJsonObject keeps its keys sorted, so the first one is the first in sorted order.
    return embed.isEmpty() ? QString() : embed.constBegin().key();
}

QString embedValue(const QJsonObject& embed)
{
    if (embed.isEmpty())
        return QString();
    const QJsonValue value = embed.constBegin().value();
    return value.isString() ? value.toString() : QString();
}

bool isChecklistKind(QStringView listType)
{
    return listType == kListChecked || listType == kListUnchecked;
}

bool LinkRepeatBudget::allow(qsizetype addressSize, qsizetype laterLines)
{
    if (laterLines <= 0)
        return true;
    // Compared by division: the product of two large counts could overflow.
    if (addressSize > 0 && laterLines > m_left / addressSize)
        return false;
    // With 100 left, an address of 30 on 3 later lines passes (100 / 30 = 3) and leaves 10; one
    // more line is then refused (10 / 30 = 0) and the 10 stay for shorter addresses.
    m_left -= addressSize * laterLines;
    return true;
}

qsizetype laterTextLines(QStringView text)
{
    qsizetype lines = 0;
    qsizetype start = 0;
    const qsizetype size = text.size();
    // Runs one step past the end so that a last line without a newline is counted too: "a\n\nb"
    // has two lines with text, which gives 1.
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && text.at(i) != QLatin1Char('\n'))
            continue;
        if (i > start)
            ++lines;
        start = i + 1;
    }
    return lines > 0 ? lines - 1 : 0;
}

QJsonObject withoutLink(const QJsonObject& attributes)
{
    QJsonObject rest = attributes;
    rest.remove(kLinkKey);
    return rest;
}

QString withLinesKept(const QString& text, bool followedByNewline)
{
    auto breaksBlock = [](QChar ch) {
        const char16_t u = ch.unicode();
        return u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
    };
    // Nearly every text holds none of them.
    if (std::none_of(text.cbegin(), text.cend(), breaksBlock))
        return text;

    QString kept;
    kept.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == u'\r') {
            // In "\r\r\n" the first "\r" becomes a line separator and the second is dropped. At
            // the end of the text only the caller knows what follows.
            const bool endsLine = i + 1 < size ? text.at(i + 1) == QLatin1Char('\n') : followedByNewline;
            if (!endsLine)
                kept.append(QChar(QChar::LineSeparator));
        } else if (u == 0x2029) {
            kept.append(QChar(QChar::LineSeparator));
        } else if (u == 0xFDD0 || u == 0xFDD1) {
            kept.append(QChar(QChar::ReplacementCharacter));
        } else {
            kept.append(QChar(u));
        }
    }
    return kept;
}

bool isAttachmentUrl(QStringView value)
{
    return value.startsWith(kAttachmentUrlPrefix);
}

QString attachmentUrl(const QString& id)
{
    return kAttachmentUrlPrefix + id;
}

QString attachmentIdFromUrl(const QString& value)
{
    return isAttachmentUrl(value) ? value.mid(kAttachmentUrlPrefix.size()) : value;
}

} // namespace DeltaFormat
