/*
 * Checks the value types of notes and the small helpers around them: text taken from a note's
 * body, edit rights and version stamps, sync status names, ISO and list dates, and generated ids.
 * Many tests are table driven: a _data slot fills the rows and the slot of the same name runs once
 * per row. The body tests build delta JSON with json() and insertsBody(), wrap it with
 * noteWithBody(), and compare title(), preview() and isEmpty() with fixed answers or with what
 * QJsonDocument makes of the same text.
 */
#include "core/Attachment.h"
#include "core/DateUtil.h"
#include "core/Note.h"
#include "core/NoteText.h"
#include "core/SyncStatus.h"
#include "core/UuidGenerator.h"

#include "support/NoteBody.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <limits>

namespace {

Note noteWithBody(const QString& body)
{
    Note note;
    note.body = body;
    return note;
}

} // namespace

class TestValueTypes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void defaults()
    {
        const Note note;
        QCOMPARE(note.version, 1);
        QCOMPARE(note.opVersion, 0);
        QCOMPARE(note.syncStatus, SyncStatus::Pending);
        QVERIFY(!note.isDeleted());
        QVERIFY(!note.createdAt.isValid());
        const Attachment attachment;
        QCOMPARE(attachment.sizeBytes, qint64(0));
        QCOMPARE(attachment.syncStatus, SyncStatus::Pending);
    }

    void titleAndPreview_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("preview");

        // Line feeds after the title turn into spaces one for one: "second\n\nthird\n" gives two
        // spaces between the words, and the last one is trimmed away.
        QTest::newRow("lines, blank line kept as a space")
            << insertsBody({QStringLiteral("First\nsecond\n\nthird\n")}) << "First"
            << "second  third";
        // Inserts are joined before the text is split, so the line feed that ends the title may
        // sit in a later op; the spaces around "Groceries" are trimmed.
        QTest::newRow("split over ops like the writer does")
            << insertsBody({"  Groceries ", "\n", "milk", "\n", "eggs", "\n"}) << "Groceries"
            << "milk eggs";
        QTest::newRow("no line feed") << insertsBody({"Only line"}) << "Only line"
                                      << "";
        // The embed neither adds text nor ends the line, so "A" and "B" meet in the title.
        QTest::newRow("embed contributes nothing")
            << json("[{'insert':'A'},{'insert':{'divider':true}},{'insert':'B\\nC'}]") << "AB"
            << "C";
        // The object inside the nested array is not an op: only objects directly in the outer
        // array count.
        QTest::newRow("non-object elements skipped")
            << json("[1,'x',null,[{'insert':'no'}],{'insert':'Yes\\nok'}]") << "Yes"
            << "ok";
        // The doubled backslashes leave the escapes for the JSON reader to decode; the tab it
        // yields stays a tab in the preview.
        QTest::newRow("escapes decoded") << json("[{'insert':'Say \\'hi\\'\\\\\\u00e9\\nnext\\tline'}]")
                                         << QString::fromUtf8("Say \"hi\"\\\u00e9") << "next\tline";
        // An insert key nested in attributes must not be taken for the op's own.
        QTest::newRow("attributes and other keys ignored")
            << json("[{'attributes':{'bold':true,'insert':'no'},'insert':'Bold'},"
                    "{'insert':'\\n','attributes':{'header':1}}]")
            << "Bold"
            << "";
        QTest::newRow("plain text body") << "Just text\nmore"
                                         << "Just text"
                                         << "more";
        QTest::newRow("JSON object is not a delta") << json("{'insert':'x'}") << json("{'insert':'x'}") << "";
        // The trailing comma makes the array invalid, so the whole source is plain text with no
        // line feed: all title, no preview.
        QTest::newRow("broken JSON reads as its text")
            << json("[{'insert':'x'},]") << json("[{'insert':'x'},]") << "";
        QTest::newRow("empty body") << ""
                                    << ""
                                    << "";
        // An empty first line stays the title; the text below it does not move up.
        QTest::newRow("empty first line") << insertsBody({"\nbody text"}) << ""
                                          << "body text";
    }

    void titleAndPreview()
    {
        QFETCH(QString, body);
        QFETCH(QString, title);
        QFETCH(QString, preview);
        const Note note = noteWithBody(body);
        QCOMPARE(note.title(), title);
        QCOMPARE(note.preview(), preview);
    }

    // Title and preview share one read of a body; a changed body must be read again.
    void changedBodyIsReadAgain()
    {
        Note note = noteWithBody(insertsBody({"Old title\nold preview"}));
        // Copied before any title was read, so the copy has to work out its own later, untouched
        // by the change to note.
        const Note copy = note;
        QCOMPARE(note.title(), QStringLiteral("Old title"));
        // The body is changed in place, with no setter to notice it, and "New" is as long as
        // "Old", so a check of the length alone would keep the stale title. The replace is case
        // sensitive and leaves "old preview" as it is.
        note.body.replace(QStringLiteral("Old"), QStringLiteral("New"));
        QCOMPARE(note.title(), QStringLiteral("New title"));
        QCOMPARE(note.preview(), QStringLiteral("old preview"));
        QCOMPARE(copy.title(), QStringLiteral("Old title"));
        note.body = insertsBody({"\n"});
        QVERIFY(note.isEmpty());
        QCOMPARE(note.title(), QString());
    }

    void previewCut()
    {
        // 120 characters are the limit: exactly 120 come back whole, while 121 give the first 120
        // and three dots.
        const QString exact(120, u'x');
        QCOMPARE(noteWithBody(insertsBody({"T\n" + exact})).preview(), exact);
        const QString longer = exact + u'y';
        QCOMPARE(noteWithBody(insertsBody({"T\n" + longer})).preview(), exact + QStringLiteral("..."));

        // The cut counts from the first visible character and looks past trailing white space.
        const QString spaces(200, u' ');
        // The 200 spaces in front are not counted, and those behind are no reason for dots.
        QCOMPARE(noteWithBody(insertsBody({"T", "\n", spaces, "\n", exact, spaces})).preview(), exact);
        // 119 letters and one space fill the 120; the "y" further on is visible text left out, so
        // the dots follow, with the space kept before them.
        QCOMPARE(noteWithBody(insertsBody({"T\n", QString(119, u'x'), spaces, "\n", "y"})).preview(),
                 QString(119, u'x') + QStringLiteral(" ..."));
        // Only white space follows the 100 letters, so nothing visible is lost and no dots appear.
        QCOMPARE(noteWithBody(insertsBody({"T\n", QString(100, u'x'), spaces, "\n", spaces})).preview(),
                 QString(100, u'x'));
    }

    // Title and preview stop gathering text once their answer is known, but the rest
    // of the body must still be read through: a body that is no JSON array after that
    // point reads as its own text.
    void earlyReadStillChecksTheRest_data()
    {
        // The rows do not say whether a tail is valid; the test asks QJsonDocument, so the reader
        // has to agree with Qt's parser and not with a stricter reading of JSON.
        QTest::addColumn<QString>("tail");
        QTest::newRow("escapes") << json(",{'insert':'\\n\\'q\\' \\u00e9\\\\'},{'insert':'\\n'}]");
        QTest::newRow("embed") << json(",{'insert':{'divider':true}},{'insert':'\\n'}]");
        QTest::newRow("unknown escape") << json(",{'insert':'\\q'}]");
        QTest::newRow("raw control character") << QStringLiteral(",{\"insert\":\"a\x01\"}]");
        QTest::newRow("unterminated string") << json(",{'insert':'abc");
        QTest::newRow("missing value") << json(",{'insert':}]");
        QTest::newRow("garbage after the array") << json("] x");
    }

    void earlyReadStillChecksTheRest()
    {
        QFETCH(QString, tail);
        // 200 characters, well past the 120 a preview needs, so title and preview are settled
        // before the tail begins.
        const QString words = QStringLiteral("word ").repeated(40);
        const QString body = json("[{'insert':'Title\\n") + words + json("'}") + tail;
        QJsonParseError error;
        const bool isDelta = QJsonDocument::fromJson(body.toUtf8(), &error).isArray();
        const Note note = noteWithBody(body);
        if (isDelta) {
            QCOMPARE(note.title(), QStringLiteral("Title"));
            // The first 120 characters are 24 times "word ", so the expected preview ends in a
            // space and the dots.
            QCOMPARE(note.preview(), words.left(120) + QStringLiteral("..."));
        } else {
            // The raw text holds no line feed, only its escaped form.
            QCOMPARE(note.title(), body.trimmed());
            QCOMPARE(note.preview(), QString());
        }
    }

    void isEmpty_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("empty");
        QTest::newRow("empty body") << "" << true;
        QTest::newRow("new note") << json("[{'insert':'\\n'}]") << true;
        QTest::newRow("whitespace inserts") << insertsBody({"  ", "\n", "\t\n"}) << true;
        QTest::newRow("text") << insertsBody({"\n", " a "}) << false;
        // An embed is content: a note holding just an attachment must not count as empty, although
        // it has no text.
        QTest::newRow("attachment only")
            << json("[{'insert':{'ombrel-notes-attachment':'ombrel-notes://attachment/1'}},{'insert':'\\n'}]")
            << false;
        QTest::newRow("empty array") << "[]" << true;
        QTest::newRow("blank plain text") << "  \n " << true;
        QTest::newRow("plain text") << "hello" << false;
        QTest::newRow("number insert is nothing") << json("[{'insert':5}]") << true;
    }

    void isEmpty()
    {
        QFETCH(QString, body);
        QFETCH(bool, empty);
        QCOMPARE(noteWithBody(body).isEmpty(), empty);
    }

    void attachmentOnlyNoteHasEmptyTitle()
    {
        const Note note = noteWithBody(json("[{'insert':{'image':'ombrel-notes://attachment/1'}}]"));
        QVERIFY(!note.isEmpty());
        QCOMPARE(note.title(), QString());
    }

    // The fast reader must give what a full JSON parse gives, on every shape of body.
    void plainTextMatchesJsonParse_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("nested attributes")
            << json("[{'insert':'a','attributes':{'x':[1,{'y':[true,false,null]}],'z':-1.5e+3}}]");
        QTest::newRow("white space everywhere") << " [ { \"insert\" : \"a\" } , { \"insert\" : \"b\" } ] ";
        QTest::newRow("escaped key") << json("[{'ins\\u0065rt':'k'}]");
        // The two escapes are the halves of a single character beyond 16 bits; both must reach the
        // text in order.
        QTest::newRow("surrogate pair escape") << json("[{'insert':'\\ud83d\\ude00'}]");
        QTest::newRow("raw non-ASCII") << json("[{'insert':'Grüße 你好 😀'}]");
        QTest::newRow("control escapes") << json("[{'insert':'\\b\\f\\r\\n\\/'}]");
        QTest::newRow("leading zero") << json("[{'insert':'a','n':01}]");
        QTest::newRow("trailing garbage") << json("[{'insert':'a'}] x");
        QTest::newRow("unterminated string") << json("[{'insert':'a");
        QTest::newRow("bad escape") << json("[{'insert':'\\q'}]");
        QTest::newRow("raw control char") << QStringLiteral("[{\"insert\":\"a\x01\"}]");
        QTest::newRow("missing colon") << json("[{'insert' 'a'}]");
        QTest::newRow("deep nesting")
            << "[" + QString(300, u'[') + QString(300, u']') + json(",{'insert':'deep'}]");
        QTest::newRow("later insert wins") << json("[{'insert':'first','insert':'second'}]");
        QTest::newRow("number forms") << json("[0,-0,1.25,1e5,2E-3,{'insert':'n'}]");
        QTest::newRow("bare minus") << json("[-,{'insert':'n'}]");
        // A number a double cannot hold makes the whole body no JSON to QJsonDocument.
        QTest::newRow("number beyond a double") << json("[{'insert':'a','n':1e400}]");
        QTest::newRow("negative number beyond a double") << json("[-1e400,{'insert':'a'}]");
        QTest::newRow("number below the smallest double") << json("[{'insert':'a','n':1e-400}]");
        QTest::newRow("integer of 400 digits") << "[" + QString(400, u'9') + json(",{'insert':'a'}]");
        QTest::newRow("fraction of 400 zeros") << "[0." + QString(400, u'0') + json("1,{'insert':'a'}]");
        QTest::newRow("largest double") << json("[1.7976931348623157e308,{'insert':'a'}]");
        // Thirty digits overflow a 64-bit integer but are within a double's range.
        QTest::newRow("long integer") << json("[-123456789012345678901234567890,{'insert':'a'}]");
    }

    void plainTextMatchesJsonParse()
    {
        QFETCH(QString, body);
        QString expected;
        bool expectedEmbed = false;
        QJsonParseError error;
        // The complete parse is the reference; the rows themselves hold no expected values.
        const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
        const bool isDelta = error.error == QJsonParseError::NoError && doc.isArray();
        if (!isDelta) {
            expected = body;
        } else {
            // toObject() of a non-object gives an empty object, whose insert is undefined: neither
            // string nor object, so such elements add nothing here either.
            for (const QJsonValue& op : doc.array()) {
                const QJsonValue insert = op.toObject().value(QStringLiteral("insert"));
                if (insert.isString())
                    expected += insert.toString();
                expectedEmbed = expectedEmbed || insert.isObject();
            }
        }
        const NoteText::PlainText plain = NoteText::extract(body);
        QCOMPARE(plain.isDelta, isDelta);
        QCOMPARE(plain.text, expected);
        QCOMPARE(plain.hasEmbed, expectedEmbed);
    }

    void canEdit_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("editable");
        // An empty owner marks the user's own note, which stays editable whatever its permission
        // says.
        QTest::newRow("own note") << ""
                                  << "" << true;
        QTest::newRow("own note, odd permission") << ""
                                                  << "read" << true;
        // For a shared note the permission must be "edit" in exactly that case.
        QTest::newRow("shared, edit") << "someone"
                                      << "edit" << true;
        QTest::newRow("shared, Edit") << "someone"
                                      << "Edit" << false;
        QTest::newRow("shared, read") << "someone"
                                      << "read" << false;
    }

    void canEdit()
    {
        QFETCH(QString, owner);
        QFETCH(QString, permission);
        QFETCH(bool, editable);
        Note note;
        note.ownerId = owner;
        note.permission = permission;
        QCOMPARE(note.canEdit(), editable);
    }

    // An edit moves the version on, makes the note pending and dates both times; at the
    // int's end the version stays there instead of wrapping negative.
    void stampEdit_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("expected");
        QTest::newRow("first edit") << 1 << 2;
        // Adding 1 to the largest int is undefined behaviour in C++, so the limit has to be tested
        // before the step.
        QTest::newRow("at the end of an int")
            << std::numeric_limits<int>::max() << std::numeric_limits<int>::max();
    }

    void stampEdit()
    {
        QFETCH(int, version);
        QFETCH(int, expected);
        Note note;
        note.version = version;
        // A new note is already pending, so it starts as synced here; otherwise the check below
        // would pass without stampEdit doing anything.
        note.syncStatus = SyncStatus::Synced;
        const QDateTime at(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC);
        note.stampEdit(at);
        QCOMPARE(note.version, expected);
        QCOMPARE(note.syncStatus, SyncStatus::Pending);
        QCOMPARE(note.updatedAt, at);
        QCOMPARE(note.modifiedAt, at);
    }

    void syncStatusTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SyncStatus>("status");
        QTest::newRow("pending") << "pending" << SyncStatus::Pending;
        QTest::newRow("synced") << "synced" << SyncStatus::Synced;
        QTest::newRow("conflict") << "conflict" << SyncStatus::Conflict;
        // Matching is case sensitive, and text that names no status falls back to pending.
        QTest::newRow("Synced") << "Synced" << SyncStatus::Pending;
        QTest::newRow("empty") << "" << SyncStatus::Pending;
        QTest::newRow("unknown") << "deleted" << SyncStatus::Pending;
    }

    void syncStatusTexts()
    {
        QFETCH(QString, text);
        QFETCH(SyncStatus, status);
        QCOMPARE(syncStatusFromString(text), status);
    }

    void syncStatusRoundTrip()
    {
        for (SyncStatus s : {SyncStatus::Pending, SyncStatus::Synced, SyncStatus::Conflict})
            QCOMPARE(syncStatusFromString(syncStatusToString(s)), s);
        // 7 is no enumerator; a value outside the enum is written as pending too.
        QCOMPARE(syncStatusToString(static_cast<SyncStatus>(7)), QStringLiteral("pending"));
    }

    void isoRoundTrip()
    {
        // 15:07 at one hour ahead of UTC is 14:07Z, which shows that toIso converts and does not
        // just append the Z.
        const QDateTime local(QDate(2024, 3, 5), QTime(15, 7, 9, 123), Qt::OffsetFromUTC, 3600);
        QCOMPARE(DateUtil::toIso(local), QStringLiteral("2024-03-05T14:07:09.123Z"));
        const QDateTime back = DateUtil::fromIso(QStringLiteral("2024-03-05T14:07:09.123Z"));
        QCOMPARE(back, local);
        // QDateTime compares moments, not zones, so the equality above says nothing about the zone
        // of the result.
        QCOMPARE(back.timeSpec(), Qt::UTC);
        QCOMPARE(DateUtil::toIso(QDateTime()), QString());
        // QCOMPARE takes null and empty strings as equal, so null is checked by itself.
        QVERIFY(DateUtil::toIso(QDateTime()).isNull());
    }

    void fromIsoForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime utc(QDate(2023, 12, 31), QTime(23, 59, 58, 7), Qt::UTC);
        QTest::newRow("stored form") << "2023-12-31T23:59:58.007Z" << utc;
        // 01:59:58 on 1 January less two hours is 23:59:58 on 31 December, across the year's end.
        QTest::newRow("offset") << "2024-01-01T01:59:58.007+02:00" << utc;
        QTest::newRow("no milliseconds") << "2023-12-31T23:59:58Z" << utc.addMSecs(-7);
        QTest::newRow("no zone is local time")
            << "2023-12-31T23:59:58.007"
            << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 7), Qt::LocalTime);
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("garbage") << "yesterday" << QDateTime();
        // A day that does not exist gives an invalid date; it does not roll over into March.
        QTest::newRow("impossible day") << "2023-02-30T10:00:00.000Z" << QDateTime();
    }

    void fromIsoForms()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime parsed = DateUtil::fromIso(text);
        QCOMPARE(parsed.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(parsed, expected);
            QCOMPARE(parsed.timeSpec(), Qt::UTC);
        }
    }

    void formatListDate_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("59 s") << qint64(59) << "just now";
        QTest::newRow("0 s") << qint64(0) << "just now";
        QTest::newRow("60 s") << qint64(60) << "1 min ago";
        // Units are rounded down: 3599 s is 59 full minutes, 86399 s is 23 full hours.
        QTest::newRow("3599 s") << qint64(3599) << "59 min ago";
        QTest::newRow("3600 s") << qint64(3600) << "1h ago";
        QTest::newRow("86399 s") << qint64(86399) << "23h ago";
    }

    void formatListDate()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2024, 6, 15), QTime(12, 0), Qt::LocalTime);
        QCOMPARE(DateUtil::formatListDate(now.addSecs(-secondsAgo), now), expected);
    }

    void formatListDateDays()
    {
        const QDateTime now(QDate(2024, 6, 15), QTime(12, 0), Qt::LocalTime);
        // Hours win over days: 20 hours ago is yesterday's date but reads in hours.
        QCOMPARE(DateUtil::formatListDate(now.addSecs(-20 * 3600), now), QStringLiteral("20h ago"));
        // This is 06:00 on the day before: over 24 hours back, so the date decides.
        QCOMPARE(DateUtil::formatListDate(now.addSecs(-30 * 3600), now), QStringLiteral("Yesterday"));
        // Six days back still gives the weekday; seven days back, 8 June, would be the same
        // weekday as now and gets the date.
        const QDate sixBack(2024, 6, 9);
        QCOMPARE(DateUtil::formatListDate(QDateTime(sixBack, QTime(12, 0), Qt::LocalTime), now),
                 QLocale().dayName(sixBack.dayOfWeek(), QLocale::LongFormat));
        QCOMPARE(DateUtil::formatListDate(QDateTime(QDate(2024, 6, 8), QTime(12, 0), Qt::LocalTime), now),
                 QStringLiteral("Jun 8"));
        // The year is added when it is not the year of now.
        QCOMPARE(DateUtil::formatListDate(QDateTime(QDate(2023, 6, 8), QTime(12, 0), Qt::LocalTime), now),
                 QStringLiteral("Jun 8, 2023"));
        // A time five minutes ahead is not "just now" but shows its date.
        QCOMPARE(DateUtil::formatListDate(now.addSecs(300), now), QStringLiteral("Jun 15"));
        QCOMPARE(DateUtil::formatListDate(QDateTime(), now), QString());
    }

    void uuids()
    {
        // Lower case hex with dashes and without the braces that QUuid::toString() adds by
        // default.
        static const QRegularExpression form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 100; ++i) {
            const QString id = UuidGenerator::create();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 100);
    }

private:
    TestDataDir m_dir;
};

QTEST_GUILESS_MAIN(TestValueTypes)
#include "tst_valuetypes.moc"
