#pragma once

// Golden files in case folders, the way a text editor's indent tests keep them. A suite
// is a folder; every folder in it is one case, named after its folder, and holds the
// case's `input` and the output expected of it (`expected`, or one file per kind of
// output, such as `expected.md` and `expected.html`). Both are read and compared byte
// for byte, so a file ends with a line feed only where the text itself does.
//
// A case whose output differs writes it to `actual` in the same case folder below the
// build tree, and fails with the `diff -u` of the expected file and that `actual`.

#include <QByteArray>
#include <QMetaType>
#include <QString>

class CaseFolder
{
public:
    CaseFolder() = default;
    CaseFolder(const QString& folder, const QString& expectedFile);

    QString name() const;
    QString input() const;
    QString expected() const;

    // Empty when `actual` is exactly what the case expects; otherwise what tells the
    // difference: the `diff -u` of the expected file and the written `actual`.
    QString differenceFrom(const QString& actual) const;

    // The `actual` file of this case below the build tree.
    QString actualPath() const;

private:
    QString m_folder;
    QString m_expectedFile;
};

Q_DECLARE_METATYPE(CaseFolder)

// Adds the data column "caseFolder" and one row per case folder of `suite` (a folder below
// tests/) that holds `expectedFile`, in the order of their names. A suite without a
// single such case fails the calling _data function, so a moved folder never passes
// as "no rows".
void addCaseRows(const QString& suite, const QString& expectedFile = QStringLiteral("expected"));
