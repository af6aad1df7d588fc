#pragma once

#include <QString>

class AppState;

// Ready-made notes: the welcome notes of a new installation and a set of sample notes
// for trying out the lists and the search.
namespace SampleNotesLoader {

// On the first run of an installation (the preference "has_seen_welcome" not set),
// inserts the three welcome notes, then records that they were shown, so that notes
// the user deleted do not come back.
void insertWelcomeNotesIfFirstRun(AppState* state);

// Inserts the seven sample notes, dated over the last four weeks; every call adds a
// new set. Returns how many were stored.
int loadSampleNotes(AppState* state);

// The small Markdown subset the sample notes are written in ("#" headings, "- " and
// "* " bullets, "- [ ] " / "- [x] " checklists, "> " quotes, "1. " numbered lines,
// "**bold**" and "*italic*"), as a stored note body.
QString markdownToDeltaJson(const QString& markdown);

} // namespace SampleNotesLoader
