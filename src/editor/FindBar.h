#pragma once

#include <QList>
#include <QPointer>
#include <QTextDocument>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTextEdit;
class QTimer;
class QToolButton;

// Find-in-note bar placed below an editor. It searches the editor's document for
// the literal text typed, highlights every occurrence, walks them with wrap-around
// and shows a counter. It works on any QTextEdit and never edits or watches the
// document: matches are recomputed only when the user searches or steps.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    FindBar(QTextEdit* editor, QWidget* parent = nullptr);

    void activate();
    void reset();
    void dismiss();
    void findNext();
    void findPrevious();
    // The pause after the last keystroke in the field before the search runs, 150 ms
    // unless set.
    void setSearchDelay(int milliseconds);
    int searchDelay() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTextDocument::FindFlags findFlags(bool backward) const;
    void highlightMatches(const QString& query);
    void refresh();
    void step(bool forward);
    void cancelPendingSearch();
    void updateCounter();

    // Not owned; guarded because the window may tear the editor down first.
    QPointer<QTextEdit> m_editor;
    QLineEdit* m_queryInput = nullptr;
    QLabel* m_counterLabel = nullptr;
    QToolButton* m_matchCaseButton = nullptr;
    QTimer* m_findDebounceTimer = nullptr;
    QList<int> m_matchStartPositions;
};
