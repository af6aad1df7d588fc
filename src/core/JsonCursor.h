#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// A read position in the JSON text of a stored body, and the steps every fast reader
// of bodies takes the same way. They must agree with QJsonDocument to the letter: a
// body it refuses (a number a double cannot hold, a stray word) is shown as its text,
// so each reader has to refuse it too.
class JsonCursor
{
protected:
    explicit JsonCursor(const QString& text) : m_p(text.constData()), m_end(m_p + text.size()) {}

    char16_t peek() const { return m_p < m_end ? m_p->unicode() : 0; }

    bool consume(char16_t c)
    {
        if (m_p < m_end && m_p->unicode() == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

    void skipSpace()
    {
        while (m_p < m_end) {
            const char16_t c = m_p->unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++m_p;
        }
    }

    bool skipLiteral(const char* word)
    {
        const QChar* q = m_p;
        for (const char* w = word; *w; ++w, ++q) {
            if (q == m_end || q->unicode() != char16_t(*w))
                return false;
        }
        m_p = q;
        return true;
    }

    bool skipDigits()
    {
        const QChar* start = m_p;
        while (m_p < m_end && m_p->unicode() >= u'0' && m_p->unicode() <= u'9')
            ++m_p;
        return m_p > start;
    }

    bool skipNumber()
    {
        const QChar* start = m_p;
        consume(u'-');
        if (!consume(u'0') && !skipDigits())
            return false;
        bool plainInteger = true;
        if (consume(u'.')) {
            plainInteger = false;
            if (!skipDigits())
                return false;
        }
        if (peek() == u'e' || peek() == u'E') {
            plainInteger = false;
            ++m_p;
            if (!consume(u'+'))
                consume(u'-');
            if (!skipDigits())
                return false;
        }
        // QJsonDocument refuses a number that a double cannot hold (1e400, and 1e-400
        // too). An integer of up to 18 digits always fits.
        if (plainInteger && m_p - start <= 18)
            return true;
        QByteArray number;
        number.reserve(m_p - start);
        for (const QChar* q = start; q < m_p; ++q)
            number.append(char(q->unicode()));
        bool ok = false;
        number.toDouble(&ok);
        return ok;
    }

    // Far below QJsonDocument's own limit: a deeper body is refused here and left to it.
    static constexpr int kMaxDepth = 256;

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

    // The escape at m_p (on its backslash) inside a string: `unit` gets the UTF-16 unit
    // it stands for and m_p moves past it. An escaped unit is kept as it is, paired or
    // not, as QJsonDocument keeps it.
    bool readEscape(char16_t* unit)
    {
        ++m_p; // the backslash
        if (m_p == m_end)
            return false;
        switch (m_p->unicode()) {
        case u'"':
            *unit = u'"';
            break;
        case u'\\':
            *unit = u'\\';
            break;
        case u'/':
            *unit = u'/';
            break;
        case u'b':
            *unit = u'\b';
            break;
        case u'f':
            *unit = u'\f';
            break;
        case u'n':
            *unit = u'\n';
            break;
        case u'r':
            *unit = u'\r';
            break;
        case u't':
            *unit = u'\t';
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
            *unit = char16_t(code);
            break;
        }
        default:
            return false;
        }
        ++m_p;
        return true;
    }

    // Steps over the value at m_p, `depth` levels down; `skipString` steps over a
    // string on its opening quote, each reader by its own rules for what it refuses.
    template <typename SkipString> bool skipValue(int depth, const SkipString& skipString)
    {
        if (depth > kMaxDepth)
            return false;
        switch (peek()) {
        case u'"':
            return skipString();
        case u'{': {
            ++m_p;
            skipSpace();
            if (consume(u'}'))
                return true;
            for (;;) {
                skipSpace();
                if (peek() != u'"' || !skipString())
                    return false;
                skipSpace();
                if (!consume(u':'))
                    return false;
                skipSpace();
                if (!skipValue(depth + 1, skipString))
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
                if (!skipValue(depth + 1, skipString))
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

    const QChar* m_p;
    const QChar* const m_end;
};
