/*
 * Checks how launches of the program that share a name find each other over a local socket. The
 * first SingleInstance to call tryStart gets true and listens; a later one with the same name gets
 * false, and its message comes out of the first one's messageReceived signal. Both ends live in
 * this one process, so the tests wait with QTRY_COMPARE or qWait, which keep the event loop
 * turning. The other half of the tests looks at the file system: where the socket goes, who may
 * use it, and what happens when a stale socket, a link or a file is in the way. Those depend on
 * TMPDIR and XDG_RUNTIME_DIR, which init() sets afresh before each test.
 */
#include "app/SingleInstance.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Takes the first argument of each recorded emission, in the order the signals came.
QStringList messages(const QSignalSpy& spy)
{
    QStringList list;
    for (const auto& args : spy)
        list.append(args.at(0).toString());
    return list;
}

// Uses lstat, so a link is judged itself and not the folder it leads to. A path that cannot be
// read gives -1, which no masked mode can equal.
int modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

// QtTest runs all test functions and data rows on one object, so the folders and the counter below
// outlive a single test; what one test changes in them, the next one meets.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void launchMessagesHandOver_data();
    void launchMessagesHandOver();
    void twoLaunchesGiveTwoMessages();
    void messageInSeveralPiecesArrivesWhole();
    void oversizedMessageIsDropped();
    void staleSocketIsReplaced();
    void socketIsPrivateToTheUser();
    void sharedRuntimeDirIsNotUsed();
    void fallbackFolderMustBeOurs_data();
    void fallbackFolderMustBeOurs();

private:
    // The process id keeps parallel runs apart, and the counter keeps tests within a run apart, so
    // no test talks to a listener of another.
    QString uniqueName() { return QStringLiteral("ombrel-test-%1-%2").arg(::getpid()).arg(++m_counter); }

    TestDataDir m_data;
    QTemporaryDir m_runtime;
    QTemporaryDir m_tmp;
    int m_counter = 0;
};

