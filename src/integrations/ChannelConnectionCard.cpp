/*
 * Builds the widgets of one channel card and keeps them in step with the JSON entry held in
 * m_entry. The constructor lays everything out with empty texts, and refresh() then fills them in;
 * setEntry() swaps the entry and runs refresh() again, while a busy change or typing in the
 * password field needs just refreshControls(). A button click reads the fields at that moment and
 * goes through run(), which awaits m_perform and empties a secret field once the action is
 * accepted. The outcome itself is not drawn here: new state arrives through setEntry().
 */
#include "integrations/ChannelConnectionCard.h"

#include "client/BoundedText.h"
#include "integrations/ChannelCardRules.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TextFields.h"
#include "ui/UIComponents.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;
namespace Rules = ChannelCardRules;

namespace {

// A label holding one link, a single Tab stop. Qt's label walks its links
// with Tab and never lets Shift+Tab out of it; with one link there is nothing
// to walk: Tab and Shift+Tab leave, and arriving by either puts the keyboard
// on the link, so Return opens it.
class LinkLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

    void focusInEvent(QFocusEvent *event) override
    {
        QLabel::focusInEvent(event);
        // The label's own step to its link: with a link in the text it stays here.
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
};

// What a true result empties.
enum Clear { clearNothing, clearHash, clearPassword };

// The placeholder doubles as the accessible name, because the field has no label beside it that a
// screen reader could announce.
QLineEdit *field(const QString &placeholder, bool secure, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    if (secure)
        edit->setEchoMode(QLineEdit::Password);
    TextFields::applyStyle(edit);
    return edit;
}

} // namespace

