// Creating, finding, opening, editing and removing links in the note editor.

#include "editor/NoteEditor.h"

#include "editor/PlainMessageBox.h"

#include <QBrush>
#include <QColor>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The format carries just the link properties, so merging it over existing text adds the link and
// leaves bold, size and other properties as they were.
QTextCharFormat linkFormat(const QString& url)
{
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(url);
    format.setFontUnderline(true);
    format.setForeground(QBrush(QColor(QStringLiteral("#1565C0"))));
    return format;
}

// What the caret types after a link it has just inserted: the format the text had
// before the link, so the next word is not drawn into the link (nor into its exports).
QTextCharFormat formatAfterLink(QTextCharFormat format)
{
    if (format.isAnchor() || format.hasProperty(QTextFormat::AnchorHref)) {
        format.setAnchor(false);
        format.clearProperty(QTextFormat::AnchorHref);
        format.clearProperty(QTextFormat::TextUnderlineStyle);
        format.clearProperty(QTextFormat::FontUnderline);
        format.clearForeground();
    }
    return format;
}

// Qt returns a selection's block breaks as U+2029. They become "\n" here so that the text can be
// offered in the dialog and later compared with the user's answer.
QString selectedTextAsLines(const QTextCursor& cursor)
{
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// The fields a mail link may fill in without asking: the message's subject, text and
// copies. Mail programs honour further ones, some of them an "attach" that adds a
// local file to the message.
bool isHarmlessMailField(const QString& key)
{
    const QString name = key.trimmed().toLower();
    return name == QLatin1String("subject") || name == QLatin1String("body") || name == QLatin1String("cc") ||
           name == QLatin1String("bcc");
}

// A mail link that only addresses a message and fills in harmless fields. Mail
// programs differ in how often they undo percent-encoding and in what separates
// fields ("?", "&", also ";"), so the link is read the widest way: decoded until
// nothing changes, split at every separator wherever it stands, and any piece that
// sets a field other than the harmless ones needs the user's consent.
bool isPlainMailLink(const QUrl& url)
{
    constexpr int kDecodeRounds = 8;
    QString text = url.toString(QUrl::FullyEncoded | QUrl::RemoveScheme);
    for (int round = 0;; ++round) {
        const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
        if (decoded == text)
            break;
        // Encoded deeper than any honest link would be.
        if (round == kDecodeRounds)
            return false;
        text = decoded;
    }
    static const QRegularExpression separators(QStringLiteral("[?&;]"));
    const QStringList pieces = text.split(separators);
    // The first piece is the address; a piece without "=" sets no field.
    return std::all_of(pieces.cbegin() + 1, pieces.cend(), [](const QString& piece) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        return equals < 0 || isHarmlessMailField(piece.left(equals));
    });
}

