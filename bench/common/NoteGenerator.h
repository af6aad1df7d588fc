#pragma once

#include <QString>
#include <QStringList>

class Database;

// Fills a database with realistic notes for the benchmarks: Delta bodies of 1-4 KB
// with headings, paragraphs with bold runs, bullet lists and checklists, spread
// over a few notebooks, some of them in the trash. The text follows a skewed word
// distribution, so some words are common and others rare.
namespace NoteGenerator {

struct Options {
    int notes = 10000;
    int notebooks = 12;
    int trashedPercent = 5;
    // One note in this many holds the rare word.
    int rareEvery = 1000;
    quint32 seed = 20240501;
};

// A word planted in about one note of Options::rareEvery.
QString rareWord();
// A word that occurs in a large share of the notes.
QString commonWord();

// Writes the notebooks and notes in one transaction through the repositories.
// Returns false when a write failed.
bool fill(Database* database, const Options& options);

} // namespace NoteGenerator
