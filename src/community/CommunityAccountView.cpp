/*
 * Builds the account dialog and keeps it in step with a CommunityAccountSubmission, which owns the
 * state. Typing goes from the fields to the submission's setters; its changed() signal calls
 * refresh(), which writes the state back into the widgets. The constructor lays out a fixed header
 * above a scrolling form, connects the signals and ends with a first refresh(), which fills in the
 * texts left empty while building. The sheet closes through reject() from its close button or
 * through accept() when the submission asks for it.
 */
#include "community/CommunityAccountView.h"

#include "community/CommunityPasswordPolicy.h"
#include "community/CommunityStore.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/SegmentedControl.h"
#include "ui/TextFields.h"
#include "ui/UIComponents.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Wrapping lets long texts grow downwards, which matters because the form does not scroll
// sideways.
QLabel *captionLabel(const QString &text, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(text, AppFont::style(AppFont::TextStyle::Caption), color, parent);
    label->setWordWrap(true);
    return label;
}

// The name is set twice on purpose: the placeholder disappears once something is typed, while the
// accessible name stays for screen readers.
QLineEdit *field(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setAccessibleName(name);
    edit->setPlaceholderText(name);
    TextFields::applyStyle(edit);
    return edit;
}

// Sets the text only when it differs, so the cursor stays where the user left it.
void showText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// `services` is copied into the member first and moved into the submission later, so
// openResetPage() still has its own openBrowser.
CommunityAccountView::CommunityAccountView(std::shared_ptr<CommunityStore> store, CommunityAccountMode initialMode,
                                           CommunityAccountSubmission::Services services, QWidget *parent)
    : QDialog(parent), m_services(services)
{
    // Has to come before the next statement, which moves `store` away. The page name is appended
    // as it is, so websiteURL must end with its own slash.
    m_resetURL = store->configuration().websiteURL + QStringLiteral("community.html?auth=reset");
    m_submission = new CommunityAccountSubmission(std::move(store), initialMode, std::move(services), this);
    setMinimumSize(480, 440);
    // Room for the longer sign-up form without scrolling.
    resize(480, 600);
    setWindowTitle(titleText(initialMode));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(22, 22, 22, 22);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = plainLabel(QString(), AppFont::display(24, QFont::DemiBold), AppTheme::text(), header);
    titles->addWidget(m_title);
    m_subtitle = captionLabel(QString(), AppTheme::secondaryText(), header);
    titles->addWidget(m_subtitle);
    headerRow->addLayout(titles, 1);
    m_close = new CircleIconButton(QStringLiteral("xmark"), QStringLiteral("Close"), false, {}, header);
    headerRow->addWidget(m_close, 0, Qt::AlignTop);
    column->addWidget(header);
    column->addWidget(new HairlineDivider(this));

    auto *scroll = new QScrollArea(this);
    // The content follows the width of the viewport, so its labels wrap; with the horizontal
    // scroll bar off, anything wider would be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A container, not a control: Tab goes to what it holds, which it scrolls into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    paintCanvas(content);
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(12, 14, 12, 14);
    form->setSpacing(10);

    // The order is relied on elsewhere: index 0 is sign in and index 1 is create account, both in
    // the handler below and in refresh().
    m_modes = new SegmentedControl({{QStringLiteral("Sign in"), QString()}, {QStringLiteral("Create account"), QString()}},
                                   content);
    m_modes->setAccessibleName(QStringLiteral("Account action"));
    form->addWidget(m_modes);

    auto *group = new HairlineSurface(10, AppTheme::surface(), content);
    auto *groupColumn = new QVBoxLayout(group);
    groupColumn->setContentsMargins(14, 12, 14, 12);
    groupColumn->setSpacing(8);

    // One container for the rows only a sign-up needs, so refresh() shows or hides them with a
    // single call. Hidden, it takes no room in the layout.
    m_signUpRows = new QWidget(group);
    auto *signUp = new QVBoxLayout(m_signUpRows);
    signUp->setContentsMargins(0, 0, 0, 0);
    signUp->setSpacing(8);
    m_displayName = field(QStringLiteral("Display name"), m_signUpRows);
    signUp->addWidget(m_displayName);
    m_username = field(QStringLiteral("Username (3\u201332 characters)"), m_signUpRows);
    // Hints only steer input methods such as on-screen keyboards and do not restrict what can be
    // typed; checkSignUp() is what lowercases and checks the name.
    m_username->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    signUp->addWidget(m_username);
    signUp->addWidget(captionLabel(usernameHint, AppTheme::secondaryText(), m_signUpRows));
    groupColumn->addWidget(m_signUpRows);

    m_email = field(QStringLiteral("Email address"), group);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    groupColumn->addWidget(m_email);
    // Left without a name here, because its label depends on the mode and refresh() sets it.
    m_password = field(QString(), group);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    groupColumn->addWidget(m_password);
    m_policyHint = captionLabel(CommunityPasswordPolicy::tooWeakMessage(), AppTheme::secondaryText(), group);
    groupColumn->addWidget(m_policyHint);

    m_resetLink = new QPushButton(resetLinkText, group);
    m_resetLink->setFlat(true);
    m_resetLink->setCursor(Qt::PointingHandCursor);
    m_resetLink->setFont(AppFont::style(AppFont::TextStyle::Caption));
    // Makes the button look like a link while it keeps a button's keyboard handling and clicked()
    // signal.
    m_resetLink->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                                   .arg(AppTheme::accent().name()));
    groupColumn->addWidget(m_resetLink, 0, Qt::AlignLeft);
    form->addWidget(group);

    // The banner, the message row and the link row are all created up front; refresh() decides
    // which of them is visible.
    m_errorBanner = new ErrorBanner(QString(), content);
    form->addWidget(m_errorBanner);

    m_messageRow = new QWidget(content);
    auto *message = new QHBoxLayout(m_messageRow);
    message->setContentsMargins(0, 0, 0, 0);
    message->setSpacing(6);
    message->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen(), 12, m_messageRow),
                       0, Qt::AlignTop);
    m_messageLabel = captionLabel(QString(), AppTheme::systemGreen(), m_messageRow);
    message->addWidget(m_messageLabel, 1);
    form->addWidget(m_messageRow);

    m_linkRow = new QWidget(content);
    auto *link = new QVBoxLayout(m_linkRow);
    link->setContentsMargins(0, 0, 0, 0);
    link->setSpacing(6);
    m_linkMessage = captionLabel(CommunityAccountSubmission::openLinkMessage, AppTheme::secondaryText(), m_linkRow);
    link->addWidget(m_linkMessage);
    auto *linkLine = new QHBoxLayout;
    linkLine->setSpacing(8);
    m_linkField = field(QStringLiteral("Verification link"), m_linkRow);
    // Takes back the placeholder that field() set and leaves the accessible name in place.
    m_linkField->setPlaceholderText(QString());
    // A read-only field instead of a label, so the address can be scrolled, selected and copied by
    // hand.
    m_linkField->setReadOnly(true);
    linkLine->addWidget(m_linkField, 1);
    m_copyLink = new AppButton(copyText, AppButton::Kind::Bordered, m_linkRow);
    m_copyLink->setSymbol(QStringLiteral("doc.on.doc"));
    linkLine->addWidget(m_copyLink);
    link->addLayout(linkLine);
    form->addWidget(m_linkRow);

    auto *submitRow = new QHBoxLayout;
    submitRow->addStretch(1);
    m_progress = new ActivityIndicator(ActivityIndicator::ControlSize::Small, content);
    submitRow->addWidget(m_progress);
    m_submit = new AppButton(QString(), AppButton::Kind::Prominent, content);
    // As the default button it is also triggered by Return while another part of the dialog has
    // the focus.
    m_submit->setDefault(true);
    submitRow->addWidget(m_submit);
    form->addLayout(submitRow);
    form->addStretch(1);
    // Handed over when its layout is already in place, as QScrollArea expects.
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_modes, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        const CommunityAccountMode mode = index == 1 ? CommunityAccountMode::signUp : CommunityAccountMode::signIn;
        // refresh() sets the index of this control and may bring the signal back here. The
        // comparison ends that round trip; without it setMode() would clear the message just
        // shown. After a sign-up that awaits confirmation, the mode is already signIn when index 0
        // arrives, so nothing is called and the message stays.
        if (mode != m_submission->mode())
            m_submission->setMode(mode);
    });
    // textEdited() fires for the user's typing only, unlike textChanged(), so the setText() calls
    // in refresh() do not come back as edits.
    connect(m_displayName, &QLineEdit::textEdited, m_submission, &CommunityAccountSubmission::setDisplayName);
    connect(m_username, &QLineEdit::textEdited, m_submission, &CommunityAccountSubmission::setUsername);
    connect(m_email, &QLineEdit::textEdited, m_submission, &CommunityAccountSubmission::setEmail);
    connect(m_password, &QLineEdit::textEdited, m_submission, &CommunityAccountSubmission::setPassword);
    // Return may reach submit() both from here and through the default button. A call made while a
    // submission is running returns at once, because canSubmit() is false then.
    for (QLineEdit *edit : {m_displayName, m_username, m_email, m_password})
        connect(edit, &QLineEdit::returnPressed, m_submission, &CommunityAccountSubmission::submit);
    connect(m_submit, &QAbstractButton::clicked, m_submission, &CommunityAccountSubmission::submit);
    connect(m_resetLink, &QAbstractButton::clicked, this, &CommunityAccountView::openResetPage);
    connect(m_copyLink, &QAbstractButton::clicked, this, &CommunityAccountView::copyLink);
    connect(m_submission, &CommunityAccountSubmission::changed, this, &CommunityAccountView::refresh);
    // The submission is this sheet's child: once the sheet is gone, its last
    // request to close reaches nobody.
    connect(m_submission, &CommunityAccountSubmission::closeRequested, this, &QDialog::accept);
    // Must come last, since it touches nearly every widget created above as well as the
    // submission.
    refresh();
}

