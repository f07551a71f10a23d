#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AppButton;
class MCPLiveApply;
class QLabel;
class QVBoxLayout;
class StatusPill;
class ToggleSwitch;
struct ToolSettingRow;

// A capsule of a symbol and a title, accent-coloured while active.
class CapabilityBadge final : public QWidget
{
    Q_OBJECT
public:
    CapabilityBadge(const QString &title, const QString &symbol, bool active, QWidget *parent = nullptr);
    bool isActive() const { return m_active; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_active;
};

// One of the two cards of the tool registry: the built-in tools grouped by
// category, or the tools of the external MCP servers in one flat list. Built
// afresh from the registry on every change; a switch shows the backend's
// state until a reply says otherwise.
class ToolRegistryCard final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { builtIn, external };

    ToolRegistryCard(Kind kind, MCPLiveApply *live, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    // Rebuilds from the registry, the live status and the backend's client.
    void refresh();

    StatusPill *pill() const { return m_pill; }
    AppButton *enableAllButton() const { return m_enableAll; }
    AppButton *disableAllButton() const { return m_disableAll; }
    QWidget *progress() const { return m_progress; }
    CapabilityBadge *toolsBadge() const { return m_badge; } // built-in card only
    // The caption shown without rows (nullptr while rows are shown).
    QLabel *emptyText() const { return m_emptyText; }
    // The category titles in the order shown.
    QStringList categories() const;
    ToggleSwitch *categorySwitch(const QString &category) const;
    QLabel *categoryCount(const QString &category) const;
    ToggleSwitch *rowSwitch(const QString &toolID) const;
    // The tool ids in the order shown.
    QStringList shownTools() const;

    static inline const QString builtInTitle = QStringLiteral("Tools available to the model");
    static inline const QString builtInSubtitle =
        QStringLiteral("Built-in tools that can be passed to the configured chat model.");
    static inline const QString externalTitle = QStringLiteral("External MCP capabilities");

private:
    QWidget *buildContent();
    QWidget *header(QWidget *parent, const QString &title, const QString &subtitle);
    QWidget *bulkActions(QWidget *parent, const QList<ToolSettingRow> &rows);
    QWidget *toolRow(QWidget *parent, const ToolSettingRow &row);
    void send(const QMap<QString, bool> &states);

    Kind m_kind;
    QPointer<MCPLiveApply> m_live;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    StatusPill *m_pill = nullptr;
    AppButton *m_enableAll = nullptr;
    AppButton *m_disableAll = nullptr;
    QWidget *m_progress = nullptr;
    CapabilityBadge *m_badge = nullptr;
    QLabel *m_emptyText = nullptr;
};
