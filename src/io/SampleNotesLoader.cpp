/*
 * Fills the store with two sets of ready-made notes. The demonstration set is written in a small
 * Markdown subset, converted line by line into Delta JSON and back-dated over several weeks; it is
 * inserted again on each call. The welcome set is held as finished Delta JSON and goes in once,
 * guarded by a preference that is set after the inserts. Both sets start from the same base note,
 * which supplies a new id and the sample mark, while the callers add body, times and sync status.
 */
#include "io/SampleNotesLoader.h"

#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Preferences.h"
#include "core/PreferencesRepository.h"
#include "core/UuidGenerator.h"
#include "hub/AppState.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Checklist lines end in a newline op of their own, so that a to-do can be ticked off
// in place; plain lines share text ops.
const char* const kTodoSampleDelta =
    R"JSON([)JSON"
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

// The literals are joined into one JSON array, so the commas between ops must stand inside the
// strings. In a raw string "\n" remains a backslash and an n, which is the escape JSON needs; a
// real line break inside a JSON text would make it invalid. The body is stored without being
// parsed here, so a slip in the syntax shows up only when the note is read.
const char* const kGettingStartedDelta =
    R"JSON([)JSON"
    R"JSON({"insert":"Getting Started"},{"insert":"\n","attributes":{"header":1}},)JSON"
    R"JSON({"insert":"\n"},)JSON"
    R"JSON({"insert":"Just Type","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nPress Ctrl+N, or choose New Note in the File menu, and start writing. Everything saves automatically.\n\n"},)JSON"
    R"JSON({"insert":"Instant Search","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nSearch is your superpower: results appear as you type. Try searching for \"started\".\n\n"},)JSON"
    R"JSON({"insert":"Rich Text","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nMake text "},{"insert":"bold","attributes":{"bold":true}},{"insert":" or "},)JSON"
    R"JSON({"insert":"italic","attributes":{"italic":true}},)JSON"
    R"JSON({"insert":". Add headings, lists, and more using the toolbar.\n\n"},)JSON"
    R"JSON({"insert":"Notebooks","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":"\nOrganize when you want to. Your notebooks are in the sidebar, or just keep everything in one place.\n\n"},)JSON"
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

// The second and third ops with long texts run over several literals, and their quotes close only
// in a later one. The arrow needs an ordinary literal between the raw ones, because a raw string
// would keep its \x escapes as plain characters.
const char* const kWelcomeDelta =
    R"JSON([)JSON"
    R"JSON({"insert":"Welcome to Ombrel Notes"},{"insert":"\n","attributes":{"header":1}},)JSON"
    R"JSON({"insert":"\nCapture at the speed of thought. Find anything instantly.\n\n)JSON"
    R"JSON(This app is built for one thing: getting ideas out of your head and finding them later. No friction. No fuss.\n\n"},)JSON"
    R"JSON({"insert":"Try it now","attributes":{"bold":true}},)JSON"
    R"JSON({"insert":" )JSON"
    "\xE2\x86\x92" // the arrow, stored as UTF-8 like every other character
    R"JSON( type \"welcome\" in the search field above to find this note again.\n\n)JSON"
    R"JSON(When you're ready, delete this note and make it yours.\n"})JSON"
    R"JSON(])JSON";

// One demonstration note. The text is UTF-8 in a string literal, so the pointer stays valid for
// the whole run and nobody frees it; daysAgo counts back from the moment of loading.
struct SampleNote {
    int daysAgo;
    const char* markdown;
};

