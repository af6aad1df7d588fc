#include "document/DeltaReader.h"

#include "core/JsonCursor.h"
#include "document/DeltaFormat.h"

#include <QByteArray>

namespace DeltaReader {

namespace {

// Far below QJsonDocument's own limit; a deeper body is left to it.
constexpr int kMaxDepth = 256;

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
        ++m_p; // '{'
        skipSpace();
        if (consume(u'}'))
            return true;
        for (;;) {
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
                    op->embed = QStringView();
                    if (!readString(&op->text))
                        return false;
                } else {
                    const QChar* start = m_p;
                    if (!skipValue(2))
                        return false;
                    op->kind = c == u'{' ? Op::Embed : Op::Other;
                    op->embed = c == u'{' ? QStringView(start, m_p - start) : QStringView();
                    op->text.clear();
                }
            } else if (key == DeltaFormat::kAttributesKey) {
                const QChar* start = m_p;
                const bool isObject = peek() == u'{';
                if (!skipValue(2))
                    return false;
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

    static int hexValue(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    // The string at m_p (on its opening quote). Without an escape the result shares the
    // body's characters; `value` may be null to only check the string.
    bool readString(QString* value)
    {
        ++m_p; // '"'
        // Every line of a body ends with this one.
        if (m_end - m_p >= 3 && m_p[0] == QLatin1Char('\\') && m_p[1] == QLatin1Char('n') &&
            m_p[2] == QLatin1Char('"')) {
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
            if (!escaped && value) {
                decoded.reserve(m_p - start + 16);
                decoded.append(start, m_p - start);
            }
            escaped = true;
            ++m_p;
            if (m_p == m_end)
                return false;
            char16_t unit = 0;
            switch (m_p->unicode()) {
            case u'"':
                unit = u'"';
                break;
            case u'\\':
                unit = u'\\';
                break;
            case u'/':
                unit = u'/';
                break;
            case u'b':
                unit = u'\b';
                break;
            case u'f':
                unit = u'\f';
                break;
            case u'n':
                unit = u'\n';
                break;
            case u'r':
                unit = u'\r';
                break;
            case u't':
                unit = u'\t';
                break;
            case u'u': {
                if (m_end - m_p < 5)
                    return false;
                int code = 0;
                for (int i = 1; i <= 4; ++i) {
                    const int digit = hexValue(m_p[i].unicode());
                    if (digit < 0)
                        return false;
                    code = code * 16 + digit;
                }
                m_p += 4;
                // QJsonDocument keeps each escaped unit as it is, paired or not.
                unit = char16_t(code);
                break;
            }
            default:
                return false;
            }
            ++m_p;
            if (value)
                decoded.append(QChar(unit));
        }
        if (value)
            *value = escaped ? decoded : QString::fromRawData(start, m_p - start);
        ++m_p; // '"'
        return true;
    }

    bool skipValue(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        switch (peek()) {
        case u'"':
            return readString(nullptr);
        case u'{': {
            ++m_p;
            skipSpace();
            if (consume(u'}'))
                return true;
            for (;;) {
                skipSpace();
                if (peek() != u'"' || !readString(nullptr))
                    return false;
                skipSpace();
                if (!consume(u':'))
                    return false;
                skipSpace();
                if (!skipValue(depth + 1))
                    return false;
                skipSpace();
                if (consume(u','))
                    continue;
                return consume(u'}');
            }
        }
        case u'[': {
            ++m_p;
            skipSpace();
            if (consume(u']'))
                return true;
            for (;;) {
                skipSpace();
                if (!skipValue(depth + 1))
                    return false;
                skipSpace();
                if (consume(u','))
                    continue;
                return consume(u']');
            }
        }
        case u't':
            return skipLiteral("true");
        case u'f':
            return skipLiteral("false");
        case u'n':
            return skipLiteral("null");
        default:
            return skipNumber();
        }
    }
};

} // namespace

bool read(const QString& body, std::vector<Op>* ops)
{
    ops->clear();
    return Reader(body).read(ops);
}

} // namespace DeltaReader
