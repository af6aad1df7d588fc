#include "hub/AppState.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/PreferencesRepository.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "shell/NoteWindow.h"
#include "io/SampleNotesLoader.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <memory>

class TestNoteWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void headerTrashAsksFirst_data();
    void headerTrashAsksFirst();
    void readOnlyNoteIsNeverDisposed();
    void geometryComesBackForTheSameNote();

private:
    QString insertNote(const QString& body, const QString& owner = QString(),
                       const QString& permission = QString());
    NoteWindow* openWindow(const QString& id);

    std::unique_ptr<TestDataDir> m_data;
    std::unique_ptr<AppState> m_hub;
};

void TestNoteWindow::initTestCase()
{
    // Every service address points at a closed local port: nothing leaves this machine.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = probe.serverPort();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), closed));
    probe.close();
    pointServicesAt(closed);
}

void TestNoteWindow::init()
{
    m_data = std::make_unique<TestDataDir>();
    m_hub = std::make_unique<AppState>();
    NoteWindow::installFactory(m_hub.get());
    m_hub->setWelcomeNotesHook(&SampleNotesLoader::insertWelcomeNotesIfFirstRun);
    QVERIFY(m_hub->initialize());
}

void TestNoteWindow::cleanup()
{
    m_hub.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_data.reset();
}

QString TestNoteWindow::insertNote(const QString& body, const QString& owner, const QString& permission)
{
    Note note;
    note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    note.body = body;
    note.ownerId = owner;
    note.permission = permission;
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    return m_hub->notes()->insert(note) ? note.id : QString();
}

NoteWindow* TestNoteWindow::openWindow(const QString& id)
{
    m_hub->openNoteInWindow(id);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<NoteWindow*>(widget);
        if (window && window->isVisible() && window->noteIdShown() == id) {
            window->noteEditor()->setSaveDelay(kShortDelayMs);
            return window;
        }
    }
    return nullptr;
}

void TestNoteWindow::headerTrashAsksFirst_data()
{
    QTest::addColumn<QString>("noteTitle");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("no keeps the note") << QStringLiteral("Groceries") << false;
    QTest::newRow("yes trashes it") << QStringLiteral("Groceries") << true;
    // The question shows another person's title as text, never as markup.
    QTest::newRow("title from another person") << hostileName() << false;
}

void TestNoteWindow::headerTrashAsksFirst()
{
    QFETCH(QString, noteTitle);
    QFETCH(bool, confirm);
    const QJsonArray ops{QJsonObject{{QStringLiteral("insert"), noteTitle + QLatin1Char('\n')}}};
    const QString id = insertNote(QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact)));
    QPointer<NoteWindow> window = openWindow(id);
    QVERIFY(window);

    QString title;
    QString text;
    bool defaultIsNo = false;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
        box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    NoteHeaderBar* header = window->findChild<NoteHeaderBar*>();
    QVERIFY(header);
    emit header->deleteRequested();

    QCOMPARE(title, QStringLiteral("Move to Trash"));
    QCOMPARE(text, QStringLiteral("Move \"%1\" to Trash?").arg(noteTitle));
    QCOMPARE(format, Qt::PlainText);
    QVERIFY(defaultIsNo);
    const std::optional<Note> note = m_hub->notes()->getById(id);
    QVERIFY(note);
    QCOMPARE(note->isDeleted(), confirm);
    QCOMPARE(m_hub->isNoteOpenInWindow(id), !confirm);
    if (confirm)
        QTRY_VERIFY(window.isNull());
}

void TestNoteWindow::readOnlyNoteIsNeverDisposed()
{
    // Someone else's empty note, shared to read only.
    const QString id = insertNote(QStringLiteral(R"([{"insert":"\n"}])"), QStringLiteral("owner-1"),
                                  QStringLiteral("view"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    QVERIFY(window->noteEditor()->isReadOnly());
    window->close();

    const std::optional<Note> note = m_hub->notes()->getById(id);
    QVERIFY(note);
    QVERIFY(!note->isDeleted());
    QVERIFY(m_hub->preferences()->get(QStringLiteral("note_window_geom/%1").arg(id)).has_value());
}

void TestNoteWindow::geometryComesBackForTheSameNote()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Kept\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    QCOMPARE(window->size(), QSize(960, 760));
    window->resize(700, 520);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    NoteWindow* again = openWindow(id);
    QVERIFY(again);
    QCOMPARE(again->size(), QSize(700, 520));

    // Another note keeps the default size.
    NoteWindow* other = openWindow(insertNote(QStringLiteral(R"([{"insert":"Other\n"}])")));
    QVERIFY(other);
    QCOMPARE(other->size(), QSize(960, 760));
}

QTEST_MAIN(TestNoteWindow)
#include "tst_app_notewindow.moc"
