#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTextListFormat>

#include <vector>

struct DeltaTable;
namespace DeltaFormat {
class LinkRepeatBudget;
}
class QTextBlock;
class QTextCharFormat;
class QTextBlockFormat;
class QTextCursor;
class QTextDocument;
class QTextTable;
class QTextTableCell;
class QTextTableFormat;

// Owns the rich-text document the note editor shows: reads a stored body into it and
// hands it to the writer to get the body back. Line attributes become block formats,
// inline attributes character formats, lists shared QTextLists, table embeds native
// tables and the other embeds object characters. Whatever the document does not
// interpret rides along in user properties so that saving loses nothing.
class DeltaDocument : public QObject
{
    Q_OBJECT

public:
    explicit DeltaDocument(QObject* parent = nullptr);

    void loadFromDelta(const QString& body);
    void loadFromDelta(const QJsonArray& ops);

    QJsonArray toDelta() const;
    QString toDeltaString() const;
    QString toPlainText() const;

    QTextDocument* textDocument() const { return m_document; }

    // The editor's list primitive: the cursor's block becomes a list item of that kind,
    // or leaves its list for an empty kind.
    static void applyListStyleToBlock(QTextCursor& cursor, const QString& type);

    // The editor's table primitive: inserts a table and marks the empty blocks the
    // insertion creates beside it, so the writer can leave them out of the body.
    static QTextTable* insertTableWithFramingMarkers(QTextCursor& cursor, int rows, int columns,
                                                     const QTextTableFormat& format);

signals:
    void contentsChanged();

private:
    struct InlineFragment {
        QString text;           // a piece of a text op without newline (empty for an embed)
        QStringView attributes; // the JSON text of the op's attributes
        bool isEmbed = false;
        QJsonObject embed;
    };
    struct LoadOp;
    struct LoadStyles;
    struct LineStyle;

    void applyDeltaToDocument(const QJsonArray& ops);
    void applyLoadOps(std::vector<LoadOp>& ops, LoadStyles* given = nullptr);
    void flushLine(QTextCursor& cursor, QStringView lineAttributes);
    static bool isAttachmentFragment(const InlineFragment& fragment);
    QTextCharFormat buildCharFormat(const QJsonObject& attributes) const;
    QTextBlockFormat buildBlockFormat(const QJsonObject& attributes) const;
    bool insertNativeTable(QTextCursor& cursor, const DeltaTable& table);
    void applyCellOps(const QTextTableCell& cell, const QJsonValue& value, bool isHeader);

    static bool isPreexistingBlock(const QTextBlock& block);
    static void markFramingBlock(const QTextBlock& block);
    static QTextListFormat::Style listStyleOf(const QString& type);

    QJsonObject attributesOf(QStringView text) const;
    const LineStyle& lineStyle(QStringView attributesText);
    QTextCharFormat lineCharFormat(int level, bool codeLine);
    QTextCharFormat pieceCharFormat(const LineStyle& line, QStringView attributesText);

    QTextDocument* const m_document;

    // Load state, only meaningful while a body is being applied.
    std::vector<InlineFragment> m_pending;
    bool m_freshBlock = false;
    LoadStyles* m_styles = nullptr;
    DeltaFormat::LinkRepeatBudget* m_linkBudget = nullptr;
};