void TestSingleInstance::init()
{
    // The fallback folder goes below TMPDIR: keep it inside this test's own folder.
    QVERIFY(m_tmp.isValid());
    // QDir::tempPath() reads TMPDIR, so this must be set before a test asks for a socket path.
    qputenv("TMPDIR", m_tmp.path().toUtf8());
    QVERIFY(m_runtime.isValid());
    // Owner-only access has to be put back each time, because sharedRuntimeDirIsNotUsed() opens
    // this same folder to others.
    QVERIFY(QFile::setPermissions(m_runtime.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Set again for every test, since two of them unset it.
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
}

void TestSingleInstance::launchMessagesHandOver_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("new note") << "new-note";
    QTest::newRow("note id") << "note:3f2b8c1e-0000-4000-8000-123456789abc";
    QTest::newRow("focus") << "focus";
    // Sending nothing still counts as a launch: the first instance must report one empty message.
    QTest::newRow("nothing sent") << "";
    QTest::newRow("utf-8") << QString::fromUtf8("note:ünï");
}

void TestSingleInstance::launchMessagesHandOver()
{
    QFETCH(QString, message);
    const QString name = uniqueName();
    SingleInstance first(name);
    QVERIFY(first.tryStart(QStringLiteral("focus")));
    QVERIFY(first.isListening());
    // The spy is attached after the first start, and the count below must reach exactly 1, for the
    // second launch alone.
    QSignalSpy spy(&first, &SingleInstance::messageReceived);

    SingleInstance second(name);
    QVERIFY(!second.tryStart(message));
    QVERIFY(!second.isListening());

    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(messages(spy), QStringList{message});
    // QTRY_COMPARE stops at the first match, so a message delivered twice would slip through
    // without this further wait.
    QTest::qWait(100);
    QCOMPARE(spy.count(), 1);
}

void TestSingleInstance::twoLaunchesGiveTwoMessages()
{
    const QString name = uniqueName();
    SingleInstance first(name);
    QVERIFY(first.tryStart(QString()));
    QSignalSpy spy(&first, &SingleInstance::messageReceived);

    SingleInstance a(name);
    SingleInstance b(name);
    QVERIFY(!a.tryStart(QStringLiteral("new-note")));
    QVERIFY(!b.tryStart(QStringLiteral("note:abc")));
    QTRY_COMPARE(spy.count(), 2);
    QStringList got = messages(spy);
    // The order in which two connections are served is not part of the promise, so the list is
    // sorted before comparing.
    got.sort();
    QCOMPARE(got, (QStringList{"new-note", "note:abc"}));
}

void TestSingleInstance::messageInSeveralPiecesArrivesWhole()
{
    const QString name = uniqueName();
    SingleInstance first(name);
    QVERIFY(first.tryStart(QString()));
    QSignalSpy spy(&first, &SingleInstance::messageReceived);

    // A bare socket stands in for the second launch, because tryStart() gives no control over how
    // the bytes are split.
    QLocalSocket sender;
    sender.connectToServer(SingleInstance::socketPath(name));
    QVERIFY(sender.waitForConnected(1000));
    sender.write("note:");
    sender.flush();
    // Turning the event loop here lets the server read "note:" on its own before the rest is
    // written.
    QTest::qWait(150);
    sender.write("abc-123");
    sender.flush();
    QTest::qWait(150);
    // Both pieces have been sent, yet nothing may be reported: only the sender's disconnect marks
    // the end of a message, as there is no length or end mark in the bytes.
    QCOMPARE(spy.count(), 0);
    sender.disconnectFromServer();
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(messages(spy), QStringList{"note:abc-123"});
}

void TestSingleInstance::oversizedMessageIsDropped()
{
    const QString name = uniqueName();
    SingleInstance first(name);
    QVERIFY(first.tryStart(QString()));
    QSignalSpy spy(&first, &SingleInstance::messageReceived);

    // QtTest fails the test if an announced message never appears, so this also checks that the
    // drop is logged.
    QTest::ignoreMessage(QtWarningMsg, "SingleInstance: dropped an oversized hand-over");
    SingleInstance flood(name);
    // Each 'x' is one byte in UTF-8, so this is exactly one byte over the limit. The sender still
    // gets false, as another instance holds the name, whether or not its message is kept.
    QVERIFY(!flood.tryStart(QString(SingleInstance::kMaxMessageBytes + 1, QLatin1Char('x'))));
    // That nothing arrives cannot be polled for, so the test waits a fixed time.
    QTest::qWait(300);
    QCOMPARE(spy.count(), 0);

    // The server still takes the next launch.
    SingleInstance next(name);
    QVERIFY(!next.tryStart(QStringLiteral("focus")));
    // Compares the whole list, so a late remainder of the flood would fail here too.
    QTRY_COMPARE(messages(spy), QStringList{"focus"});
}

void TestSingleInstance::staleSocketIsReplaced()
{
    // A socket file without a listener, as a killed instance leaves it behind.
    const QString name = uniqueName();
    const QString path = SingleInstance::socketPath(name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // Zeroed first, because the memcpy below leaves out the terminator; the strict size check
    // guarantees that at least one zero byte remains after the path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(size_t(encoded.size()) < sizeof(address.sun_path));
    memcpy(address.sun_path, encoded.constData(), encoded.size());
    // Binding creates the socket file, and closing the descriptor does not remove it. With no
    // listener behind it a connection is refused, which is how a stale file differs from a running
    // instance.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));

    SingleInstance first(name);
    QVERIFY(first.tryStart(QStringLiteral("focus")));
    QVERIFY(first.isListening());
    QSignalSpy spy(&first, &SingleInstance::messageReceived);
    // A second launch proves that the replaced socket can really be reached, not just that the
    // first instance believes it listens.
    SingleInstance second(name);
    QVERIFY(!second.tryStart(QStringLiteral("new-note")));
    QTRY_COMPARE(messages(spy), QStringList{"new-note"});
}

void TestSingleInstance::socketIsPrivateToTheUser()
{
    const QString name = uniqueName();
    const QString path = SingleInstance::socketPath(name);
    // With a private runtime folder the socket lies directly in it, without a subfolder.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_runtime.path()).absoluteFilePath());
    SingleInstance first(name);
    QVERIFY(first.tryStart(QString()));
    const QFileInfo socket(path);
    QVERIFY(socket.exists());
    QCOMPARE(socket.ownerId(), ::getuid());
    // Only read and write bits are compared; execute bits mean nothing for a socket.
    const auto others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(socket.permissions() & others, QFileDevice::Permissions());
}

void TestSingleInstance::sharedRuntimeDirIsNotUsed()
{
    // A runtime folder that others can enter is no place for the socket: the name then
    // carries the user id in the temporary folder.
    QVERIFY(QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                        QFileDevice::ExeOther));
    // A fixed name allows the full expected path to be spelled out; no instance is started under
    // it.
    const QString path = SingleInstance::socketPath(QStringLiteral("ombrel-notes-instance"));
    QVERIFY(!path.startsWith(m_runtime.path()));
    QCOMPARE(path,
             m_tmp.path() + QStringLiteral("/ombrel-notes-channel-%1/ombrel-notes-instance").arg(::getuid()));

    // No runtime folder at all must lead to the same fallback path as one that is open to others.
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(SingleInstance::socketPath(QStringLiteral("ombrel-notes-instance")), path);

    const QString name = uniqueName();
    SingleInstance first(name);
    QVERIFY(first.tryStart(QString()));
    QSignalSpy spy(&first, &SingleInstance::messageReceived);
    SingleInstance second(name);
    QVERIFY(!second.tryStart(QStringLiteral("focus")));
    QTRY_COMPARE(messages(spy), QStringList{"focus"});
    // The folder in the shared temporary folder is the user's alone.
    QCOMPARE(modeOf(SingleInstance::socketFolder()), 0700);
    QCOMPARE(QFileInfo(SingleInstance::socketFolder()).ownerId(), ::getuid());
}

void TestSingleInstance::fallbackFolderMustBeOurs_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("a link to an open folder") << "link";
    QTest::newRow("a file") << "file";
}