// Each begins with its title as a level-2 heading. The keywords of the first one find
// the others.
const SampleNote kSampleNotes[] = {
    {0, "## Things to Remember\n"
        "- Pick up the dry cleaning before Thursday\n"
        "- Renew the car registration\n"
        "- Call the dentist to reschedule the check-up\n"
        "- Buy a birthday card for Mia\n"
        "Try searching for any of these keywords:\n"
        "atlas journal headphones tablet chicken\n"},
    {1, "## Weekly Team Sync - Project Atlas\n"
        "**Date:** Monday, 10:00\n"
        "**Attendees:** Priya, Marcus, Lena, Tom\n"
        "### Agenda\n"
        "- Sprint review\n"
        "- Launch timeline\n"
        "- Open questions from design\n"
        "### Notes\n"
        "- The new onboarding flow tested well with five users\n"
        "- Search results now appear in under 50 ms\n"
        "- Design wants one more pass on the empty states\n"
        "### Decisions\n"
        "- The beta ships to the pilot group next Friday\n"
        "- Dark mode stays in scope for the first release\n"
        "### Action Items\n"
        "- [ ] Marcus: finish the release checklist\n"
        "- [ ] Lena: update the empty-state illustrations\n"
        "- [ ] Tom: book the pilot kickoff call\n"},
    {2, "## Weekly Journal - Friday Check-In\n"
        "This week felt long but productive. The biggest win was **finally shipping the reading list** "
        "after three weeks of back and forth.\n"
        "\n"
        "What went well:\n"
        "- Morning walks on four days out of five\n"
        "- Two chapters of the novel I started in spring\n"
        "- Cooking at home every night but one\n"
        "\n"
        "What to change next week:\n"
        "- No e-mail before breakfast\n"
        "- Two blocks of focus time, on Tuesday and Thursday\n"
        "\n"
        "A good week overall. Rest this weekend and start fresh on Monday.\n"},
    {8, "## Clipped Article - New Noise-Canceling Headphones Reviewed\n"
        "**Source:** Everyday Tech Review\n"
        "**Date:** Spring issue\n"
        "\n"
        "The latest over-ear model improves on its predecessor in almost every way, with "
        "**noticeably better noise canceling** on trains and in open-plan offices.\n"
        "\n"
        "Key takeaways:\n"
        "- The battery lasts around 30 hours with noise canceling on\n"
        "- A lighter frame and softer ear cushions for long sessions\n"
        "- Calls sound clear, even outdoors\n"
        "- The carrying case is bulkier than before\n"
        "\n"
        "Verdict: the best pick for commuters, if you can live with the larger case.\n"},
    {14, "## Gadget Notes - Portable E-Ink Tablet\n"
         "**Pros**\n"
         "- A paper-like screen that is easy on the eyes\n"
         "- The battery lasts for weeks\n"
         "- Handwriting with the stylus feels natural\n"
         "**Cons**\n"
         "- Pages refresh slowly when browsing the web\n"
         "- No colour\n"
         "**Thoughts**\n"
         "- Great for reading and margin notes, less so for anything else\n"
         "- Worth it at a lower price\n"},
    {21, "## Dinner Recipe - Sheet Pan Lemon Chicken\n"
         "**Serves:** 4\n"
         "**Time:** 45 minutes\n"
         "### Ingredients\n"
         "- 8 chicken thighs\n"
         "- 2 lemons, sliced\n"
         "- 500 g baby potatoes, halved\n"
         "- 1 red onion, cut into wedges\n"
         "- 3 tbsp olive oil\n"
         "- Salt, pepper and dried oregano\n"
         "### Instructions\n"
         "1. Heat the oven to 220 degrees.\n"
         "2. Toss the potatoes and the onion with half of the oil, salt and pepper.\n"
         "3. Spread them on a sheet pan and nestle the chicken in between.\n"
         "4. Drizzle with the rest of the oil, season and top with the lemon slices.\n"
         "5. Roast for 35 to 40 minutes, until the chicken is golden.\n"
         "6. Let it rest for five minutes, then serve with the pan juices.\n"
         "### Notes\n"
         "- Chicken breasts work too: roast them ten minutes less\n"
         "- Leftovers keep for three days in the fridge\n"},
    {28, "## Book Draft - Chapter 4: The Cost of Convenience\n"
         "Every shortcut has a price, even when we never see the bill. We trade *attention* for speed and "
         "**ownership** for ease, one small tap at a time.\n"
         "\n"
         "Consider what a single day of convenience asks of us:\n"
         "- Meals that arrive at the door, and the skills we no longer practise\n"
         "- Maps that know the way, and the streets we never learn\n"
         "- Feeds that never end, and the quiet we slowly forget\n"
         "\n"
         "None of this is a reason to refuse the tools. It is a reason to *choose* them, deliberately, and "
         "to notice what we give up in return.\n"
         "\n"
         "> The things we make easy are the things we stop thinking about.\n"},
};

