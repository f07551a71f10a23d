#include "settings/MCPServerEditor.h"

#include "client/AppSettings.h"
#include "settings/RoleTabRows.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using TextStyle = AppFont::TextStyle;

namespace {

struct Transport
{
    QString value;
    QString label;
};

const QList<Transport> &transports()
{
    static const QList<Transport> list{
        {u"stdio"_s, u"stdio"_s},
        {u"streamable-http"_s, u"streamable HTTP"_s},
        {u"sse"_s, u"SSE"_s},
    };
    return list;
}

// Sets a field's text only when it differs, so the cursor of a field the
// user is typing in stays where it is.
void showText(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

} // namespace

std::optional<QString> FileDialogDirectoryChooser::chooseDirectory(QWidget *parent, const QString &start)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    dialog.setWindowTitle(message);
    if (!start.isEmpty())
        dialog.setDirectory(start);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

bool MCPServerEditor::looksLikeDesktopAccess(const QString &name)
{
    return name.toLower().contains("desktop"_L1);
}

QString MCPServerEditor::subtitle(const QString &transport)
{
    if (transport == "stdio"_L1)
        return u"Local stdio MCP server"_s;
    return u"Remote "_s + transport + u" MCP server"_s;
}

MCPServerEditor::MCPServerEditor(AppSettings *settings, const QUuid &id, std::shared_ptr<DirectoryChooser> chooser,
                                 QWidget *parent)
    : QWidget(parent), m_settings(settings), m_id(id), m_chooser(std::move(chooser))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // Header: icon, name over transport, the switch and the trash button.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_icon = new SymbolView(u"puzzlepiece.extension"_s, AppTheme::accent(), 24, this);
    m_icon->setFixedSize(24, 24);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = plainLabel(QString(), AppFont::style(TextStyle::Subheadline, QFont::DemiBold), AppTheme::text(), this);
    m_subtitle = RoleTabRows::caption(QString(), this);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    header->addLayout(texts, 1);
    m_enabled = new ToggleSwitch(u"Enabled"_s, this);
    header->addWidget(m_enabled, 0, Qt::AlignTop);
    m_remove = new CircleIconButton(u"trash"_s, u"Remove this MCP server"_s, false, {}, this);
    header->addWidget(m_remove, 0, Qt::AlignTop);
    column->addLayout(header);

    // Name and transport.
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    nameRow->addWidget(RoleTabRows::textField(u"Name"_s, this, &m_name), 1);
    m_name->setPlaceholderText(u"my-mcp"_s);
    QWidget *picker = RoleTabRows::picker(u"Transport"_s, this, &m_transport);
    for (const Transport &transport : transports())
        m_transport->addItem(transport.label, transport.value);
    m_transport->setFixedWidth(190);
    nameRow->addWidget(picker, 0, Qt::AlignBottom);
    column->addLayout(nameRow);

    // The stdio fields.
    m_stdio = new QWidget(this);
    auto *stdio = new QVBoxLayout(m_stdio);
    stdio->setContentsMargins(0, 0, 0, 0);
    stdio->setSpacing(10);
    stdio->addWidget(RoleTabRows::textField(u"Command"_s, m_stdio, &m_command));
    m_command->setPlaceholderText(u"my-mcp-server --stdio"_s);
    auto *directoryRow = new QHBoxLayout;
    directoryRow->setSpacing(8);
    directoryRow->addWidget(RoleTabRows::textField(u"Working Directory"_s, m_stdio, &m_workingDirectory), 1);
    m_workingDirectory->setPlaceholderText(u"/home/yourname/Projects/my-mcp"_s);
    m_choose = new CircleIconButton(u"folder"_s, u"Choose the directory used as the MCP process working directory"_s,
                                    false, {}, m_stdio);
    directoryRow->addWidget(m_choose, 0, Qt::AlignBottom);
    m_clear = new CircleIconButton(u"xmark.circle.fill"_s, u"Clear working directory"_s, false, {}, m_stdio);
    directoryRow->addWidget(m_clear, 0, Qt::AlignBottom);
    stdio->addLayout(directoryRow);
    QLabel *note = plainLabel(u"The MCP process is launched with this directory as its current working directory."_s,
                              AppFont::style(TextStyle::Caption2), AppTheme::secondaryText(), m_stdio);
    note->setWordWrap(true);
    stdio->addWidget(note);
    column->addWidget(m_stdio);

    // The remote field.
    m_remote = RoleTabRows::textField(u"Server URL"_s, this, &m_url);
    m_url->setPlaceholderText(u"http://127.0.0.1:8000/mcp"_s);
    column->addWidget(m_remote);