QString CommunityAccountView::titleText(CommunityAccountMode mode)
{
    return mode == CommunityAccountMode::signIn ? QStringLiteral("Welcome back") : QStringLiteral("Join the community");
}

QString CommunityAccountView::subtitleText(CommunityAccountMode mode)
{
    return mode == CommunityAccountMode::signIn ? QStringLiteral("Sign in to upload packages and manage your profile.")
                                                : QStringLiteral("Create an account to upload community packages.");
}

QString CommunityAccountView::passwordLabel(CommunityAccountMode mode)
{
    return mode == CommunityAccountMode::signIn ? QStringLiteral("Password")
                                                : QStringLiteral("Password (at least 10 characters)");
}

QString CommunityAccountView::submitText(CommunityAccountMode mode)
{
    return mode == CommunityAccountMode::signIn ? QStringLiteral("Sign in") : QStringLiteral("Create account");
}

// Runs on every changed(), so also after each typed character. Whatever is added here has to leave
// the user's cursor and selection alone.
void CommunityAccountView::refresh()
{
    const CommunityAccountSubmission &s = *m_submission;
    const CommunityAccountMode mode = s.mode();
    const bool signUp = mode == CommunityAccountMode::signUp;
    setWindowTitle(titleText(mode));
    m_title->setText(titleText(mode));
    m_subtitle->setText(subtitleText(mode));
    m_modes->setCurrentIndex(signUp ? 1 : 0);
    m_signUpRows->setVisible(signUp);
    m_policyHint->setVisible(signUp);
    m_password->setPlaceholderText(passwordLabel(mode));
    m_password->setAccessibleName(passwordLabel(mode));
    showText(m_displayName, s.displayName());
    showText(m_username, s.username());
    showText(m_email, s.email());
    // This is also how the field is emptied when the submission drops the password after a sign-up
    // that awaits confirmation.
    showText(m_password, s.password());

    m_errorBanner->setVisible(s.localError().has_value());
    m_errorBanner->setMessage(s.localError().value_or(QString()));
    m_messageRow->setVisible(s.localMessage().has_value());
    m_messageLabel->setText(s.localMessage().value_or(QString()));

    m_linkRow->setVisible(s.verificationLink().has_value());
    // Compared first, so that a refresh with the same link does not undo a selection the user has
    // made in it. The cursor goes to the start because setText() leaves it at the end, where a
    // long address would show only its tail.
    if (m_linkField->text() != s.verificationLink().value_or(QString())) {
        m_linkField->setText(s.verificationLink().value_or(QString()));
        m_linkField->setCursorPosition(0);
    }

    m_progress->setVisible(s.working());
    m_submit->setText(s.working() ? pleaseWait : submitText(mode));
    // Also disabled while a submission runs, as canSubmit() is false then; the button reads
    // pleaseWait in the meantime.
    m_submit->setEnabled(s.canSubmit());
}

void CommunityAccountView::openResetPage()
{
    // Uses the same opener as the verification page when one was given, and the desktop's browser
    // otherwise.
    if (m_services.openBrowser)
        m_services.openBrowser(m_resetURL);
    else
        QDesktopServices::openUrl(QUrl(m_resetURL));
}

void CommunityAccountView::copyLink()
{
    // Without a link the clipboard keeps what it holds.
    if (const std::optional<QString> &link = m_submission->verificationLink())
        QGuiApplication::clipboard()->setText(*link);
}

// Fills the whole dialog with the canvas colour; the child widgets are painted on top of it.
void CommunityAccountView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::canvas());
}
