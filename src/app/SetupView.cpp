/*
 * Shows the backend's setup state and log, and passes the user's clicks back to the backend. The
 * widgets are built once; after that, each state is first turned into a plain description of texts
 * and flags, which is then applied to them by setting, showing or hiding. Buttons only call the
 * backend and never alter the view themselves: what they cause comes back through the state and
 * log signals. The log travels separately from the state, with a copy of the shown text kept to
 * tell growth from replacement.
 */
#include "app/SetupView.h"

#include "client/ErrorDescription.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// A row that gives `widget` the offered width up to `maximum` and centres it.
QHBoxLayout *centred(QWidget *widget, int maximum)
{
    widget->setMaximumWidth(maximum);
    // Expanding lets the widget claim more than its size hint, up to the maximum; its vertical
    // behaviour stays as it was.
    widget->setSizePolicy(QSizePolicy::Expanding, widget->sizePolicy().verticalPolicy());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The large stretch gives the widget nearly all the width until it reaches its maximum, and
    // the rest is split evenly between the sides. With 800 pixels and a maximum of 620, the widget
    // gets 620 and each side 90.
    row->addWidget(widget, 1000);
    row->addStretch(1);
    return row;
}

} // namespace

SetupContent SetupContent::forState(const BackendManager::State &state)
{
    using Phase = BackendManager::Phase;
    // The texts set before the switch are the ones for a backend that is idle, starting or
    // running; the other phases override what differs. Fields left alone keep the values
    // SetupContent starts with.
    SetupContent content;
    content.title = QStringLiteral("Welcome to Vantrel Studio");
    content.subtitle =
        QStringLiteral("A native workspace for searching, storing, and chatting with your local memory.");
    content.mainButtonTitle = QStringLiteral("Reinstall Backend");
    switch (state.phase) {
    case Phase::NeedsSetup:
        content.explanation = true;
        content.mainButtonTitle = QStringLiteral("Install Backend");
        break;
    case Phase::Installing:
        content.title = QStringLiteral("Preparing your workspace");
        content.subtitle = QStringLiteral("Installing the local backend and its dependencies.");
        // Keeps a second setup from being started with this button while one is in progress.
        content.mainButtonEnabled = false;
        content.progress = true;
        break;
    case Phase::Failed:
        content.title = QStringLiteral("We hit a setup problem");
        content.subtitle = QStringLiteral("Review the message below and retry the setup.");
        // Only a failure sets a message, and its presence is what makes the warning row appear in
        // showState.
        content.message = displayErrorMessage(state.message);
        // Failure offers two ways on: the main button runs the setup again, this one just restarts
        // the backend.
        content.retryButton = true;
        break;
    // Listed one by one instead of under a default, so that a compiler can point out a phase added
    // later.
    case Phase::Idle:
    case Phase::Starting:
    case Phase::Running:
        break;
    }
    return content;
}

