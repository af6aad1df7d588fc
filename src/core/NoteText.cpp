#include "core/NoteText.h"

#include "core/JsonCursor.h"
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr qsizetype kPreviewLength = 120;

// The first character at or after p that ends a run of plain string content: a
// quote, a backslash or a control character. Bodies are mostly string content, and
// the note list reads a body per row, so this runs eight characters at a time.
const QChar* findStringStop(const QChar* p, const QChar* end)
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i firstPrintable = _mm_set1_epi16(0x20);
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi16(chars, quote), _mm_cmpeq_epi16(chars, backslash));
        // 0x20 - c saturates to 0 exactly for c >= 0x20.
        const __m128i printable = _mm_cmpeq_epi16(_mm_subs_epu16(firstPrintable, chars), zero);
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(special, _mm_andnot_si128(printable, _mm_set1_epi16(-1))));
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

bool isInsertKey(QStringView key)
{
    static const char16_t kInsert[] = u"insert";
    if (key.size() != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (key[i].unicode() != kInsert[i])
            return false;
    }
    return true;
}

// Receives what the scanner finds in the ops, in order.
class OpSink
{
public:
    virtual ~OpSink() = default;
    // false: stop reading.
    virtual bool text(QStringView text) = 0;
    virtual void embed() {}
    // false once text() would ignore what it is given: the rest is only checked, not decoded.
    virtual bool wantsText() const { return true; }
};

// A strict reader of just enough JSON to find the text inserts of a Delta array.
// It accepts only well-formed JSON; anything it does not accept is handed to
// QJsonDocument, which has the last word on what counts as JSON.
class DeltaScanner : private JsonCursor
{
public:
    enum class Result { Finished, Stopped, Rejected };

    explicit DeltaScanner(const QString& body) : JsonCursor(body) {}

    Result scan(OpSink* sink)
    {
        m_sink = sink;
        skipSpace();
        if (!consume(u'['))
            return Result::Rejected;
        skipSpace();
        if (consume(u']'))
            return atEnd() ? Result::Finished : Result::Rejected;
        for (;;) {
            skipSpace();
            if (peek() == u'{') {
                if (!readOp())
                    return m_stopped ? Result::Stopped : Result::Rejected;
            } else if (!skipValue(0)) {
                return Result::Rejected;
            }
            skipSpace();
            if (consume(u','))
                continue;
            if (consume(u']'))
                return atEnd() ? Result::Finished : Result::Rejected;
            return Result::Rejected;
        }
    }

    bool startsWithArray()
    {
        skipSpace();
        return peek() == u'[';
    }

private:
    // One op object. Only "insert" is looked at; a repeated key counts as written
    // last, so the op's text is handed on when the object ends.
    bool readOp()
    {
        enum class Insert { None, Text, Embed } kind = Insert::None;
        QStringView text;
        ++m_p; // '{'
        skipSpace();
        if (!consume(u'}')) {
            for (;;) {
                skipSpace();
                QStringView key;
                if (peek() != u'"' || !readString(&key, &m_keyScratch))
                    return false;
                skipSpace();
                if (!consume(u':'))
                    return false;
                skipSpace();
                if (isInsertKey(key)) {
                    const char16_t c = peek();
                    if (c == u'"') {
                        const bool wanted = m_sink->wantsText();
                        if (!(wanted ? readString(&text, &m_textScratch) : readString(nullptr, nullptr)))
                            return false;
                        kind = wanted ? Insert::Text : Insert::None;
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
        }
        if (kind == Insert::Embed) {
            m_sink->embed();
        } else if (kind == Insert::Text && !m_sink->text(text)) {
            m_stopped = true;
            return false;
        }
        return true;
    }

    // Reads the string at m_p (on its opening quote). `value` gets its text: a view
    // into the body, or into `scratch` when escapes had to be decoded.
    bool readString(QStringView* value, QString* scratch)
    {
        ++m_p; // '"'
        const QChar* start = m_p;
        m_p = findStringStop(m_p, m_end);
        if (m_p == m_end)
            return false;
        if (m_p->unicode() == u'"') {
            if (value)
                *value = QStringView(start, m_p - start);
            ++m_p;
            return true;
        }
        if (scratch) {
            scratch->clear();
            scratch->append(start, m_p - start);
        }
        for (;;) {
            if (m_p == m_end)
                return false;
            const char16_t c = m_p->unicode();
            if (c == u'"') {
                ++m_p;
                if (value)
                    *value = scratch ? QStringView(*scratch) : QStringView();
                return true;
            }
            if (c < 0x20)
                return false;
            char16_t decoded = 0;
            if (!readEscape(&decoded))
                return false;
            if (scratch)
                scratch->append(QChar(decoded));
            const QChar* run = m_p;
            m_p = findStringStop(m_p, m_end);
            if (scratch)
                scratch->append(run, m_p - run);
        }
    }

    bool skipValue(int depth)
    {
        return JsonCursor::skipValue(depth, [this] { return readString(nullptr, nullptr); });
    }

    OpSink* m_sink = nullptr;
    bool m_stopped = false;
    QString m_keyScratch;
    QString m_textScratch;
};

// Gathers the text, or as much of it as the caller needs.
class Collector final : public OpSink
{
public:
    Collector(NoteText::PlainText* out, NoteText::Need need) : m_out(out), m_need(need) {}

    bool text(QStringView piece) override
    {
        if (!m_collecting)
            return true;
        const qsizetype from = m_out->text.size();
        m_out->text.append(piece);
        m_collecting = !hasEnough(from);
        return true;
    }

    void embed() override { m_out->hasEmbed = true; }
    bool wantsText() const override { return m_collecting; }

private:
    // Whether the text gathered so far decides the caller's answer; `from` is where
    // the newest piece starts.
    bool hasEnough(qsizetype from)
    {
        const QString& text = m_out->text;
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

    NoteText::PlainText* const m_out;
    const NoteText::Need m_need;
    bool m_collecting = true;
    qsizetype m_lineEnd = -1;
    qsizetype m_previewStart = -1;
};

class Forwarder final : public OpSink
{
public:
    explicit Forwarder(const std::function<bool(QStringView)>& reader) : m_reader(reader) {}
    bool text(QStringView piece) override { return m_reader(piece); }

private:
    const std::function<bool(QStringView)>& m_reader;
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
        Collector collector(&result, need);
        if (DeltaScanner(body).scan(&collector) == DeltaScanner::Result::Finished) {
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

QString NoteText::titleOf(const QString& text)
{
    const qsizetype lineEnd = text.indexOf(u'\n');
    return (lineEnd < 0 ? text : text.left(lineEnd)).trimmed();
}

QString NoteText::previewOf(const QString& text)
{
    const qsizetype lineEnd = text.indexOf(u'\n');
    if (lineEnd < 0)
        return {};
    QString rest = text.mid(lineEnd + 1).trimmed();
    rest.replace(u'\n', u' ');
    if (rest.size() > kPreviewLength) {
        rest.truncate(kPreviewLength);
        rest += QLatin1String("...");
    }
    return rest;
}

NoteText::Reading NoteText::readInserts(const QString& body, const std::function<bool(QStringView)>& reader)
{
    if (body.isEmpty())
        return Reading::Finished;
    Forwarder forwarder(reader);
    switch (DeltaScanner(body).scan(&forwarder)) {
    case DeltaScanner::Result::Finished:
        return Reading::Finished;
    case DeltaScanner::Result::Stopped:
        return Reading::Stopped;
    case DeltaScanner::Result::Rejected:
        break;
    }
    return Reading::Unreadable;
}
