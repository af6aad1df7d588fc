// Writes the seed corpora of the fuzz targets from the test fixtures: the stored
// bodies of the round-trip and rendering case folders, the editor's bodies, and the
// HTML and Markdown of the import case folders.
//
//     make_fuzz_seeds <tests folder> <corpus folder>
//
// gives <corpus folder>/<target>/seed-<n>, one file per case.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

// The `input` of every case folder of a suite under document/cases, by folder name.
QStringList inputsOf(const QDir& tests, const QString& suite)
{
    QStringList found;
    const QDir cases(tests.filePath(QStringLiteral("document/cases/") + suite));
    for (const QString& name : cases.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        found << QString::fromUtf8(readFile(cases.filePath(name + QStringLiteral("/input"))));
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

    QStringList bodies = inputsOf(tests, QStringLiteral("roundtrip"));
    bodies << inputsOf(tests, QStringLiteral("rendering"));
    const QDir editorBodies(tests.filePath(QStringLiteral("editor/bodies")));
    for (const QString& name : editorBodies.entryList({QStringLiteral("*.json")}, QDir::Files))
        bodies << QString::fromUtf8(readFile(editorBodies.filePath(name))).trimmed();

    const QStringList html = inputsOf(tests, QStringLiteral("import-html"));
    const QStringList markdown = inputsOf(tests, QStringLiteral("import-markdown"));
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