SetupView::SetupView(BackendManager *backend, std::function<void()> openSettings, QWidget *parent)
    : QWidget(parent), m_backend(backend), m_openSettings(std::move(openSettings))
{
    setAutoFillBackground(true);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, AppTheme::canvas());
    setPalette(canvas);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    // Together with the equal stretch after the column, this keeps the content vertically centred.
    outer->addStretch(1);

    auto *column = new QVBoxLayout;
    column->setSpacing(20);
    outer->addLayout(column);
    outer->addStretch(1);

    column->addWidget(new AppBrand(false, this), 0, Qt::AlignHCenter);

    // Heading.
    auto *heading = new QVBoxLayout;
    heading->setSpacing(8);
    // The title, subtitle and message labels start empty; showState fills them before the
    // constructor ends.
    m_title = plainLabel(QString(), AppFont::display(32, QFont::DemiBold), AppTheme::text(), this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_subtitle = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Callout), AppTheme::secondaryText(), this);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    heading->addWidget(m_title, 0, Qt::AlignHCenter);
    heading->addLayout(centred(m_subtitle, 560));
    column->addLayout(heading);

    // Card.
    auto *card = new SurfaceCard(this);
    card->contentLayout()->setSpacing(14);

    // Icon and text share a widget of their own so that one setVisible call hides both and the
    // card closes the gap. The explanation and progress rows work the same way.
    m_messageRow = new QWidget(card);
    auto *messageLayout = new QHBoxLayout(m_messageRow);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(6);
    messageLayout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), AppTheme::systemOrange(),
                                            14, m_messageRow),
                             0, Qt::AlignTop);
    m_message = plainLabel(QString(), font(), AppTheme::systemOrange(), m_messageRow);
    m_message->setWordWrap(true);
    // Lets the user select the error text and copy it.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLayout->addWidget(m_message, 1);
    card->contentLayout()->addWidget(m_messageRow);

    m_explanationRow = new QWidget(card);
    auto *explanationLayout = new QHBoxLayout(m_explanationRow);
    explanationLayout->setContentsMargins(0, 0, 0, 0);
    explanationLayout->setSpacing(10);
    explanationLayout->addWidget(new SymbolView(QStringLiteral("externaldrive.connected.to.line.below"),
                                                AppTheme::accent(), 16, m_explanationRow),
                                 0, Qt::AlignTop);
    auto *explanation = plainLabel(explanationText, font(), AppTheme::secondaryText(), m_explanationRow);
    explanation->setWordWrap(true);
    explanationLayout->addWidget(explanation, 1);
    card->contentLayout()->addWidget(m_explanationRow);

    auto *actions = new QHBoxLayout;
    m_mainButton = new AppButton(QString(), AppButton::Kind::Prominent, card);
    m_retryButton = new AppButton(QStringLiteral("Retry Launch"), AppButton::Kind::Bordered, card);
    actions->addWidget(m_mainButton);
    actions->addWidget(m_retryButton);
    m_progress = new QWidget(card);
    auto *progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(m_progress);
    // An empty range turns the bar into a busy indicator, since no percentage is known here.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    progressLayout->addWidget(spinner);
    progressLayout->addWidget(plainLabel(QStringLiteral("Installing…"), AppFont::style(AppFont::TextStyle::Caption),
                                         AppTheme::secondaryText(), m_progress));
    actions->addWidget(m_progress);
    // Takes up the free width, which pushes the settings link to the right edge whichever buttons
    // are visible.
    actions->addStretch(1);
    auto *settingsLink = new AppButton(QStringLiteral("Settings…"), AppButton::Kind::Plain, card);
    actions->addWidget(settingsLink);
    card->contentLayout()->addLayout(actions);
    column->addLayout(centred(card, 620));

    // Log panel: heading and the log, at most 620 wide and 180 high together.
    m_logPanel = new QWidget(this);
    m_logPanel->setMaximumHeight(180);
    auto *logLayout = new QVBoxLayout(m_logPanel);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->setSpacing(7);
    logLayout->addWidget(plainLabel(QStringLiteral("Setup log"),
                                    AppFont::style(AppFont::TextStyle::Caption, QFont::DemiBold),
                                    AppTheme::secondaryText(), m_logPanel));
    m_logView = new QPlainTextEdit(m_logPanel);
    m_logView->setReadOnly(true);
    m_logView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_logView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    AppFont::setSize(mono, AppFont::textStyleSize(AppFont::TextStyle::Caption));
    m_logView->setFont(mono);
    m_logView->document()->setDocumentMargin(10);
    m_logView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; border: 1px solid rgba(0,0,0,0.18);"
                                            " border-radius: 10px; }"));
    logLayout->addWidget(m_logView, 1);
    column->addLayout(centred(m_logPanel, 620));

    // One handler serves both titles of the button, installing and reinstalling alike.
    connect(m_mainButton, &QAbstractButton::clicked, this, [this] {
        if (m_backend)
            m_backend->setup();
    });
    connect(m_retryButton, &QAbstractButton::clicked, this, [this] {
        if (m_backend)
            m_backend->restart();
    });
    connect(settingsLink, &QAbstractButton::clicked, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });

    if (m_backend) {
        // Both handlers read the current value from the backend when they run, so the view does
        // not depend on what the signals carry.
        connect(m_backend, &BackendManager::stateChanged, this, [this] { showState(m_backend->state()); });
        connect(m_backend, &BackendManager::logChanged, this, [this] { showLog(m_backend->log()); });
        // The signals announce later changes only, so the state and log reached so far are fetched
        // here.
        showState(m_backend->state());
        // The first text is shown as it is; only later changes scroll to the end.
        m_log = m_backend->log();
        // The stored copy and the shown text must start out equal, because showLog works out what
        // to append from the copy.
        m_logView->setPlainText(m_log);
        m_logPanel->setVisible(!m_log.isEmpty());
    } else {
        // Without a backend there is no state to ask for, so the view presents itself as before an
        // installation, with no log.
        showState(BackendManager::State::of(BackendManager::Phase::NeedsSetup));
        m_logPanel->setVisible(false);
    }
}

void SetupView::showState(const BackendManager::State &state)
{
    const SetupContent content = SetupContent::forState(state);
    m_title->setText(content.title);
    m_subtitle->setText(content.subtitle);
    // Sets every varying part on each call, so nothing of the previous state remains: going from a
    // failure to installing hides the warning row and clears its text.
    m_messageRow->setVisible(content.message.has_value());
    m_message->setText(content.message.value_or(QString()));
    m_explanationRow->setVisible(content.explanation);
    m_mainButton->setText(content.mainButtonTitle);
    m_mainButton->setEnabled(content.mainButtonEnabled);
    m_retryButton->setVisible(content.retryButton);
    m_progress->setVisible(content.progress);
}

void SetupView::showLog(const QString &log)
{
    // An unchanged log returns before the scrolling below, which leaves the user's scroll position
    // alone.
    if (log == m_log)
        return;
    // Appends only the new text while the log grows; a log that was cut back
    // to its bounds is set anew.
    if (log.startsWith(m_log) && !m_log.isEmpty()) {
        // A separate cursor on the document inserts at the end without replacing text the user has
        // selected in the view.
        QTextCursor cursor(m_logView->document());
        cursor.movePosition(QTextCursor::End);
        // With "ab" shown and "abcd" arriving, only "cd" is inserted.
        cursor.insertText(log.mid(m_log.size()));
    } else {
        // Also taken for the first text after an empty log, as every string starts with the empty
        // one.
        m_logView->setPlainText(log);
    }
    // Updated only now, because the appending above needs the old length.
    m_log = log;
    m_logPanel->setVisible(!log.isEmpty());
    // Read after the text has changed, so that the maximum takes in the new lines.
    QScrollBar *bar = m_logView->verticalScrollBar();
    bar->setValue(bar->maximum());
}
