#include "core/FtsQuery.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <vector>

namespace
{

// The combining marks the tokenizer drops from a token (it keeps the letter).
bool isRemovedDiacritic(char32_t c)
{
    switch (c) {
    case 0x300:
    case 0x301:
    case 0x302:
    case 0x303:
    case 0x304:
    case 0x306:
    case 0x307:
    case 0x308:
    case 0x309:
    case 0x30A:
    case 0x30B:
    case 0x30C:
    case 0x30F:
    case 0x311:
    case 0x31B:
    case 0x323:
    case 0x324:
    case 0x325:
    case 0x326:
    case 0x327:
    case 0x328:
    case 0x32D:
    case 0x32E:
    case 0x330:
    case 0x331:
        return true;
    default:
        return false;
    }
}

bool isTokenCategory(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Other_PrivateUse:
        return true;
    default:
        return false;
    }
}

char32_t foldChar(char32_t c)
{
    char32_t folded = QChar::toCaseFolded(c);
    if (folded == c)
        folded = QChar::toLower(c);
    // A Latin letter with one diacritic becomes the plain letter.
    if (QChar::decompositionTag(folded) == QChar::Canonical) {
        const QString parts = QChar::decomposition(folded);
        if (parts.size() == 2 && parts.at(0).unicode() < 0x80 && isRemovedDiacritic(parts.at(1).unicode())) {
            folded = parts.at(0).unicode();
            // Qt keeps U+0130 (capital I with dot) as it is when folding; its base still folds.
            if (folded >= u'A' && folded <= u'Z')
                folded += 32;
        }
    }
    return folded;
}

// Splits text into folded tokens; text may come in pieces, and a token (or a
// surrogate pair) may run across the end of a piece into the next.
class TokenStream
{
public:
    TokenStream() = default;

    // Calls sink(QStringView) per completed token; false once the sink returned false.
    template <typename Sink> bool feed(QStringView text, Sink&& sink)
    {
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            char32_t c = text[i].unicode();
            ++i;
            if (m_highSurrogate) {
                const char16_t high = m_highSurrogate;
                m_highSurrogate = 0;
                if (QChar::isLowSurrogate(c)) {
                    c = QChar::surrogateToUcs4(high, char16_t(c));
                } else {
                    // A lone high surrogate separates tokens, like any non-character.
                    if (!flush(sink))
                        return false;
                }
            } else if (QChar::isHighSurrogate(c)) {
                if (i < n && text[i].isLowSurrogate()) {
                    c = QChar::surrogateToUcs4(char16_t(c), text[i].unicode());
                    ++i;
                } else if (i == n) {
                    m_highSurrogate = char16_t(c);
                    return true;
                }
            }
            if (c < 0x80) {
                if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
                    append(char16_t(c));
                    continue;
                }
                if (c >= u'A' && c <= u'Z') {
                    append(char16_t(c + 32));
                    continue;
                }
            } else {
                if (isRemovedDiacritic(c))
                    continue;
                if (isTokenCategory(c)) {
                    const char32_t folded = foldChar(c);
                    if (QChar::requiresSurrogates(folded)) {
                        append(QChar::highSurrogate(folded));
                        append(QChar::lowSurrogate(folded));
                    } else {
                        append(char16_t(folded));
                    }
                    continue;
                }
            }
            if (!flush(sink))
                return false;
        }
        return true;
    }

    template <typename Sink> bool finish(Sink&& sink)
    {
        m_highSurrogate = 0;
        return flush(sink);
    }

private:
    void append(char16_t c)
    {
        if (m_length < kInline)
            m_inline[m_length] = c;
        else if (m_length == kInline)
            m_long = QString(reinterpret_cast<const QChar*>(m_inline), kInline) + QChar(c);
        else
            m_long.append(QChar(c));
        ++m_length;
    }

    template <typename Sink> bool flush(Sink&& sink)
    {
        if (m_length == 0)
            return true;
        const bool more = sink(m_length <= kInline ? QStringView(m_inline, m_length) : QStringView(m_long));
        m_length = 0;
        return more;
    }

    // Tokens are short: they are built in place, and only a long one moves to the heap.
    static constexpr qsizetype kInline = 64;
    char16_t m_inline[kInline];
    qsizetype m_length = 0;
    QString m_long;
    char16_t m_highSurrogate = 0;
};

