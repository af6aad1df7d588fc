#pragma once

class AppState;

// Ready-made notes: the welcome notes of a new installation.
namespace SampleNotesLoader {

// On the first run of an installation (the preference "has_seen_welcome" not set),
// inserts the three welcome notes, then records that they were shown, so that notes
// the user deleted do not come back.
void insertWelcomeNotesIfFirstRun(AppState* state);

} // namespace SampleNotesLoader
