/*
 * Splits typed text at white space and quotes each word that has tokens, so FTS5 takes operators
 * and punctuation in it as text.
 */
#include "core/FtsQuery.h"

#include <QRegularExpression>
#include <QStringList>

QString FtsQuery::quotedWords(const QString& query, const std::function<bool(const QString&)>& hasTokens)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList words;
    const QStringList parts = query.split(space, Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!hasTokens(part))
            continue;
        QString quoted = part;
        quoted.replace(u'"', QLatin1String("\"\""));
        words << u'"' + quoted + u'"';
    }
    if (words.isEmpty())
        return {};
    // Outside the closing quote, where FTS5 reads it as a prefix mark.
    words.last() += u'*';
    return words.join(u' ');
}