    // The warning of a server that reaches the desktop.
    m_warning = new QWidget(this);
    auto *warningRow = new QHBoxLayout(m_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    const QFont captionFont = AppFont::style(TextStyle::Caption);
    warningRow->addWidget(new SymbolView(u"exclamationmark.triangle.fill"_s, AppTheme::systemOrange(),
                                         QFontMetrics(captionFont).height(), m_warning));
    warningRow->addWidget(plainLabel(warning, captionFont, AppTheme::systemOrange(), m_warning), 1);
    column->addWidget(m_warning);

    connect(m_enabled, &QAbstractButton::clicked, this, [this](bool on) {
        update([on](MCPServerEntry &entry) { entry.enabled = on; });
    });
    connect(m_remove, &QAbstractButton::clicked, this, [this] {
        if (m_settings)
            m_settings->removeMCPServer(m_id); // at once, no confirmation
    });
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        update([&text](MCPServerEntry &entry) { entry.name = text; });
    });
    connect(m_transport, &QComboBox::activated, this, [this](int index) {
        const QString value = m_transport->itemData(index).toString();
        update([&value](MCPServerEntry &entry) { entry.transport = value; });
    });
    connect(m_command, &QLineEdit::textEdited, this, [this] { m_commandEdited = true; });
    connect(m_command, &QLineEdit::editingFinished, this, &MCPServerEditor::commitCommand);
    connect(m_workingDirectory, &QLineEdit::textEdited, this, [this](const QString &text) {
        update([&text](MCPServerEntry &entry) { entry.workingDirectory = text; });
    });
    connect(m_choose, &QAbstractButton::clicked, this, &MCPServerEditor::chooseWorkingDirectory);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        update([](MCPServerEntry &entry) { entry.workingDirectory.clear(); });
    });
    connect(m_url, &QLineEdit::textEdited, this, [this](const QString &text) {
        update([&text](MCPServerEntry &entry) { entry.url = text; });
    });
    refresh();
}

std::optional<MCPServerEntry> MCPServerEditor::entry() const
{
    if (!m_settings)
        return std::nullopt;
    for (const MCPServerEntry &entry : m_settings->mcpServers()) {
        if (entry.id == m_id)
            return entry;
    }
    return std::nullopt;
}

template <typename Change>
void MCPServerEditor::update(Change change)
{
    if (!m_settings)
        return;
    QList<MCPServerEntry> entries = m_settings->mcpServers();
    for (MCPServerEntry &entry : entries) {
        if (entry.id == m_id)
            change(entry);
    }
    m_settings->setMcpServers(entries);
}

void MCPServerEditor::commitCommand()
{
    if (!m_commandEdited)
        return;
    m_commandEdited = false;
    const QString text = m_command->text();
    update([&text](MCPServerEntry &entry) { entry.command = text; });
}

void MCPServerEditor::chooseWorkingDirectory()
{
    const std::optional<MCPServerEntry> current = entry();
    if (!current || !m_chooser)
        return;
    QPointer<MCPServerEditor> self(this);
    const std::optional<QString> chosen = m_chooser->chooseDirectory(window(), current->workingDirectory);
    if (!self || !chosen)
        return;
    const QString path = *chosen;
    update([&path](MCPServerEntry &entry) { entry.workingDirectory = path; });
}

void MCPServerEditor::refresh()
{
    const std::optional<MCPServerEntry> current = entry();
    if (!current)
        return;
    const bool desktop = looksLikeDesktopAccess(current->name);
    m_icon->setSymbol(desktop ? u"desktopcomputer"_s : u"puzzlepiece.extension"_s);
    m_title->setText(current->name.isEmpty() ? unnamed : current->name);
    m_subtitle->setText(subtitle(current->transport));
    m_enabled->setChecked(current->enabled);
    showText(m_name, current->name);
    // An unknown stored transport selects nothing and stays as it is.
    m_transport->setCurrentIndex(m_transport->findData(current->transport));
    const bool stdio = current->transport == "stdio"_L1;
    m_stdio->setVisible(stdio);
    m_remote->setVisible(!stdio);
    if (!m_commandEdited)
        showText(m_command, current->command);
    showText(m_workingDirectory, current->workingDirectory);
    m_clear->setVisible(!current->workingDirectory.isEmpty());
    showText(m_url, current->url);
    m_warning->setVisible(desktop);
}

void MCPServerEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 10), AppTheme::withOpacity(AppTheme::text(), 0.035));
}