// The pointers of the fields this channel lacks stay null, and later code tests for that. The
// password field is created for both kinds of card because password() and refreshControls() use it
// without a null test. refresh() has to come last, since it touches nearly every widget made above
// it.
ChannelConnectionCard::ChannelConnectionCard(const QString &name, const JSONValue &entry, bool busy, Perform perform,
                                             QWidget *parent)
    : QWidget(parent), m_name(name), m_entry(entry), m_busy(busy), m_perform(std::move(perform))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SurfaceCard(this);
    outer->addWidget(card);
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    m_title = plainLabel(Rules::title(name), AppFont::style(TextStyle::Title3, QFont::Bold), AppTheme::text(), card);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    m_pill = new StatusPill(QString(), AppTheme::secondaryText(), QStringLiteral("circle.fill"), card);
    titleRow->addWidget(m_pill);
    layout->addLayout(titleRow);

    m_detail = plainLabel(QString(), AppFont::style(TextStyle::Callout), AppTheme::secondaryText(), card);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_detail);

    // The exact name "telegram" selects the credential fields; any other name takes the Node.js
    // branch.
    if (name == Rules::telegram) {
        m_apiID = field(QStringLiteral("Telegram API ID"), false, card);
        m_apiID->setText(Rules::initialAPIID(entry));
        layout->addWidget(m_apiID);
        m_apiHash = field(Rules::hashPlaceholder(entry), true, card);
        layout->addWidget(m_apiHash);
        m_link = new LinkLabel(card);
        m_link->setTextFormat(Qt::RichText);
        m_link->setText(QStringLiteral("<a href=\"%1\">Get your Telegram API ID and hash</a>").arg(Rules::telegramAppsURL));
        m_link->setFont(AppFont::style(TextStyle::Caption));
        m_link->setOpenExternalLinks(true);
        m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Tab reaches the link: the label shows the focus ring while it has it
        // (a clear border of the same width otherwise, so the text never moves).
        m_link->setStyleSheet(QStringLiteral("QLabel { border: 2px solid transparent; border-radius: 4px; }"
                                             " QLabel:focus { border-color: %1; }")
                                  .arg(AppTheme::accent().name()));
        layout->addWidget(m_link);
        // This card has no Node.js field, but its setup request still carries a path, so
        // nodePath() falls back to this copy.
        m_hiddenNodePath = Rules::initialNodePath(entry);
    } else {
        m_nodePathField = field(QStringLiteral("Node.js executable (22.13 or later)"), false, card);
        m_nodePathField->setText(Rules::initialNodePath(entry));
        layout->addWidget(m_nodePathField);
    }

    m_qr = new QLabel(card);
    m_qr->setFixedSize(qrFrame, qrFrame);
    m_qr->setAlignment(Qt::AlignCenter);
    m_qr->setAccessibleName(Rules::qrAccessibleName);
    m_qr->setToolTip(plainToolTip(Rules::qrAccessibleName));
    m_qr->hide();
    layout->addWidget(m_qr);

    // Built hidden on both cards; refreshControls() shows the block when the state asks for a
    // password.
    m_passwordBlock = new QWidget(card);
    auto *passwordLayout = new QHBoxLayout(m_passwordBlock);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    m_password = field(QStringLiteral("Telegram two-step verification password"), true, m_passwordBlock);
    passwordLayout->addWidget(m_password, 1);
    m_login = new AppButton(QStringLiteral("Complete Telegram login"), AppButton::Kind::Bordered, m_passwordBlock);
    passwordLayout->addWidget(m_login);
    m_passwordBlock->hide();
    layout->addWidget(m_passwordBlock);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_install = new AppButton(QString(), AppButton::Kind::Bordered, card);
    m_connect = new AppButton(QStringLiteral("Connect / Pair"), AppButton::Kind::Prominent, card);
    m_disconnect = new AppButton(QStringLiteral("Disconnect"), AppButton::Kind::Bordered, card);
    m_unlink = new AppButton(QStringLiteral("Unlink"), AppButton::Kind::Bordered, card);
    // The order of this list is the order of the buttons from left to right.
    for (AppButton *button : {m_install, m_connect, m_disconnect, m_unlink})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The payload is built at click time, so it holds what the fields say then. The task that
    // run() returns is dropped: a QCoro task starts at once and continues without its handle.
    connect(m_install, &QPushButton::clicked, this,
            [this] { run(Rules::actionPath(m_name, QStringLiteral("setup")), Rules::setupPayload(nodePath()), clearNothing); });
    connect(m_connect, &QPushButton::clicked, this, [this] {
        run(Rules::actionPath(m_name, QStringLiteral("connect")),
            Rules::connectPayload(m_name, apiID(), apiHash(), nodePath()), clearHash);
    });
    // Disconnect and Unlink post to the same "disconnect" action; the flag tells them apart, false
    // here and true for Unlink.
    connect(m_disconnect, &QPushButton::clicked, this, [this] {
        run(Rules::actionPath(m_name, QStringLiteral("disconnect")), Rules::disconnectPayload(false), clearNothing);
    });
    connect(m_unlink, &QPushButton::clicked, this, [this] {
        run(Rules::actionPath(m_name, QStringLiteral("disconnect")), Rules::disconnectPayload(true), clearNothing);
    });
    // This path is written out rather than built from m_name, so it stays the Telegram one on
    // either card.
    connect(m_login, &QPushButton::clicked, this, [this] {
        run(QStringLiteral("telegram/password"), Rules::passwordPayload(password()), clearPassword);
    });
    // The login button depends on the password text, so each edit recomputes the controls. The
    // clear() in run() passes through here too.
    connect(m_password, &QLineEdit::textChanged, this, &ChannelConnectionCard::refreshControls);

    refresh();
}

QString ChannelConnectionCard::apiID() const
{
    return m_apiID ? m_apiID->text() : QString();
}

QString ChannelConnectionCard::apiHash() const
{
    return m_apiHash ? m_apiHash->text() : QString();
}

QString ChannelConnectionCard::nodePath() const
{
    return m_nodePathField ? m_nodePathField->text() : m_hiddenNodePath;
}

QString ChannelConnectionCard::password() const
{
    return m_password->text();
}

// The old stored path must be read before m_entry is overwritten. Say the stored path is
// "/usr/bin/node" and the user has typed "/opt/node": an entry with the same stored path leaves
// the typing alone, one storing "/usr/local/bin/node" replaces it, and one with no stored path
// sets "node".
void ChannelConnectionCard::setEntry(const JSONValue &entry)
{
    const std::optional<QString> before = Rules::storedNodePath(m_entry);
    m_entry = entry;
    const std::optional<QString> after = Rules::storedNodePath(m_entry);
    // A path being typed is replaced only when the backend reports another stored one.
    if (after != before) {
        const QString path = after.value_or(QStringLiteral("node"));
        if (m_nodePathField)
            m_nodePathField->setText(path);
        else
            m_hiddenNodePath = path;
    }
    refresh();
}

