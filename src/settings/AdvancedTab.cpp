/*
 * Builds the settings page as three stacked blocks: application updates, the local runtime form
 * and the maintenance actions. The constructor creates the widgets first, then connects the
 * backend's state and the settings' keyring warning to two refresh methods, and finally calls both
 * once to show the current values. Both refresh methods use widgets made by buildMaintenance()
 * without a null check, so they must not run before it. The settings and the backend are held as
 * QPointer and tested before use, so the page also works without either.
 */
#include "settings/AdvancedTab.h"

#include "client/AppSettings.h"
#include "runtime/AppPaths.h"
#include "runtime/BackendManager.h"
#include "settings/AppUpdatesView.h"
#include "settings/RoleTabRows.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPage.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TextFields.h"
#include "ui/UIComponents.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

// A group of the form: its title over a card (the updates pane brings its own title).
SurfaceCard *group(const QString &title, QWidget *parent)
{
    SurfaceCard *card = RoleTabRows::card(10, parent);
    // An empty title adds no label at all, so the card has no blank first row.
    if (!title.isEmpty()) {
        auto *header = new QLabel(title, card);
        // Plain text keeps QLabel from guessing the format and reading markup in a title.
        header->setTextFormat(Qt::PlainText);
        QFont font = header->font();
        font.setBold(true);
        header->setFont(font);
        card->contentLayout()->addWidget(header);
    }
    return card;
}

QLineEdit *formField(const QString &label, const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(label);
    TextFields::applyStyle(field);
    return field;
}

} // namespace

AdvancedTab::AdvancedTab(AppSettings *settings, BackendManager *backend, AppUpdater *updater, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_backend(backend),
      m_opener([](const QUrl &folder) { QDesktopServices::openUrl(folder); })
{
    m_page = SettingsPage::filling(this);

    SurfaceCard *updates = group(QString(), nullptr);
    m_updates = new AppUpdatesView(updater, UpdaterBackend::of(backend), updates);
    updates->contentLayout()->addWidget(m_updates);
    m_page->addBlock(updates);
    m_page->addBlock(buildRuntime());
    m_page->addBlock(buildMaintenance());

    if (m_backend)
        connect(m_backend, &BackendManager::stateChanged, this, &AdvancedTab::refreshReinstall);
    if (m_settings)
        connect(m_settings, &AppSettings::providerSecretStorageWarningChanged, this, &AdvancedTab::refreshWarning);
    // The signals report only later changes. Without these two calls, an installation already
    // running or a warning already present would not show until the next change.
    refreshReinstall();
    refreshWarning();
}

void AdvancedTab::setFolderOpener(FolderOpener opener)
{
    // An empty function is accepted: revealDataFolder() then opens nothing.
    m_opener = std::move(opener);
}

QWidget *AdvancedTab::buildRuntime()
{
    SurfaceCard *card = group(QStringLiteral("Local runtime"), nullptr);
    auto *rows = new QWidget(card);
    auto *form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Lets the line edits widen with the page on every platform; some styles would otherwise keep
    // them at their size hint.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(8);

    // The placeholder is the same default that dataFolderPath() falls back to, so an empty field
    // shows the folder that will be opened.
    m_dataDir = formField(QStringLiteral("Data folder"), AppPaths::defaultDataFolder, rows);
    m_python = formField(QStringLiteral("Python override"), QStringLiteral("Use the app's private environment"), rows);
    m_source = formField(QStringLiteral("Backend source"),
                         QStringLiteral("Only needed outside the installed application"), rows);
    form->addRow(QStringLiteral("Data folder"), m_dataDir);
    form->addRow(QStringLiteral("Python override"), m_python);
    form->addRow(QStringLiteral("Backend source"), m_source);
    card->contentLayout()->addWidget(rows);

    // Without settings the three fields still appear, but they are bound to nothing and typed text
    // is not stored.
    if (m_settings) {
        using namespace SettingsBindings;
        bindText(m_dataDir, m_settings, &AppSettings::dataDir, &AppSettings::setDataDir,
                 &AppSettings::dataDirChanged);
        bindText(m_python, m_settings, &AppSettings::pythonPath, &AppSettings::setPythonPath,
                 &AppSettings::pythonPathChanged);
        bindText(m_source, m_settings, &AppSettings::backendSource, &AppSettings::setBackendSource,
                 &AppSettings::backendSourceChanged);
    }
    return card;
}

QWidget *AdvancedTab::buildMaintenance()
{
    SurfaceCard *card = group(QStringLiteral("Maintenance"), nullptr);
    auto *buttons = new QWidget(card);
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_reveal = new AppButton(QStringLiteral("Reveal Data Folder"), AppButton::Kind::Bordered, buttons);
    m_reinstall = new AppButton(QStringLiteral("Reinstall Backend…"), AppButton::Kind::Bordered, buttons);
    row->addWidget(m_reveal);
    row->addWidget(m_reinstall);
    // The stretch takes the spare width, which keeps both buttons together at the leading edge.
    row->addStretch(1);
    card->contentLayout()->addWidget(buttons);
    connect(m_reveal, &QPushButton::clicked, this, &AdvancedTab::revealDataFolder);
    connect(m_reinstall, &QPushButton::clicked, this, &AdvancedTab::reinstallBackend);

    m_note = RoleTabRows::caption(keyringNoteText, card);
    card->contentLayout()->addWidget(m_note);

    // The keyring's own words, shown as text and selectable for copying.
    m_warningRow = new QWidget(card);
    auto *warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    const QFont caption = AppFont::style(TextStyle::Caption);
    // The symbol is as high as one caption line and aligned to the top, so it stays beside the
    // first line when the warning wraps.
    warning->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), AppTheme::systemOrange(),
                                      QFontMetrics(caption).height(), m_warningRow),
                       0, Qt::AlignTop);
    m_warning = plainLabel(QString(), caption, AppTheme::systemOrange(), m_warningRow);
    m_warning->setWordWrap(true);
    m_warning->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    warning->addWidget(m_warning, 1);
    card->contentLayout()->addWidget(m_warningRow);
    return card;
}

QString AdvancedTab::dataFolderPath(const QString &dataDir)
{
    // Only a truly empty setting selects the default. A single space is not empty and is passed on
    // as typed, since nothing is trimmed here.
    return BackendManager::expandTilde(dataDir.isEmpty() ? AppPaths::defaultDataFolder : dataDir);
}

void AdvancedTab::revealDataFolder()
{
    // The setting is read at each click, so a changed data folder takes effect without rebuilding
    // the page.
    const QString path = dataFolderPath(m_settings ? m_settings->dataDir() : QString());
    if (m_opener)
        m_opener(QUrl::fromLocalFile(path));
}

void AdvancedTab::reinstallBackend()
{
    // No confirmation: setup stops a running backend itself, and its
    // failures show as the backend's failed state.
    if (m_backend)
        m_backend->setup();
}

void AdvancedTab::refreshReinstall()
{
    // With no backend this is false, so the button stays enabled and a click does nothing.
    const bool installing = m_backend && m_backend->state().is(BackendManager::Phase::Installing);
    m_reinstall->setEnabled(!installing);
}

void AdvancedTab::refreshWarning()
{
    const std::optional<QString> warning =
        m_settings ? m_settings->providerSecretStorageWarning() : std::optional<QString>();
    m_warning->setText(warning.value_or(QString()));
    // Visibility follows the presence of a warning, not its text: an empty but present string
    // still shows the row, while no value clears the label and hides it.
    m_warningRow->setVisible(warning.has_value());
}