// Each call draws a new id, so inserting the same text twice makes two separate notes. Body, times
// and sync status are left for the caller to set.
Note makeBaseNote()
{
    Note note;
    note.id = UuidGenerator::create();
    note.isSample = true;
    return note;
}

// The inline runs of one line: "**" toggles bold, a single "*" italic; both start off
// on every line, and an unclosed marker keeps its style to the end of the line.
QJsonArray parseInline(const QString& line)
{
    QJsonArray ops;
    bool bold = false;
    bool italic = false;
    QString run;
    // Ends the current run as one op. It captures by reference and so uses the styles in force
    // when it is called, which is why it has to run before a marker changes them. "**Date:**
    // Monday" gives a bold "Date:" and then a plain " Monday".
    auto flushRun = [&] {
        // Markers at the start of a line or next to each other leave nothing between them, and no
        // op with an empty text should result.
        if (run.isEmpty())
            return;
        QJsonObject op{{QStringLiteral("insert"), run}};
        QJsonObject attributes;
        if (bold)
            attributes.insert(QStringLiteral("bold"), true);
        if (italic)
            attributes.insert(QStringLiteral("italic"), true);
        if (!attributes.isEmpty())
            op.insert(QStringLiteral("attributes"), attributes);
        ops.append(op);
        run.clear();
    };
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('*')) {
            // The text gathered so far belongs to the old style, so it is closed before either
            // flag flips.
            flushRun();
            // A pair is looked for before a single asterisk, so "***" toggles bold and then
            // italic. There is no escape: an asterisk in the text is taken as a marker and does
            // not reach the output.
            if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('*')) {
                bold = !bold;
                // Steps over the second asterisk of the pair, which would otherwise toggle italic
                // as well.
                ++i;
            } else {
                italic = !italic;
            }
            continue;
        }
        run.append(line.at(i));
    }
    // The text after the last marker has no marker behind it to close it, so it is flushed here.
    flushRun();
    return ops;
}

} // namespace