// Links that a desktop handler opens without surprises. Links arrive with synced,
// shared and imported notes, so anything else (local files, custom handlers, mail
// links with extra fields) is only opened once the user has seen where it leads.
bool opensWithoutAsking(const QUrl& url)
{
    // The scheme is the part before the colon. A URL without one ends in false here, which is why
    // openLink() adds a default scheme before it asks.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return isPlainMailLink(url);
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

void NoteEditor::insertLink(const QString& url)
{
    if (isReadOnly())
        return;
    const QTextCharFormat format = linkFormat(url);
    QTextCursor caret = textCursor();
    caret.beginEditBlock();
    if (caret.hasSelection()) {
        caret.mergeCharFormat(format);
    } else {
        const QTextCharFormat after = formatAfterLink(caret.charFormat());
        caret.insertText(url, format);
        caret.setCharFormat(after);
    }
    caret.endEditBlock();
    setTextCursor(caret);
}

// Shared by inserting and editing. Cancelling and leaving the URL blank both give nullopt, so a
// returned URL is never empty. The text may be, and the callers then show the URL in its place.
std::optional<std::pair<QString, QString>>
NoteEditor::promptLinkDialog(const QString& title, const QString& text, const QString& url)
{
    QDialog dialog(this);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* textEdit = new QLineEdit(text, &dialog);
    auto* urlEdit = new QLineEdit(url, &dialog);
    urlEdit->setMinimumWidth(360);
    form->addRow(tr("Text:"), textEdit);
    form->addRow(tr("URL:"), urlEdit);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Text that is already there came from a selection or an existing link, so the URL is the
    // field to work on. With no text, typing starts in the text field.
    if (!text.isEmpty()) {
        // Typing replaces a prefilled "https://".
        urlEdit->setFocus();
        urlEdit->selectAll();
    } else {
        textEdit->setFocus();
    }

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString chosenUrl = urlEdit->text().trimmed();
    if (chosenUrl.isEmpty())
        return std::nullopt;
    return std::make_pair(textEdit->text(), chosenUrl);
}

void NoteEditor::promptInsertLink()
{
    if (isReadOnly())
        return;
    QTextCursor caret = textCursor();
    const QString proposed = caret.hasSelection() ? selectedTextAsLines(caret) : QString();

    const auto answer = promptLinkDialog(tr("Insert Link"), proposed, QStringLiteral("https://"));
    if (!answer)
        return;
    const auto& [text, url] = *answer;
    const QTextCharFormat format = linkFormat(url);

    // The dialog ran a nested event loop; the document may have moved on meanwhile.
    caret = textCursor();
    caret.beginEditBlock();
    if (caret.hasSelection() && text == proposed) {
        caret.mergeCharFormat(format);
    } else {
        // The format before the replaced text, as typing over a selection would take.
        QTextCursor before = caret;
        before.setPosition(caret.selectionStart());
        const QTextCharFormat after = formatAfterLink(before.charFormat());
        caret.insertText(text.isEmpty() ? url : text, format);
        caret.setCharFormat(after);
    }
    caret.endEditBlock();
    setTextCursor(caret);
}

// The span is one text fragment, a run of characters sharing a format, given in document positions
// with the end exclusive. Positions in plain text, in an empty block or outside the document give
// nullopt.
std::optional<NoteEditor::LinkSpan> NoteEditor::linkSpanAt(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return std::nullopt;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const int start = fragment.position();
        const int end = start + fragment.length();
        // Both ends count, and the first match decides. With a link at 10 to 15 and plain text
        // from 15, position 15 still finds the link, so a caret just behind it counts as on it.
        if (start <= position && position <= end) {
            const QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                return LinkSpan{start, end, format.anchorHref()};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void NoteEditor::openLink(const QString& href) const
{
    if (href.isEmpty())
        return;
    QUrl url(href, QUrl::TolerantMode);
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("https://") + href, QUrl::TolerantMode);

    if (!opensWithoutAsking(url)) {
        const QString question =
            tr("This link does not lead to a web page or an e-mail address. Open it anyway?\n\n%1")
                .arg(url.toDisplayString());
        // Only an explicit Yes goes on to open the link. The cast is needed because this method is
        // const while the box is given a non-const parent.
        if (PlainMessageBox::question(const_cast<NoteEditor*>(this), tr("Open Link"), question,
                                      QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    QDesktopServices::openUrl(url);
}

void NoteEditor::editLinkSpan(const LinkSpan& span)
{
    if (isReadOnly())
        return;
    // A separate cursor holds the range, so the user's caret and selection are not used for the
    // edit. Qt also shifts a cursor's ends when the text around it changes, which keeps the range
    // in place while the dialog runs.
    QTextCursor run(document());
    run.setPosition(span.start);
    run.setPosition(span.end, QTextCursor::KeepAnchor);
    const QString oldText = selectedTextAsLines(run);

    const auto answer = promptLinkDialog(tr("Edit Link"), oldText, span.href);
    if (!answer)
        return;
    const auto& [text, url] = *answer;
    // Accepting the dialog without a change must not touch the document or add an undo step.
    if (text == oldText && url == span.href)
        return;

    const QTextCharFormat format = linkFormat(url);
    run.beginEditBlock();
    // New text replaces the run and takes the plain link format; a new URL alone is merged in, so
    // the run keeps its other formatting.
    if (text != oldText)
        run.insertText(text.isEmpty() ? url : text, format);
    else
        run.mergeCharFormat(format);
    run.endEditBlock();
}

// Removes the link but keeps its words. The span should come from linkSpanAt(), whose runs have a
// single format, because one format is written over the whole range.
void NoteEditor::removeLinkSpan(const LinkSpan& span)
{
    if (isReadOnly())
        return;
    QTextCursor run(document());
    run.setPosition(span.start);
    run.setPosition(span.end, QTextCursor::KeepAnchor);
    // charFormat() of a selection is that of its last character.
    QTextCharFormat format = run.charFormat();
    // The format starts as a copy, so bold or italics survive. Only the four things linkFormat()
    // sets are undone: anchor, address, underline and colour.
    format.setAnchor(false);
    format.setAnchorHref(QString());
    format.setFontUnderline(false);
    format.setForeground(palette().color(QPalette::Text));
    run.beginEditBlock();
    // setCharFormat() replaces where mergeCharFormat() would only add to the old format.
    run.setCharFormat(format);
    run.endEditBlock();
}
