#include "document/DeltaFormat.h"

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
