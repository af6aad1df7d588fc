/*
 * Scans a body once, from left to right, and fills a vector of ops without building JSON values.
 * The free read() sets up a Reader, whose read() walks the outer array and passes each object to
 * readOp(), while other elements are checked and skipped. The methods share one position, m_p:
 * each starts at the first character of its item and on success leaves m_p just past it. The first
 * false ends the whole read.
 */
#include "document/DeltaReader.h"

#include "core/JsonCursor.h"
#include "document/DeltaFormat.h"

#include <QByteArray>

namespace DeltaReader {

namespace {

class Reader : private JsonCursor
{
public:
    explicit Reader(const QString& body) : JsonCursor(body) {}

    bool read(std::vector<Op>* ops)
    {
        skipSpace();
        if (!consume(u'['))
            return false;
        skipSpace();
        // The empty array is taken here because the loop below expects a value before it looks for
        // a closing bracket.
        if (consume(u']'))
            return atEnd();
        for (;;) {
            skipSpace();
            if (peek() == u'{') {
                Op op;
                if (!readOp(&op))
                    return false;
                ops->push_back(std::move(op));
            } else if (!skipValue(1)) {
                return false;
            }
            skipSpace();
            if (consume(u','))
                continue;
            if (consume(u']'))
                return atEnd();
            return false;
        }
    }

private:
    // One op object. A key given twice counts as written last, as QJsonDocument has it.
    bool readOp(Op* op)
    {
        // The caller has already seen the brace, so it is stepped over unchecked.
        ++m_p; // '{'
        skipSpace();
        if (consume(u'}'))
            return true;
        for (;;) {
            // After a comma this must find another key, so an object with a trailing comma,
            // {"insert":"a",}, is refused.
            skipSpace();
            QString key;
            if (peek() != u'"' || !readString(&key))
                return false;
            skipSpace();
            if (!consume(u':'))
                return false;
            skipSpace();
            if (key == DeltaFormat::kInsertKey) {
                const char16_t c = peek();
                if (c == u'"') {
                    op->kind = Op::Text;
                    // Each branch clears what an earlier insert key may have left.
                    // {"insert":{"k":"v"},"insert":"a"} must end as Text without an embed, and the
                    // reverse order as Embed without text.
                    op->embed = QStringView();
                    if (!readString(&op->text))
                        return false;
                } else {
                    const QChar* start = m_p;
                    if (!skipValue(2))
                        return false;
                    // Decided by c, read before skipValue() moved m_p past the value. A number,
                    // null or array gives Other, yet it still has to be well formed.
                    op->kind = c == u'{' ? Op::Embed : Op::Other;
                    op->embed = c == u'{' ? QStringView(start, m_p - start) : QStringView();
                    op->text.clear();
                }
            } else if (key == DeltaFormat::kAttributesKey) {
                const QChar* start = m_p;
                const bool isObject = peek() == u'{';
                if (!skipValue(2))
                    return false;
                // A later attributes value that is no object also wipes the view of an earlier
                // one.
                op->attributes = isObject ? QStringView(start, m_p - start) : QStringView();
            } else if (!skipValue(2)) {
                return false;
            }
            skipSpace();
            if (consume(u','))
                continue;
            return consume(u'}');
        }
    }

    // The string at m_p (on its opening quote). Without an escape the result shares the
    // body's characters; `value` may be null to only check the string.
    bool readString(QString* value)
    {
        ++m_p; // '"'
        // Every line of a body ends with this one.
        if (m_end - m_p >= 3 && m_p[0] == QLatin1Char('\\') && m_p[1] == QLatin1Char('n') &&
            m_p[2] == QLatin1Char('"')) {
            // Sharing one string avoids building a new one for every line end.
            static const QString newline(DeltaFormat::kNewline);
            if (value)
                *value = newline;
            m_p += 3;
            return true;
        }
        const QChar* start = m_p;
        QString decoded;
        bool escaped = false;
        for (;;) {
            if (m_p == m_end)
                return false;
            const char16_t c = m_p->unicode();
            if (c == u'"')
                break;
            if (c < 0x20)
                return false;
            if (QChar::isSurrogate(c)) {
                // A lone surrogate would reach QJsonDocument as a replacement character.
                if (!QChar::isHighSurrogate(c) || m_p + 1 == m_end ||
                    !QChar::isLowSurrogate(m_p[1].unicode()))
                    return false;
                if (escaped && value)
                    decoded.append(m_p, 2);
                m_p += 2;
                continue;
            }
            if (c != u'\\') {
                if (escaped && value)
                    decoded.append(*m_p);
                ++m_p;
                continue;
            }
            // Copying starts only at the first escape. For ab\tc the plain ab is copied here, the
            // decoded tab is appended below, and c then follows through the branch above, because
            // escaped is now set.
            if (!escaped && value) {
                decoded.reserve(m_p - start + 16);
                decoded.append(start, m_p - start);
            }
            escaped = true;
            char16_t unit = 0;
            if (!readEscape(&unit))
                return false;
            if (value)
                decoded.append(QChar(unit));
        }
        // fromRawData() copies nothing, so an unescaped text depends on the body's lifetime just
        // as the views do, and its data has no terminating null.
        if (value)
            *value = escaped ? decoded : QString::fromRawData(start, m_p - start);
        ++m_p; // '"'
        return true;
    }

    // Hides the base version so that skipped strings, nested ones included, pass the same checks
    // as those that are kept. The null target means nothing is decoded into a string.
    bool skipValue(int depth)
    {
        return JsonCursor::skipValue(depth, [this] { return readString(nullptr); });
    }
};

} // namespace

bool read(const QString& body, std::vector<Op>* ops)
{
    // Ops from an earlier call are dropped, but those read before a failure stay in the vector, so
    // the result must be checked before ops is used.
    ops->clear();
    return Reader(body).read(ops);
}

} // namespace DeltaReader