// Calls sink(QStringView) with each folded token in order until it returns false.
template <typename Sink> void forEachToken(QStringView text, Sink&& sink)
{
    TokenStream stream;
    if (stream.feed(text, sink))
        stream.finish(sink);
}

struct Term {
    QString token;
    bool prefix = false;

    bool matches(QStringView candidate) const
    {
        return prefix ? candidate.startsWith(token) : candidate == token;
    }
};

// The tokens of one text, kept in one buffer.
class TokenList
{
public:
    explicit TokenList(QStringView text)
    {
        forEachToken(text, [this](QStringView token) {
            m_spans.append({int(m_text.size()), int(token.size())});
            m_text.append(token);
            return true;
        });
    }
    int size() const { return int(m_spans.size()); }
    QStringView at(int i) const { return QStringView(m_text).mid(m_spans[i].first, m_spans[i].second); }

private:
    QString m_text;
    QVector<QPair<int, int>> m_spans;
};

} // namespace

namespace FtsQuery
{

struct Matcher::Node {
    enum Kind { Nothing, Empty, Phrase, Near, And, Or, Not };
    Kind kind = Empty;
    QVector<Term> terms;  // Phrase
    bool initial = false; // Phrase: must start at the first token
    int distance = 10;    // Near
    std::vector<std::unique_ptr<Node>> children;

    explicit Node(Kind k) : kind(k) {}

    // Start positions of the phrase in the tokens.
    QVector<int> occurrences(const TokenList& tokens) const
    {
        QVector<int> found;
        const int n = int(terms.size());
        const int last = initial ? std::min(0, tokens.size() - n) : tokens.size() - n;
        for (int i = 0; i <= last; ++i) {
            int k = 0;
            while (k < n && terms[k].matches(tokens.at(i + k)))
                ++k;
            if (k == n)
                found.append(i);
        }
        return found;
    }

    bool nearMatches(const TokenList& tokens) const
    {
        struct Hit {
            int start;
            int end;
            int phrase;
        };
        std::vector<Hit> hits;
        for (int p = 0; p < int(children.size()); ++p) {
            const Node& phrase = *children[p];
            const QVector<int> starts = phrase.occurrences(tokens);
            if (starts.isEmpty())
                return false;
            for (int s : starts)
                hits.push_back({s, s + int(phrase.terms.size()) - 1, p});
        }
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.start < b.start; });
        const int phraseCount = int(children.size());
        for (size_t i = 0; i < hits.size(); ++i) {
            QVarLengthArray<bool, 8> seen(phraseCount);
            std::fill(seen.begin(), seen.end(), false);
            int covered = 0;
            for (size_t j = i; j < hits.size(); ++j) {
                if (hits[j].start - hits[i].end - 1 > distance)
                    break;
                if (!seen[hits[j].phrase]) {
                    seen[hits[j].phrase] = true;
                    if (++covered == phraseCount)
                        return true;
                }
            }
        }
        return false;
    }

    bool evaluate(const TokenList& tokens) const
    {
        switch (kind) {
        case Nothing:
        case Empty:
            return false;
        case Phrase:
            return !occurrences(tokens).isEmpty();
        case Near:
            return nearMatches(tokens);
        case And:
            return std::all_of(children.begin(), children.end(),
                               [&](const std::unique_ptr<Node>& c) { return c->evaluate(tokens); });
        case Or:
            return std::any_of(children.begin(), children.end(),
                               [&](const std::unique_ptr<Node>& c) { return c->evaluate(tokens); });
        case Not:
            return children[0]->evaluate(tokens) && !children[1]->evaluate(tokens);
        }
        return false;
    }
};

