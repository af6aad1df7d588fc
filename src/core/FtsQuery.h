#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

// Search runs on the full-text index of the stored bodies, which holds the JSON
// around the text as well. These helpers speak the same query language on a
// note's plain text, so that search can drop the notes that matched only on the
// JSON's own words, and can turn text the FTS5 syntax rejects into a query it takes.
namespace FtsQuery
{

// The folded tokens of the text, split and folded as SQLite's default FTS5
// tokenizer does (unicode61: letters, digits and private-use characters make
// tokens; case folded; single diacritics removed from Latin letters).
QStringList tokenize(QStringView text);

// Every white-space separated word of the query as a quoted FTS5 string, the last
// one as a prefix; words without any token are left out. "" when none is left.
QString quotedWords(const QString& query);

// An FTS5 query expression evaluated on plain text. An expression it cannot read
// is invalid, and a caller then has nothing to check against.
class Matcher
{
public:
    explicit Matcher(const QString& expression);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    bool isValid() const;
    bool matches(QStringView text) const;

    // Whether a Reader can take the text in pieces: true for a plain AND of single
    // terms (the usual search), where reading can stop once every term was seen.
    bool readsInPieces() const;

    class Reader
    {
    public:
        explicit Reader(const Matcher& matcher);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The next piece of the text; false once the text is known to match.
        bool feed(QStringView piece);
        // After the last piece: whether the text matched.
        bool finish();

    private:
        struct State;
        bool take(QStringView token);

        const Matcher& m_matcher;
        std::unique_ptr<State> m_state;
    };

    struct Node;

private:
    std::unique_ptr<Node> m_root;
    bool m_valid = false;
    bool m_termsOnly = false; // a plain AND of single terms: decided while reading the text
    QList<QPair<QString, bool>> m_terms;
};

} // namespace FtsQuery
