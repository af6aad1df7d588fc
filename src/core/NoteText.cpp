#include "core/NoteText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The first character at or after p that ends a run of plain string content: a
// quote, a backslash or a control character. Bodies are mostly string content, and
// the note list reads two bodies per row, so this runs eight characters at a time.
const QChar* findStringStop(const QChar* p, const QChar* end)
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i firstPrintable = _mm_set1_epi16(0x20);
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(chars, quote), _mm_cmpeq_epi16(chars, backslash));
        // 0x20 - c saturates to 0 exactly for c >= 0x20.
        const __m128i printable = _mm_cmpeq_epi16(_mm_subs_epu16(firstPrintable, chars), zero);
        const int mask = _mm_movemask_epi8(_mm_or_si128(special, _mm_andnot_si128(printable, _mm_set1_epi16(-1))));
        if (mask)
            return p + (__builtin_ctz(unsigned(mask)) >> 1);
        p += 8;
    }
#endif
    while (p < end) {
        const char16_t c = p->unicode();
        if (c == u'"' || c == u'\\' || c < 0x20)
            break;
        ++p;
    }
    return p;
}

bool isInsertKey(const QChar* p, qsizetype length)
{
    static const char16_t kInsert[] = u"insert";
    if (length != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (p[i].unicode() != kInsert[i])
            return false;
    }
    return true;
}

// A strict reader of just enough JSON to collect the text inserts of a Delta
// array. It accepts only well-formed JSON; anything it does not accept is handed
// to QJsonDocument, which has the last word on what counts as JSON.
class DeltaScanner
{
public:
    explicit DeltaScanner(const QString& body, NoteText::Need need = NoteText::Need::All)
        : m_p(body.constData()), m_end(m_p + body.size()), m_need(need)
    {
    }

