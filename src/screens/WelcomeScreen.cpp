/*
 * Builds a scrolling page with one centred column: a header, four feature texts, an account button
 * with a hint, and a button to go on without an account. The constructor assembles it once, and
 * afterwards only two things change. updateForAuthState rewires the account button and shows or
 * hides the hint, while changeEvent recolours the labels collected in m_secondaryTexts. Signing in
 * and continuing are passed on as signals, but signing out is done here through the account
 * client. Nothing here watches the account, so updateForAuthState must be called from outside when
 * its state changes.
 */
#include "screens/WelcomeScreen.h"

#include "OmbrAccount/AuthClient.h"
#include "OmbrAccount/Client.h"
#include "document/Style.h"
#include "hub/AppState.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Computed at each call from the theme in effect: a dark theme gives "color: #9E9E9E;", a light
// one "color: #616161;". changeEvent compares against this exact string.
QString secondaryTextStyle()
{
    return QStringLiteral("color: %1;").arg(QLatin1String(Style::Color::isDark() ? "#9E9E9E" : "#616161"));
}

// QLabel by default guesses whether a text is rich text; fixing the format shows each character as
// written. A label made without a parent gets one when its layout is attached to a widget.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

WelcomeScreen::WelcomeScreen(AppState* state, QWidget* parent) : QWidget(parent), m_appState(state)
{
    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport, so long texts wrap. That is why the page can
    // do without a horizontal scroll bar and scrolls only downwards.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(40, 20, 40, 20);
    contentLayout->setSpacing(0);

    auto* column = new QWidget;
    column->setMaximumWidth(720);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // The column keeps its 720-pixel cap: a layout that set the column's largest size
    // would lift it, and the page would shrink to its texts' natural width.
    columnLayout->setSizeConstraint(QLayout::SetMinimumSize);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addStretch();
    auto* icon = new QLabel;
    const QPixmap appIcon(QStringLiteral(":/icons/app-icon.png"));
    // If the icon cannot be loaded the label stays empty and the header still lays out. Scaling
    // keeps the proportions, so a 128 by 96 image would become 64 by 48.
    if (!appIcon.isNull())
        icon->setPixmap(appIcon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = plainLabel(QStringLiteral("Ombrel Notes"));
    title->setFont(Style::Font::headline());
    title->setAlignment(Qt::AlignCenter);
    titles->addWidget(title);
    QLabel* tagline = plainLabel(QStringLiteral("Capture as fast as paper.\nFind it faster."));
    tagline->setFont(Style::Font::subhead());
    tagline->setAlignment(Qt::AlignCenter);
    tagline->setWordWrap(true);
    tagline->setStyleSheet(secondaryTextStyle());
    m_secondaryTexts.append(tagline);
    titles->addWidget(tagline);
    header->addLayout(titles);
    header->addStretch();
    columnLayout->addLayout(header);

    columnLayout->addSpacing(16);

    auto* features = new QGridLayout;
    features->setHorizontalSpacing(24);
    // No spacing between the grid rows, because each feature row brings its own bottom margin of
    // 16 pixels.
    features->setVerticalSpacing(0);
    features->addWidget(
        buildFeatureRow(QString(QChar(0xE8B6)), QStringLiteral("Search-First"),
                        QStringLiteral("Find any note in milliseconds. Full-text search across "
                                       "every note in every notebook.")),
        0, 0, Qt::AlignTop);
    features->addWidget(buildFeatureRow(QString(QChar(0xE627)), QStringLiteral("Multi-Device Sync"),
                                        QStringLiteral("Sync your notes across phone, tablet, and desktop. "
                                                       "Always up to date, everywhere you are.")),
                        0, 1, Qt::AlignTop);
    features->addWidget(buildFeatureRow(QString(QChar(0xE7FB)), QStringLiteral("Shared Notebooks"),
                                        QStringLiteral("Share a notebook with family or collaborators. "
                                                       "Everyone sees edits in real time.")),
                        1, 0, Qt::AlignTop);
    features->addWidget(buildFeatureRow(QString(QChar(0xE897)), QStringLiteral("Secure & Private"),
                                        QStringLiteral("Your notes stay on this computer until you choose to "
                                                       "sync. We never sell your data or show ads. Ever.")),
                        1, 1, Qt::AlignTop);
    columnLayout->addLayout(features);

    columnLayout->addSpacing(12);

    // Text and action depend on the sign-in state and are settled by updateForAuthState further
    // down.
    m_authButton = new QPushButton;
    m_authButton->setFlat(true);
    m_authButton->setCursor(Qt::PointingHandCursor);
    m_authButton->setStyleSheet(QStringLiteral("color: #42A5F5;"));
    connect(m_authButton, &QPushButton::clicked, this, &WelcomeScreen::signInRequested);
    columnLayout->addWidget(m_authButton, 0, Qt::AlignCenter);

    m_browserHint = plainLabel(QStringLiteral("Sign in to sync and share your notes"));
    m_browserHint->setAlignment(Qt::AlignCenter);
    QFont hintFont = m_browserHint->font();
    hintFont.setPointSize(Style::Font::SizeCaption());
    m_browserHint->setFont(hintFont);
    m_browserHint->setStyleSheet(QStringLiteral("color: #78909C;"));
    columnLayout->addWidget(m_browserHint);

    columnLayout->addSpacing(12);

    auto* continueButton = new QPushButton(QStringLiteral("Continue Without an Account"));
    continueButton->setCursor(Qt::PointingHandCursor);
    continueButton->setStyleSheet(Style::primaryButtonStylesheet());
    continueButton->setMinimumHeight(36);
    connect(continueButton, &QPushButton::clicked, this, &WelcomeScreen::dismissRequested);
    columnLayout->addWidget(continueButton, 0, Qt::AlignCenter);

    // Button and hint must both exist by now, since the call uses them unchecked. The hint must
    // also be in the column already: showing a label without a parent would open it as a window of
    // its own.
    updateForAuthState();

    // The column takes the width up to its cap and the two stretches share the rest,
    // so it stands centred. No alignment is set on the layouts: an aligned item gets
    // the height of its size hint, and texts wrapped to more lines than the hint
    // assumes would lose their first and last lines. The last stretch keeps the
    // content at the top.
    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(0);
    // With a viewport 1000 pixels wide, the side margins of 40 leave 920; the column takes 720 and
    // each stretch 100. At 600 pixels the column gets all of the remaining 520 and the stretches
    // nothing.
    centred->addWidget(column, 1);
    centred->addStretch(0);
    contentLayout->addLayout(centred);
    contentLayout->addStretch(1);
    // The content has its layout before it is handed over, as QScrollArea requires: a layout added
    // later would leave the page invisible. The scroll area owns the content from here on.
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

WelcomeScreen::~WelcomeScreen() = default;

// The muted texts take the grey of the theme now in effect, as after a start in it.
void WelcomeScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // Only the muted grey is replaced. The blue of the button, the hint and the icon tiles is
    // fixed and stays the same in both themes.
    const QString style = secondaryTextStyle();
    for (QLabel* label : std::as_const(m_secondaryTexts))
        if (label->styleSheet() != style)
            label->setStyleSheet(style);
}

// Returns a row without a parent; the layout the caller adds it to takes it over. As a side effect
// the body label joins m_secondaryTexts, so that it follows later theme changes.
QWidget* WelcomeScreen::buildFeatureRow(const QString& glyph, const QString& title, const QString& text)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(14);

    QLabel* tile = plainLabel(glyph);
    QFont iconFont(QStringLiteral("Material Icons"));
    // Sized in pixels and not points, to stay in proportion to the fixed tile: 22 pixels in 40
    // leave about 9 on each side.
    iconFont.setPixelSize(22);
    tile->setFont(iconFont);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: #1565C0; color: white; border-radius: 8px;"));
    layout->addWidget(tile, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* heading = plainLabel(title);
    heading->setFont(Style::Font::bodyMedium());
    texts->addWidget(heading);
    QLabel* body = plainLabel(text);
    body->setWordWrap(true);
    QFont bodyFont = body->font();
    bodyFont.setPointSize(Style::Font::SizeCaption());
    body->setFont(bodyFont);
    body->setStyleSheet(secondaryTextStyle());
    m_secondaryTexts.append(body);
    texts->addWidget(body);
    // The stretch gives the texts all the width beside the tile, which the wrapping body needs.
    layout->addLayout(texts, 1);
    return row;
}

// May be called any number of times. A missing app state or account client counts as signed out,
// so the page then offers sign-in.
void WelcomeScreen::updateForAuthState()
{
    OmbrAccount::Client* account = m_appState ? m_appState->ombrAccount() : nullptr;
    const bool signedIn = account && account->isAuthenticated();
    // Every earlier action goes first, so the button keeps exactly one.
    QObject::disconnect(m_authButton, &QAbstractButton::clicked, nullptr, nullptr);
    if (signedIn) {
        m_authButton->setText(QStringLiteral("Sign Out"));
        // Connected only when signed in, which implies that m_appState is set. The client is
        // fetched again at the click, because it may be gone by then.
        connect(m_authButton, &QAbstractButton::clicked, this, [this] {
            if (OmbrAccount::Client* client = m_appState->ombrAccount())
                client->auth()->logout();
        });
        m_browserHint->hide();
    } else {
        m_authButton->setText(QStringLiteral("Already have an account? Sign In"));
        connect(m_authButton, &QAbstractButton::clicked, this, &WelcomeScreen::signInRequested);
        m_browserHint->show();
    }
}