void ChannelConnectionCard::setBusy(bool busy)
{
    // None of the texts depend on the busy flag, so a change needs the controls alone and not a
    // full refresh().
    if (m_busy == busy)
        return;
    m_busy = busy;
    refreshControls();
}

void ChannelConnectionCard::refresh()
{
    const QString state = Rules::state(m_entry);
    // The backend words these: each is cut to its bound before layout.
    m_pill->setTitle(BoundedText::title(Rules::pillTitle(state)));
    m_pill->setTint(Rules::pillIsGreen(state) ? AppTheme::systemGreen() : AppTheme::secondaryText());
    m_detail->setText(BoundedText::description(Rules::detail(m_entry)));
    m_install->setText(BoundedText::title(Rules::installTitle(m_entry)));
    if (m_apiHash)
        m_apiHash->setPlaceholderText(BoundedText::title(Rules::hashPlaceholder(m_entry)));
    updateQRCode();
    refreshControls();
}

void ChannelConnectionCard::refreshControls()
{
    const Rules::Controls controls = Rules::controls(Rules::state(m_entry), m_busy, password());
    // The casts give the list a single element type. Whichever card this is, at least one of these
    // pointers is null, hence the test inside the loop.
    for (QWidget *widget : {static_cast<QWidget *>(m_apiID), static_cast<QWidget *>(m_apiHash),
                            static_cast<QWidget *>(m_nodePathField), static_cast<QWidget *>(m_install),
                            static_cast<QWidget *>(m_connect)}) {
        if (widget)
            widget->setEnabled(!controls.locked);
    }
    m_disconnect->setEnabled(controls.disconnectEnabled);
    m_unlink->setEnabled(controls.unlinkEnabled);
    m_passwordBlock->setVisible(controls.passwordBlockShown);
    m_login->setEnabled(controls.loginEnabled);
}

// Polls repeat the same code: it is decoded once per distinct text.
void ChannelConnectionCard::updateQRCode()
{
    const std::optional<QString> source = Rules::qrSource(m_entry);
    // Comparing the optionals also covers a code that appears or goes away. Three entries with the
    // same text raise m_qrDecodes by one, not three.
    if (source != m_qrSource) {
        m_qrSource = source;
        // The old image is dropped first, so a text that fails to decode leaves a null image
        // instead of the previous code. The failed text is remembered as well and is not tried
        // again until it changes.
        m_qrImage = QImage();
        if (source) {
            ++m_qrDecodes;
            m_qrImage = Rules::decodeQRCode(*source).value_or(QImage());
        }
        if (!m_qrImage.isNull()) {
            // Each module stays a sharp square: no smoothing.
            const QImage scaled =
                m_qrImage.scaled(qrFrame, qrFrame, Qt::KeepAspectRatio, Qt::FastTransformation);
            // The image is fitted into the 240 pixel frame with its proportions kept: a 120 by 120
            // code doubles, each source pixel becoming a 2 by 2 block.
            m_qr->setPixmap(QPixmap::fromImage(scaled));
        } else {
            m_qr->clear();
        }
    }
    m_qr->setVisible(!m_qrImage.isNull());
}

// The path and payload are taken by value because the coroutine outlives the click handler that
// passed them; references would dangle after the first suspension.
QCoro::Task<> ChannelConnectionCard::run(QString path, JSONValue::Object payload, int clearOnSuccess)
{
    QPointer<ChannelConnectionCard> self(this);
    if (!m_perform)
        co_return;
    auto action = m_perform(path, payload);
    const bool accepted = co_await action;
    // The card may be destroyed while the action is awaited, so self is tested before any member
    // is touched. A refused action leaves the typed secret in place for another attempt.
    if (!self || !accepted)
        co_return;
    // Connect asks for clearHash on both cards, but the WhatsApp card has no hash field to empty.
    if (clearOnSuccess == clearHash && m_apiHash)
        m_apiHash->clear();
    else if (clearOnSuccess == clearPassword)
        m_password->clear();
}