namespace
{

using NodePtr = std::unique_ptr<Matcher::Node>;
using Node = Matcher::Node;

enum class Tok {
    End,
    Word,
    String,
    LParen,
    RParen,
    LBrace,
    RBrace,
    Colon,
    Comma,
    Plus,
    Star,
    Caret,
    Minus,
    And,
    Or,
    Not,
    Near
};

struct Lexeme {
    Tok type;
    QString text;
};

bool isBarewordChar(char16_t c)
{
    return c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == 0x1A;
}

bool isQuerySpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// Splits an expression into the lexemes of the FTS5 query syntax; false on a
// character that syntax does not allow.
bool lex(const QString& expression, QVector<Lexeme>* out)
{
    const qsizetype n = expression.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = expression.at(i).unicode();
        if (isQuerySpace(c)) {
            ++i;
            continue;
        }
        Tok single = Tok::End;
        switch (c) {
        case u'(':
            single = Tok::LParen;
            break;
        case u')':
            single = Tok::RParen;
            break;
        case u'{':
            single = Tok::LBrace;
            break;
        case u'}':
            single = Tok::RBrace;
            break;
        case u':':
            single = Tok::Colon;
            break;
        case u',':
            single = Tok::Comma;
            break;
        case u'+':
            single = Tok::Plus;
            break;
        case u'*':
            single = Tok::Star;
            break;
        case u'^':
            single = Tok::Caret;
            break;
        case u'-':
            single = Tok::Minus;
            break;
        default:
            break;
        }
        if (single != Tok::End) {
            out->append({single, QString()});
            ++i;
            continue;
        }
        if (c == u'"') {
            QString text;
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                const QChar ch = expression.at(i);
                if (ch == u'"') {
                    if (i + 1 < n && expression.at(i + 1) == u'"') {
                        text.append(u'"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text.append(ch);
                ++i;
            }
            out->append({Tok::String, text});
            continue;
        }
        if (!isBarewordChar(c))
            return false;
        const qsizetype start = i;
        while (i < n && isBarewordChar(expression.at(i).unicode()))
            ++i;
        const QString word = expression.mid(start, i - start);
        if (word == QLatin1String("AND")) {
            out->append({Tok::And, word});
        } else if (word == QLatin1String("OR")) {
            out->append({Tok::Or, word});
        } else if (word == QLatin1String("NOT")) {
            out->append({Tok::Not, word});
        } else if (word == QLatin1String("NEAR")) {
            qsizetype j = i;
            while (j < n && isQuerySpace(expression.at(j).unicode()))
                ++j;
            out->append({j < n && expression.at(j) == u'(' ? Tok::Near : Tok::Word, word});
        } else {
            out->append({Tok::Word, word});
        }
    }
    out->append({Tok::End, QString()});
    return true;
}

class Parser
{
public:
    explicit Parser(QVector<Lexeme> lexemes) : m_lex(std::move(lexemes)) {}

    NodePtr parse()
    {
        NodePtr root = parseOr();
        if (!root || type() != Tok::End)
            return nullptr;
        return root;
    }

private:
    Tok type(int ahead = 0) const
    {
        const int i = std::min(m_pos + ahead, int(m_lex.size()) - 1);
        return m_lex[i].type;
    }
    const QString& text() const { return m_lex[m_pos].text; }
    void next()
    {
        if (m_pos < int(m_lex.size()) - 1)
            ++m_pos;
    }

    static NodePtr combine(Node::Kind kind, std::vector<NodePtr> parts)
    {
        bool sawNothing = false;
        std::vector<NodePtr> kept;
        for (NodePtr& part : parts) {
            if (part->kind == Node::Empty)
                continue;
            if (part->kind == Node::Nothing) {
                sawNothing = true;
                if (kind == Node::Or)
                    continue;
            }
            kept.push_back(std::move(part));
        }
        if (kind == Node::And && sawNothing)
            return std::make_unique<Node>(Node::Nothing);
        if (kept.empty())
            return std::make_unique<Node>(sawNothing ? Node::Nothing : Node::Empty);
        if (kept.size() == 1)
            return std::move(kept.front());
        auto node = std::make_unique<Node>(kind);
        node->children = std::move(kept);
        return node;
    }

    NodePtr parseOr()
    {
        std::vector<NodePtr> parts;
        NodePtr first = parseAnd();
        if (!first)
            return nullptr;
        parts.push_back(std::move(first));
        while (type() == Tok::Or) {
            next();
            NodePtr part = parseAnd();
            if (!part)
                return nullptr;
            parts.push_back(std::move(part));
        }
        return parts.size() == 1 ? std::move(parts.front()) : combine(Node::Or, std::move(parts));
    }

    NodePtr parseAnd()
    {
        std::vector<NodePtr> parts;
        NodePtr first = parseNot();
        if (!first)
            return nullptr;
        parts.push_back(std::move(first));
        while (type() == Tok::And) {
            next();
            NodePtr part = parseNot();
            if (!part)
                return nullptr;
            parts.push_back(std::move(part));
        }
        return parts.size() == 1 ? std::move(parts.front()) : combine(Node::And, std::move(parts));
    }

    NodePtr parseNot()
    {
        NodePtr left = parsePrimary();
        if (!left)
            return nullptr;
        while (type() == Tok::Not) {
            next();
            NodePtr right = parsePrimary();
            if (!right)
                return nullptr;
            if (left->kind == Node::Empty || left->kind == Node::Nothing)
                continue;
            if (right->kind == Node::Empty || right->kind == Node::Nothing)
                continue;
            auto node = std::make_unique<Node>(Node::Not);
            node->children.push_back(std::move(left));
            node->children.push_back(std::move(right));
            left = std::move(node);
        }
        return left;
    }

    NodePtr parseGroup()
    {
        next(); // '('
        NodePtr inner = parseOr();
        if (!inner || type() != Tok::RParen)
            return nullptr;
        next();
        return inner;
    }

    bool startsNearset() const
    {
        switch (type()) {
        case Tok::Word:
        case Tok::String:
        case Tok::Caret:
        case Tok::Near:
        case Tok::LBrace:
        case Tok::Minus:
            return true;
        default:
            return false;
        }
    }

    NodePtr parsePrimary()
    {
        if (type() == Tok::LParen)
            return parseGroup();
        std::vector<NodePtr> parts;
        while (startsNearset()) {
            NodePtr part = parseNearset();
            if (!part)
                return nullptr;
            parts.push_back(std::move(part));
        }
        if (parts.empty())
            return nullptr;
        return parts.size() == 1 ? std::move(parts.front()) : combine(Node::And, std::move(parts));
    }

    // [column filter] followed by a NEAR group, a phrase or (after a filter) a group.
    NodePtr parseNearset()
    {
        bool filtered = false;
        bool negated = false;
        QStringList columns;
        if (type() == Tok::Minus) {
            negated = true;
            next();
            if (type() != Tok::LBrace &&
                !((type() == Tok::Word || type() == Tok::String) && type(1) == Tok::Colon))
                return nullptr;
        }
        if (type() == Tok::LBrace) {
            next();
            while (type() == Tok::Word || type() == Tok::String) {
                columns << text();
                next();
            }
            if (type() != Tok::RBrace || type(1) != Tok::Colon)
                return nullptr;
            next();
            next();
            filtered = true;
        } else if ((type() == Tok::Word || type() == Tok::String) && type(1) == Tok::Colon) {
            columns << text();
            next();
            next();
            filtered = true;
        }
        NodePtr node;
        if (filtered && type() == Tok::LParen)
            node = parseGroup();
        else if (type() == Tok::Near)
            node = parseNear();
        else
            node = parsePhrase();
        if (!node)
            return nullptr;
        if (filtered) {
            const bool hasBody = std::any_of(columns.begin(), columns.end(), [](const QString& c) {
                return c.compare(QLatin1String("body"), Qt::CaseInsensitive) == 0;
            });
            if (hasBody == negated)
                return std::make_unique<Node>(Node::Nothing);
        }
        return node;
    }

    NodePtr parsePhrase()
    {
        auto node = std::make_unique<Node>(Node::Phrase);
        if (type() == Tok::Caret) {
            node->initial = true;
            next();
        }
        for (;;) {
            if (type() != Tok::Word && type() != Tok::String)
                return nullptr;
            const QStringList tokens = tokenize(text());
            for (const QString& token : tokens)
                node->terms.append({token, false});
            next();
            if (type() == Tok::Star) {
                if (!tokens.isEmpty())
                    node->terms.last().prefix = true;
                next();
            }
            if (type() != Tok::Plus)
                break;
            next();
        }
        if (node->terms.isEmpty())
            return std::make_unique<Node>(Node::Empty);
        return node;
    }

    NodePtr parseNear()
    {
        next(); // NEAR
        if (type() != Tok::LParen)
            return nullptr;
        next();
        auto node = std::make_unique<Node>(Node::Near);
        while (type() == Tok::Word || type() == Tok::String || type() == Tok::Caret) {
            NodePtr phrase = parsePhrase();
            if (!phrase)
                return nullptr;
            if (phrase->kind == Node::Phrase)
                node->children.push_back(std::move(phrase));
        }
        if (type() == Tok::Comma) {
            next();
            bool ok = false;
            const int distance = type() == Tok::Word ? text().toInt(&ok) : -1;
            if (!ok || distance < 0)
                return nullptr;
            node->distance = distance;
            next();
        }
        if (type() != Tok::RParen)
            return nullptr;
        next();
        if (node->children.empty())
            return std::make_unique<Node>(Node::Empty);
        if (node->children.size() == 1)
            return std::move(node->children.front());
        return node;
    }

    QVector<Lexeme> m_lex;
    int m_pos = 0;
};

bool isSingleTerm(const Node& node)
{
    return node.kind == Node::Phrase && !node.initial && node.terms.size() == 1;
}

} // namespace

QStringList tokenize(QStringView text)
{
    QStringList tokens;
    forEachToken(text, [&tokens](QStringView token) {
        tokens.append(token.toString());
        return true;
    });
    return tokens;
}

QString quotedWords(const QString& query)
{
    QStringList words;
    const QStringList parts = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (tokenize(part).isEmpty())
            continue;
        QString quoted = part;
        quoted.replace(u'"', QLatin1String("\"\""));
        words << u'"' + quoted + u'"';
    }
    if (words.isEmpty())
        return {};
    words.last() += u'*';
    return words.join(u' ');
}

