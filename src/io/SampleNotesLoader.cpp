#include "io/SampleNotesLoader.h"

#include "core/AppState.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/PreferencesRepository.h"
#include "core/UuidGenerator.h"

#include <QDateTime>

namespace {

// Checklist lines end in a newline op of their own, so that a to-do can be ticked off
// in place; plain lines share text ops.
const char* const kTodoSampleDelta = R"JSON([)JSON"
    R"JSON({"insert":"Trip Packing List"},{"insert":"\n","attributes":{"header":1}},)JSON"
    R"JSON({"insert":"\n"},)JSON"
    R"JSON({"insert":"Essentials","attributes":{"bold":true}},{"insert":"\n"},)JSON"
    R"JSON({"insert":"Passport and ID"},{"insert":"\n","attributes":{"list":"checked"}},)JSON"
    R"JSON({"insert":"Phone charger"},{"insert":"\n","attributes":{"list":"checked"}},)JSON"
    R"JSON({"insert":"Wallet and cards"},{"insert":"\n","attributes":{"list":"checked"}},)JSON"
    R"JSON({"insert":"Travel insurance docs"},{"insert":"\n","attributes":{"list":"unchecked"}},)JSON"
    R"JSON({"insert":"\n"},)JSON"
    R"JSON({"insert":"Clothing","attributes":{"bold":true}},{"insert":"\n"},)JSON"
    R"JSON({"insert":"T-shirts (4)"},{"insert":"\n","attributes":{"list":"checked"}},)JSON"
    R"JSON({"insert":"Pants (2)"},{"insert":"\n","attributes":{"list":"unchecked"}},)JSON"
    R"JSON({"insert":"Jacket"},{"insert":"\n","attributes":{"list":"unchecked"}},)JSON"
    R"JSON({"insert":"Comfortable walking shoes"},{"insert":"\n","attributes":{"list":"unchecked"}},)JSON"
    R"JSON({"insert":"\n"},)JSON"
    R"JSON({"insert":"Toiletries","attributes":{"bold":true}},{"insert":"\n"},)JSON"
    R"JSON({"insert":"Toothbrush"},{"insert":"\n","attributes":{"list":"unchecked"}},)JSON"
    R"JSON({"insert":"Sunscreen"},{"insert":"\n","attributes":{"list":"unchecked"}},)JSON"
    R"JSON({"insert":"Medications"},{"insert":"\n","attributes":{"list":"unchecked"}},)JSON"
    R"JSON({"insert":"\n\nAll tasks appear in the To-Dos view in the menu!\n"})JSON"
    R"JSON(])JSON";

const char* const kGettingStartedDelta = R"JSON([)JSON"
    R"JSON({"insert":"Getting Started"},{"insert":"\n","attributes":{"header":1}},)JSON"
    R"JSON({"insert":"\n"},)JSON"
    R"JSON({"insert":"Just Type","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nTap the + button and start writing. Everything saves automatically.\n\n"},)JSON"
    R"JSON({"insert":"Instant Search","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nSearch is your superpower: results appear as you type. Try searching for \"started\".\n\n"},)JSON"
    R"JSON({"insert":"Rich Text","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nMake text "},{"insert":"bold","attributes":{"bold":true}},{"insert":" or "},)JSON"
    R"JSON({"insert":"italic","attributes":{"italic":true}},)JSON"
    R"JSON({"insert":". Add headings, lists, and more using the toolbar.\n\n"},)JSON"
    R"JSON({"insert":"Notebooks","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nOrganize when you want to. Tap the menu icon to see notebooks, or just keep everything in one place.\n\n"},)JSON"
    R"JSON({"insert":"Attachments","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nPaste or add images directly into notes.\n\n"},)JSON"
    R"JSON({"insert":"Offline First","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nWorks without internet. Always.\n\n"},)JSON"
    R"JSON({"insert":"Sync Across Devices","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nCreate an account to sync your notes everywhere.\n\n"},)JSON"
    R"JSON({"insert":"Export","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nShare notes as Markdown, HTML, or PDF from the note menu.\n\n"},)JSON"
    R"JSON({"insert":{"divider":true}},)JSON"
    R"JSON({"insert":"\nDelete this note when you're ready. Happy writing!\n"})JSON"
    R"JSON(])JSON";

const char* const kWelcomeDelta = R"JSON([)JSON"
    R"JSON({"insert":"Welcome to Ombrel Notes"},{"insert":"\n","attributes":{"header":1}},)JSON"
    R"JSON({"insert":"\nCapture at the speed of thought. Find anything instantly.\n\n)JSON"
    R"JSON(This app is built for one thing: getting ideas out of your head and finding them later. No friction. No fuss.\n\n"},)JSON"
    R"JSON({"insert":"Try it now","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":" \u2192 type \"welcome\" in the search field above to find this note again.\n\n)JSON"
    R"JSON(When you're ready, delete this note and make it yours.\n"})JSON"
    R"JSON(])JSON";

Note makeBaseNote()
{
    Note note;
    note.id = UuidGenerator::create();
    note.isSample = true;
    return note;
}

} // namespace

namespace SampleNotesLoader {

void insertWelcomeNotesIfFirstRun(AppState* state)
{
    if (!state || !state->preferences() || !state->notes())
        return;
    static const QString kKey = QStringLiteral("has_seen_welcome");
    if (state->preferences()->getBool(kKey, false))
        return;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct
    {
        const char* body;
        int offsetMs;
    } welcome[] = {{kTodoSampleDelta, 0}, {kGettingStartedDelta, 100}, {kWelcomeDelta, 200}};
    for (const auto& entry : welcome) {
        Note note = makeBaseNote();
        note.body = QString::fromUtf8(entry.body);
        note.createdAt = now.addMSecs(entry.offsetMs);
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        note.syncStatus = SyncStatus::Synced;
        state->notes()->insert(note);
    }
    state->preferences()->setBool(kKey, true);
}

} // namespace SampleNotesLoader