void TestSingleInstance::fallbackFolderMustBeOurs()
{
    // Someone else may have put something where the folder belongs before the first
    // start; a test can only plant what a user can own, a link or a file.
    QFETCH(QString, planted);
    // Without a runtime folder, socketFolder() names the fallback, so this has to come before the
    // call.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = SingleInstance::socketFolder();
    // An earlier test or data row may have left the real folder here, and then neither the link
    // nor the file could be planted.
    QDir(folder).removeRecursively();
    QTemporaryDir open;
    QVERIFY(open.isValid());
    // Qt's permission flags use one hex digit each for owner, user, group and others, so 0x7777 is
    // mode 0777.
    QVERIFY(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
    if (planted == QLatin1String("link")) {
        QVERIFY(QFile::link(open.path(), folder));
    } else {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    const QString name = uniqueName();
    SingleInstance first(name);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("socket folder is not private")));
    // The start succeeds without a channel: a bad folder costs the hand-over between launches, not
    // the program itself.
    QVERIFY(first.tryStart(QString()));
    QVERIFY(!first.isListening());
    // Nothing may have been created through the link.
    QVERIFY(QDir(open.path()).isEmpty());
    // QFile::remove deletes a link or a file but not a folder, so success also shows that the
    // planted thing was left as it was.
    QVERIFY(QFile::remove(folder));

    // A folder of ours left open to others is closed and used.
    QVERIFY(QDir().mkdir(folder));
    // Set separately, because the umask narrows the mode that mkdir gives.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    SingleInstance again(name);
    QVERIFY(again.tryStart(QString()));
    QVERIFY(again.isListening());
    QCOMPARE(modeOf(folder), 0700);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
