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

    const QChar* m_p;
    const QChar* const m_end;
};