Matcher::Matcher(const QString& expression)
{
    QVector<Lexeme> lexemes;
    if (!lex(expression, &lexemes))
        return;
    m_root = Parser(std::move(lexemes)).parse();
    m_valid = m_root != nullptr;
    if (!m_valid)
        return;
    if (isSingleTerm(*m_root)) {
        m_termsOnly = true;
        m_terms.append({m_root->terms.front().token, m_root->terms.front().prefix});
    } else if (m_root->kind == Node::And && std::all_of(m_root->children.begin(), m_root->children.end(),
                                                        [](const NodePtr& c) { return isSingleTerm(*c); })) {
        m_termsOnly = true;
        for (const NodePtr& child : m_root->children)
            m_terms.append({child->terms.front().token, child->terms.front().prefix});
    }
}

Matcher::~Matcher() = default;

bool Matcher::isValid() const
{
    return m_valid;
}

bool Matcher::readsInPieces() const
{
    return m_valid && m_termsOnly;
}

bool Matcher::matches(QStringView text) const
{
    if (!m_valid)
        return false;
    if (m_termsOnly) {
        Reader reader(*this);
        reader.feed(text);
        return reader.finish();
    }
    return m_root->evaluate(TokenList(text));
}

struct Matcher::Reader::State {
    TokenStream tokens;
    QVarLengthArray<bool, 8> found;
    int missing = 0;
};

Matcher::Reader::Reader(const Matcher& matcher) : m_matcher(matcher), m_state(std::make_unique<State>())
{
    m_state->found.resize(matcher.m_terms.size());
    std::fill(m_state->found.begin(), m_state->found.end(), false);
    m_state->missing = int(matcher.m_terms.size());
}

Matcher::Reader::~Reader() = default;

bool Matcher::Reader::feed(QStringView piece)
{
    if (m_state->missing == 0)
        return false;
    m_state->tokens.feed(piece, [this](QStringView token) { return take(token); });
    return m_state->missing > 0;
}

bool Matcher::Reader::finish()
{
    if (m_state->missing > 0)
        m_state->tokens.finish([this](QStringView token) { return take(token); });
    return m_state->missing == 0;
}

// Every term must occur somewhere: reading stops as soon as all have.
bool Matcher::Reader::take(QStringView token)
{
    const auto& terms = m_matcher.m_terms;
    for (int i = 0; i < int(terms.size()); ++i) {
        if (m_state->found[i])
            continue;
        if (terms[i].second ? token.startsWith(terms[i].first) : token == terms[i].first) {
            m_state->found[i] = true;
            --m_state->missing;
        }
    }
    return m_state->missing > 0;
}

} // namespace FtsQuery