namespace SampleNotesLoader {

// Each line becomes its inline text ops followed by a newline op, and that newline carries the
// line's block format, as Delta expects. "## Agenda" gives the text "Agenda" and then a newline
// with header 2. Formats do not carry over from one line to the next, and a line with no known
// marker becomes a plain paragraph.
QString markdownToDeltaJson(const QString& markdown)
{
    // Tried only on lines that no prefix matched. Group 2 is the item's text; the number itself is
    // dropped, so "3. Spread them" becomes an ordered item reading "Spread them". Leading spaces
    // are allowed here, while the prefixes below must start in the first column.
    static const QRegularExpression orderedRe(QStringLiteral("^\\s*(\\d+)\\.\\s+(.*)$"));
    // The value is a QJsonValue because its type differs by format: a number for a heading level,
    // a text for a list kind, true for a quote.
    struct Prefix {
        const char* text;
        const char* key;
        QJsonValue value;
    };
    // The first match wins, so the check box markers must come before "- ": otherwise "- [ ] Tom"
    // would turn into a bullet reading "[ ] Tom". The headings could stand in any order, since the
    // space in each marker keeps "# " from matching "## ". In the same way "* " does not catch a
    // line that opens with "**".
    static const Prefix prefixes[] = {
        {"### ", "header", 3},
        {"## ", "header", 2},
        {"# ", "header", 1},
        {"- [ ] ", "list", QStringLiteral("unchecked")},
        {"- [x] ", "list", QStringLiteral("checked")},
        {"- [X] ", "list", QStringLiteral("checked")},
        {"- ", "list", QStringLiteral("bullet")},
        {"* ", "list", QStringLiteral("bullet")},
        {"> ", "blockquote", true},
    };

    // A text that ends in a newline splits into one extra empty piece, which would add a blank
    // line to the note. Just that one is removed, so blank lines within the text remain. An empty
    // text loses its only piece and converts to "[]".
    QStringList lines = markdown.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    QJsonArray ops;
    for (const QString& line : qAsConst(lines)) {
        QJsonObject attributes;
        // Keeps the whole line when neither a prefix nor a number is found.
        QString text = line;
        bool matched = false;
        for (const Prefix& prefix : prefixes) {
            const QLatin1String marker(prefix.text);
            if (line.startsWith(marker)) {
                attributes.insert(QLatin1String(prefix.key), prefix.value);
                text = line.mid(marker.size());
                matched = true;
                break;
            }
        }
        if (!matched) {
            const QRegularExpressionMatch ordered = orderedRe.match(line);
            if (ordered.hasMatch()) {
                attributes.insert(QStringLiteral("list"), QStringLiteral("ordered"));
                text = ordered.captured(2);
            }
        }
        // A blank line yields no text ops here and is made up of its newline op alone.
        for (const QJsonValue& op : parseInline(text))
            ops.append(op);
        // Written for the last line too, even if the source had no newline there, so a body with
        // any lines ends in a newline op.
        QJsonObject end{{QStringLiteral("insert"), QStringLiteral("\n")}};
        if (!attributes.isEmpty())
            end.insert(QStringLiteral("attributes"), attributes);
        ops.append(end);
    }
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// Returns how many notes were really stored. Nothing here checks for an earlier load, so a second
// call adds the whole set again under new ids.
int loadSampleNotes(AppState* state)
{
    if (!state || !state->notes())
        return 0;
    // Taken once, so that all the notes are dated back from the same instant.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int inserted = 0;
    for (const SampleNote& entry : kSampleNotes) {
        Note note = makeBaseNote();
        note.body = markdownToDeltaJson(QString::fromUtf8(entry.markdown));
        // From 0 to 11 hours, taken off in addition to the days: a note 2 days old with 5 hours
        // drawn is dated 53 hours back. The shift stays below a day, so it can neither change the
        // order of the notes, whose daysAgo values all differ, nor put one in the future.
        const int hours = QRandomGenerator::global()->bounded(12);
        note.createdAt = now.addDays(-entry.daysAgo).addSecs(-3600 * hours);
        // All three times are equal, so the note does not look edited after it was created.
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        note.syncStatus = SyncStatus::Pending;
        // A note that fails to insert is left out of the count, and the loop goes on with the
        // rest.
        if (state->notes()->insert(note))
            ++inserted;
    }
    return inserted;
}

// Does nothing without the preferences or the note store, and leaves the flag unset then, so a
// later call can still insert the notes.
void insertWelcomeNotesIfFirstRun(AppState* state)
{
    if (!state || !state->preferences() || !state->notes())
        return;
    const QString key = QLatin1String(Prefs::HasSeenWelcome);
    // A key that was never written reads as false, which is what marks a first run.
    if (state->preferences()->getBool(key, false))
        return;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The offsets keep the three creation times 100 ms apart instead of equal. The last entry is
    // the newest, so a list sorted by newest first shows kWelcomeDelta on top, then
    // kGettingStartedDelta, then kTodoSampleDelta.
    const struct {
        const char* body;
        int offsetMs;
    } welcome[] = {{kTodoSampleDelta, 0}, {kGettingStartedDelta, 100}, {kWelcomeDelta, 200}};
    for (const auto& entry : welcome) {
        Note note = makeBaseNote();
        // These bodies are Delta JSON already and must not go through markdownToDeltaJson, which
        // would treat the JSON as lines of text.
        note.body = QString::fromUtf8(entry.body);
        note.createdAt = now.addMSecs(entry.offsetMs);
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        // Stored as Synced, unlike the demonstration notes, which loadSampleNotes stores as
        // Pending.
        note.syncStatus = SyncStatus::Synced;
        state->notes()->insert(note);
    }
    // Set after the loop: if the program stops before this point, the next run still counts as the
    // first. Once it is set, deleting the welcome notes does not bring them back.
    state->preferences()->setBool(key, true);
}

} // namespace SampleNotesLoader
