// Writes the seed corpora of the fuzz targets from the test fixtures: the stored
// bodies of the round-trip cases and of the rendering cases, the editor's bodies,
// and the HTML and Markdown of the import cases.
//
//     make_fuzz_seeds <tests folder> <corpus folder>
//
// gives <corpus folder>/<target>/seed-<n>, one file per case.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return QByteArray();
    }
    return file.readAll();
}

// The named cases of a fixture file that carry `key`, as text.
QStringList casesOf(const QString& path, const QString& key)
{
    QStringList found;
    for (const QJsonValue& value : QJsonDocument::fromJson(readFile(path)).array()) {
        const QJsonValue field = value.toObject().value(key);
        if (field.isString())
            found << field.toString();
        else if (field.isArray())
            found << QString::fromUtf8(QJsonDocument(field.toArray()).toJson(QJsonDocument::Compact));
    }
    return found;
}

bool writeSeeds(const QString& folder, const QStringList& seeds)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < seeds.size(); ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("seed-%1").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(seeds.at(i).toUtf8()) < 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <tests folder> <corpus folder>\n");
        return 2;
    }
    const QDir tests(arguments.at(1));
    const QDir corpus(arguments.at(2));

    QStringList bodies;
    const QString roundTrip =
        QString::fromUtf8(readFile(tests.filePath(QStringLiteral("document/bodies/roundtrip.txt"))));
    for (const QString& line : roundTrip.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("in: ")))
            bodies << line.mid(4);
    }
    bodies << casesOf(tests.filePath(QStringLiteral("document/converters/rendering.json")),
                      QStringLiteral("body"));
    const QDir editorBodies(tests.filePath(QStringLiteral("editor/bodies")));
    for (const QString& name : editorBodies.entryList({QStringLiteral("*.json")}, QDir::Files))
        bodies << QString::fromUtf8(readFile(editorBodies.filePath(name))).trimmed();

    const QString import = tests.filePath(QStringLiteral("document/converters/import.json"));
    const QStringList html = casesOf(import, QStringLiteral("html"));
    const QStringList markdown = casesOf(import, QStringLiteral("markdown"));
    if (bodies.isEmpty() || html.isEmpty() || markdown.isEmpty()) {
        std::fprintf(stderr, "no fixtures found under %s\n", qPrintable(tests.path()));
        return 1;
    }

    bool written = true;
    for (const char* target :
         {"fuzz_deltaparser", "fuzz_deltaroundtrip", "fuzz_deltaconverter", "fuzz_taskextractor"})
        written = writeSeeds(corpus.filePath(QLatin1String(target)), bodies) && written;
    written = writeSeeds(corpus.filePath(QStringLiteral("fuzz_htmltodelta")), html) && written;
    written = writeSeeds(corpus.filePath(QStringLiteral("fuzz_markdowntodelta")), markdown) && written;
    if (!written) {
        std::fprintf(stderr, "cannot write the seeds under %s\n", qPrintable(corpus.path()));
        return 1;
    }
    std::printf("%lld bodies, %lld HTML and %lld Markdown seeds under %s\n",
                static_cast<long long>(bodies.size()), static_cast<long long>(html.size()),
                static_cast<long long>(markdown.size()), qPrintable(corpus.path()));
    return 0;
}
