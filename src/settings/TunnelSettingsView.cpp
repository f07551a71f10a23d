/*
 * Shows the form for the ChatGPT tunnel and runs the start and stop of it. The executable and the
 * two IDs go to QSettings on each user edit, while the runtime key goes to the keychain only on
 * save or start. Starting runs as a coroutine that stores the key, brings up the backend and then
 * starts the tunnel with the client it got. Whatever changes, be it the error text, the starting
 * flag or the tunnel's own signals, ends in refresh(), which derives the labels, buttons and pill
 * from the current state.
 */
#include "settings/TunnelSettingsView.h"

#include "client/ErrorDescription.h"
#include "client/KeychainVault.h"
#include "runtime/BackendManager.h"
#include "runtime/TunnelManager.h"
#include "settings/RoleTabRows.h"
#include "settings/SettingsPage.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QShowEvent>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

const QString heading = QStringLiteral("ChatGPT Tunnel");
const QString description = QStringLiteral(
    "Connect ChatGPT to enabled built-in and external MCP tools through OpenAI Secure MCP Tunnel. Tool access "
    "follows the toggles in MCP Tools; external servers must be enabled and reachable.");
const QString keyNote = QStringLiteral(
    "Settings can be configured before backend startup. The runtime key is saved in the system keyring.");
const QString keepOpenNote = QStringLiteral(
    "Keep the app open while using ChatGPT. Stopping or restarting the backend also stops the tunnel.");

// Gives the fallback when there is no store or the key was never written. A stored empty text
// counts as a value: an executable field that was cleared comes back empty, not as the default.
QString storedText(QSettings *store, const QString &key, const QString &fallback = {})
{
    return store ? store->value(key, fallback).toString() : fallback;
}

// A labelled field that writes its setting on user edits only.
QWidget *settingField(const QString &title, QSettings *store, const QString &key, QString *value, QWidget *parent,
                      QLineEdit **field)
{
    // Creates the line edit and returns it through field, which the next lines already use. The
    // value pointer is kept by the edit handler, so it must stay valid as long as the field can be
    // edited; the callers pass members of the view that holds the field.
    QWidget *row = RoleTabRows::textField(title, parent, field);
    (*field)->setPlaceholderText(title);
    (*field)->setText(*value);
    QPointer<QSettings> target(store);
    // textEdited is not emitted by setText, so filling in a default does not write it to the
    // store. If the store has been destroyed, the edit still updates the value that the next start
    // uses.
    QObject::connect(*field, &QLineEdit::textEdited, *field, [target, key, value](const QString &text) {
        *value = text;
        if (target)
            target->setValue(key, text);
    });
    return row;
}

} // namespace

// The tunnel is taken from the backend parameter and may be null, in which case the form still
// works but cannot start anything. The texts are read before the body runs, because the fields are
// filled from these members.
TunnelSettingsView::TunnelSettingsView(BackendManager *backend, QSettings *store, QWidget *parent)
    : QWidget(parent), m_backend(backend), m_tunnel(backend ? backend->tunnel() : nullptr), m_store(store),
      m_executable(storedText(store, executableKey, defaultExecutable)),
      m_tunnelID(storedText(store, tunnelIDKey)), m_organizationID(storedText(store, organizationIDKey))
{
    SettingsPage *page = SettingsPage::filling(this);
    SurfaceCard *card = RoleTabRows::card(12);
    QVBoxLayout *rows = card->contentLayout();

    rows->addWidget(plainLabel(heading, AppFont::style(TextStyle::Headline), AppTheme::text(), card));
    QLabel *about = plainLabel(description, AppFont::style(TextStyle::Subheadline), AppTheme::secondaryText(), card);
    about->setWordWrap(true);
    rows->addWidget(about);

    rows->addWidget(settingField(QStringLiteral("tunnel-client executable"), store, executableKey, &m_executable, card,
                                 &m_executableField));
    rows->addWidget(settingField(QStringLiteral("Tunnel ID"), store, tunnelIDKey, &m_tunnelID, card, &m_tunnelIDField));
    rows->addWidget(settingField(QStringLiteral("Organization ID (optional)"), store, organizationIDKey,
                                 &m_organizationID, card, &m_organizationIDField));

    const QString keyTitle = QStringLiteral("Runtime API key");
    // Built without settingField, so typing a key does not write it to QSettings.
    rows->addWidget(RoleTabRows::textField(keyTitle, card, &m_keyField));
    m_keyField->setPlaceholderText(keyTitle);
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);

    rows->addWidget(RoleTabRows::caption(keyNote, card));
    m_errorLine = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::systemRed(), card);
    m_errorLine->setWordWrap(true);
    rows->addWidget(m_errorLine);
    m_saveStatusLine = RoleTabRows::caption(QString(), card);
    rows->addWidget(m_saveStatusLine);

    auto *actions = new QWidget(card);
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(10);
    m_saveButton = new AppButton(saveTitle, AppButton::Kind::Bordered, actions);
    m_startButton = new AppButton(startTitle, AppButton::Kind::Prominent, actions);
    m_pill = new StatusPill(QString(), AppTheme::secondaryText(), QStringLiteral("network"), actions);
    actionRow->addWidget(m_saveButton);
    actionRow->addWidget(m_startButton);
    actionRow->addWidget(m_pill);
    actionRow->addStretch(1);
    rows->addWidget(actions);
    rows->addWidget(RoleTabRows::caption(keepOpenNote, card));
    page->addBlock(card);

    connect(m_saveButton, &QPushButton::clicked, this, &TunnelSettingsView::save);
    connect(m_startButton, &QPushButton::clicked, this, &TunnelSettingsView::startOrStop);
    if (m_tunnel) {
        connect(m_tunnel, &TunnelManager::statusChanged, this, &TunnelSettingsView::refresh);
        connect(m_tunnel, &TunnelManager::activeChanged, this, &TunnelSettingsView::refresh);
        connect(m_tunnel, &TunnelManager::readyChanged, this, &TunnelSettingsView::refresh);
    }
    // Needs the widgets above to exist, as it uses them without checks. It also sets the first
    // button and pill texts and hides the empty message lines.
    refresh();
}

void TunnelSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the section is shown (not when the window comes back from
    // being minimised), once the vault's early reads are done.
    if (!event->spontaneous())
        KeychainVault::whenPrefetched(this, [this] { loadKey(); });
}

// Replaces the field's content with the stored key, or empties it when there is none, so a key
// typed but not saved does not survive a return to the section. If the read throws, the field
// stays as it is and the error is shown.
void TunnelSettingsView::loadKey()
{
    try {
        m_keyField->setText(KeychainVault::get(TunnelManager::keyEntry).value_or(QString()));
    } catch (...) {
        setKeyError(describeError(std::current_exception()));
    }
}

// Returns false only when the keychain write throws, after showing the error; callers then stop.
bool TunnelSettingsView::storeKey(const QString &key)
{
    if (key.isEmpty())
        return true; // an empty field leaves a stored key alone
    try {
        KeychainVault::set(TunnelManager::keyEntry, key);
        return true;
    } catch (...) {
        setKeyError(describeError(std::current_exception()));
        return false;
    }
}

// Only the key needs storing here, since the other fields are written as they are edited.
void TunnelSettingsView::save()
{
    // Stored as typed; the manager trims the key when a run starts.
    if (!storeKey(m_keyField->text()))
        return;
    setKeyError(QString());
    m_saveStatus = savedText;
    // setKeyError has refreshed already, but before the save status was set.
    refresh();
}

void TunnelSettingsView::startOrStop()
{
    if (m_starting || !m_tunnel)
        return;
    if (m_tunnel->active()) {
        m_tunnel->stop();
        return;
    }
    // Has to come before runStart, which runs at once up to its first wait and may already clear
    // the flag, for example when the key cannot be stored.
    setStarting(true);
    setKeyError(QString());
    // Not tied to the form: the start goes on when the section is left.
    runStart(this, m_backend, m_tunnel, m_executable, m_tunnelID, m_organizationID, m_keyField->text());
}

// Works on its own copies of the texts, so edits made during a start do not affect that run. View,
// backend and tunnel are guarded pointers, because any of them may be destroyed while the
// coroutine waits; each is checked again before use.
QCoro::Task<> TunnelSettingsView::runStart(QPointer<TunnelSettingsView> view, QPointer<BackendManager> backend,
                                           QPointer<TunnelManager> tunnel, QString executable, QString tunnelID,
                                           QString organizationID, QString apiKey)
{
    if (view && !view->storeKey(apiKey)) {
        view->setStarting(false);
        co_return;
    }
    std::optional<APIClient> client;
    // Stays as the message when there is no backend; an exception from the backend start replaces
    // it. An empty client afterwards means failure in both cases.
    QString failure = BackendManager::tunnelSetupMessage();
    if (backend) {
        QCoro::Task<APIClient> ensuring = backend->ensureRunningForTunnel();
        try {
            client = co_await std::move(ensuring);
        } catch (...) {
            failure = describeError(std::current_exception());
        }
    }
    if (!client) {
        if (view) {
            view->setKeyError(failure);
            view->setStarting(false);
        }
        co_return;
    }
    if (tunnel) {
        // Failures of the run itself show in the pill, through the manager's status.
        QCoro::Task<> starting = tunnel->start(*client, executable, tunnelID, organizationID, apiKey);
        co_await std::move(starting);
    }
    if (view)
        view->setStarting(false);
}

// Also carries backend start failures, not just key errors. An empty message hides the line.
void TunnelSettingsView::setKeyError(const QString &message)
{
    m_keyError = message;
    refresh();
}

void TunnelSettingsView::setStarting(bool starting)
{
    m_starting = starting;
    refresh();
}

// While starting, both buttons are disabled, even if the tunnel turns active in the meantime. Once
// the start is over, an active tunnel keeps Save disabled and turns the other button into an
// enabled stop button. Without a tunnel, the pill shows the stopped text.
void TunnelSettingsView::refresh()
{
    const bool active = m_tunnel && m_tunnel->active();
    const bool ready = m_tunnel && m_tunnel->ready();
    m_errorLine->setText(m_keyError);
    m_errorLine->setVisible(!m_keyError.isEmpty());
    m_saveStatusLine->setText(m_saveStatus);
    m_saveStatusLine->setVisible(!m_saveStatus.isEmpty());
    m_saveButton->setEnabled(!m_starting && !active);
    m_startButton->setText(m_starting ? startingTitle : active ? stopTitle : startTitle);
    m_startButton->setEnabled(!m_starting);
    m_pill->setTitle(m_tunnel ? m_tunnel->status() : TunnelManager::stoppedText);
    // Green stands for ready only; a tunnel that is active but not yet ready keeps the muted tint.
    m_pill->setTint(ready ? AppTheme::systemGreen() : AppTheme::secondaryText());
}