    // false: not something this scanner accepts (possibly still valid JSON).
    bool scan(NoteText::PlainText* out)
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
                if (!readOp(out))
                    return false;
            } else if (!skipValue(0)) {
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

    bool startsWithArray()
    {
        skipSpace();
        return peek() == u'[';
    }

private:
    static constexpr int kMaxDepth = 256;
    static constexpr qsizetype kPreviewLength = 120;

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

    // One op object. Only "insert" is looked at; a repeated key counts as written last.
    // The text goes straight into the result and is taken back when a later key
    // replaces it.
    bool readOp(NoteText::PlainText* out)
    {
        enum class Insert { None, Text, Embed } kind = Insert::None;
        const qsizetype mark = out->text.size();
        ++m_p; // '{'
        skipSpace();
        if (consume(u'}'))
            return true;
        for (;;) {
            skipSpace();
            bool isInsert = false;
            if (!readKey(&isInsert))
                return false;
            skipSpace();
            if (!consume(u':'))
                return false;
            skipSpace();
            if (isInsert) {
                out->text.truncate(mark);
                const char16_t c = peek();
                if (c == u'"') {
                    if (!readString(m_collecting ? &out->text : nullptr))
                        return false;
                    kind = Insert::Text;
                } else {
                    kind = c == u'{' ? Insert::Embed : Insert::None;
                    if (!skipValue(1))
                        return false;
                }
            } else if (!skipValue(1)) {
                return false;
            }
            skipSpace();
            if (consume(u','))
                continue;
            if (consume(u'}'))
                break;
            return false;
        }
        if (kind == Insert::Embed)
            out->hasEmbed = true;
        if (kind == Insert::Text && m_collecting)
            m_collecting = !hasEnough(out->text, mark);
        return true;
    }

    // Whether the text gathered so far decides the caller's answer; `from` is where
    // the newest insert starts.
    bool hasEnough(const QString& text, qsizetype from)
    {
        if (m_need == NoteText::Need::All)
            return false;
        if (m_lineEnd < 0) {
            m_lineEnd = text.indexOf(u'\n', from);
            if (m_lineEnd < 0)
                return false;
            if (m_need == NoteText::Need::FirstLine)
                return true;
            from = m_lineEnd + 1;
        }
        // The preview is cut at 120 characters after its leading white space; once a
        // visible character lies beyond that, the rest cannot change it.
        if (m_previewStart < 0) {
            qsizetype i = std::max(from, m_lineEnd + 1);
            while (i < text.size() && text.at(i).isSpace())
                ++i;
            if (i == text.size())
                return false;
            m_previewStart = i;
            from = i;
        }
        for (qsizetype i = std::max(from, m_previewStart + kPreviewLength); i < text.size(); ++i) {
            if (!text.at(i).isSpace())
                return true;
        }
        return false;
    }

    bool readKey(bool* isInsert)
    {
        if (peek() != u'"')
            return false;
        const QChar* start = m_p + 1;
        const QChar* q = findStringStop(start, m_end);
        if (q < m_end && q->unicode() == u'"') {
            *isInsert = isInsertKey(start, q - start);
            m_p = q + 1;
            return true;
        }
        // A key with escapes: decode it to compare.
        QString key;
        if (!readString(&key))
            return false;
        *isInsert = key == QLatin1String("insert");
        return true;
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

    // Reads a string at m_p (on its opening quote); appends the decoded text when out is set.
    bool readString(QString* out)
    {
        ++m_p; // '"'
        for (;;) {
            const QChar* start = m_p;
            m_p = findStringStop(m_p, m_end);
            if (out && m_p > start)
                out->append(start, m_p - start);
            if (m_p == m_end)
                return false;
            const char16_t c = m_p->unicode();
            if (c == u'"') {
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return false;
            // backslash
            ++m_p;
            if (m_p == m_end)
                return false;
            char16_t decoded = 0;
            switch (m_p->unicode()) {
            case u'"':
                decoded = u'"';
                break;
            case u'\\':
                decoded = u'\\';
                break;
            case u'/':
                decoded = u'/';
                break;
            case u'b':
                decoded = u'\b';
                break;
            case u'f':
                decoded = u'\f';
                break;
            case u'n':
                decoded = u'\n';
                break;
            case u'r':
                decoded = u'\r';
                break;
            case u't':
                decoded = u'\t';
                break;
            case u'u': {
                if (m_end - m_p < 5)
                    return false;
                int value = 0;
                for (int i = 1; i <= 4; ++i) {
                    const int h = hexValue(m_p[i].unicode());
                    if (h < 0)
                        return false;
                    value = value * 16 + h;
                }
                m_p += 4;
                decoded = char16_t(value);
                break;
            }
            default:
                return false;
            }
            ++m_p;
            if (out)
                out->append(QChar(decoded));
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
        consume(u'-');
        if (consume(u'0')) {
            // no leading zeros
        } else if (!skipDigits()) {
            return false;
        }
        if (consume(u'.') && !skipDigits())
            return false;
        if (peek() == u'e' || peek() == u'E') {
            ++m_p;
            if (!consume(u'+'))
                consume(u'-');
            if (!skipDigits())
                return false;
        }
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

    const QChar* m_p;
    const QChar* m_end;
    const NoteText::Need m_need;
    bool m_collecting = true;
    qsizetype m_lineEnd = -1;
    qsizetype m_previewStart = -1;
};

NoteText::PlainText extractWithJsonDocument(const QString& body)
{
    NoteText::PlainText result;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        result.text = body;
        return result;
    }
    result.isDelta = true;
    const QJsonArray ops = doc.array();
    for (const QJsonValue& op : ops) {
        if (!op.isObject())
            continue;
        const QJsonValue insert = op.toObject().value(QLatin1String("insert"));
        if (insert.isString())
            result.text += insert.toString();
        else if (insert.isObject())
            result.hasEmbed = true;
    }
    return result;
}

} // namespace

NoteText::PlainText NoteText::extract(const QString& body, Need need)
{
    PlainText result;
    if (body.isEmpty())
        return result;
    {
        DeltaScanner scanner(body, need);
        if (scanner.scan(&result)) {
            result.isDelta = true;
            return result;
        }
    }
    // Text that does not even open an array is no Delta, whatever else it is.
    if (!DeltaScanner(body).startsWithArray()) {
        result = PlainText();
        result.text = body;
        return result;
    }
    return extractWithJsonDocument(body);
}
