#pragma once

#include <QString>

#include <functional>

// Turns what a user typed into an FTS5 query when the text is no valid query by
// itself ("don't", "v1.2", an unbalanced quote).
namespace FtsQuery {

// Every white-space separated word of the query as a quoted FTS5 string, the last one
// as a prefix. Words in which `hasTokens` finds nothing to search for are left out, so
// that the prefix lands on a word that has one. "" when no word is left.
QString quotedWords(const QString& query, const std::function<bool(const QString&)>& hasTokens);

} // namespace FtsQuery
