#pragma once

// Shared by the fuzz targets: the application the rich-text document needs, the
// input as text, and the check that turns a broken property into a crash libFuzzer
// keeps the input of.

#include <QApplication>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline void ensureApplication()
{
    static const bool ready = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The readers log nothing the fuzzer needs, and the platform's notes only slow it.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        return true;
    }();
    Q_UNUSED(ready);
}

inline QString inputText(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline void fuzzCheck(bool holds, const char* what, const QString& detail = QString())
{
    if (holds)
        return;
    std::fprintf(stderr, "broken: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}
