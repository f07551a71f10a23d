#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "memory/InfoSheet.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class AppSettings;

// The logic of the Stacks screen: the backend's stacks, creating and switching
// the active one (AppSettings.group), the three stack-wide actions with their
// outcome per row and their reply in a sheet, deleting a stack, and which rows
// show their saved results on which tab.
//
// `busy` is the only guard: a switch, an action or a delete returns at once
// while it is set. No reply is dropped for being late; each is applied when it
// arrives (the screen that started it may be gone: a switch or a delete
// changes the active stack, which rebuilds the screen, and its continuation
// then stops). Main thread only.
class StacksModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList names READ names NOTIFY namesChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // One stack-wide action.
    struct Action
    {
        QString button;
        QString tool;
        QString label;       // while running and in the outcome line
        QString titlePrefix; // of the result sheet, followed by the stack
        int tab;             // the saved-results tab it opens on
    };
    static const Action &summarizeAction();
    static const Action &clustersAction();
    static const Action &clearAction();
    // The running label of a tool: "Clearing stack" for any tool but the first two.
    static QString labelFor(const QString &tool);
    // The action's stack: "group_id" when a string, else a string first element
    // of "group_ids"; none otherwise.
    static std::optional<QString> stackOf(const JSONValue::Object &arguments);

    static constexpr double deleteTimeout = 120;
    static inline const QString fallbackStack = QStringLiteral("main");
    static inline const QString deletingLabel = QStringLiteral("Running: Deleting stack\u2026");
    static inline const QString noClientText = QStringLiteral("Start the backend to manage Stacks.");

    static QString clearQuestion(const QString &stack);
    static inline const QString clearMessage = QStringLiteral(
        "This permanently removes Memories, Flows, summaries, clusters and Blocks from this stack, and empties its "
        "Space layouts. This cannot be undone.");
    static QString deleteQuestion(const QString &stack);
    static inline const QString deleteMessage = QStringLiteral(
        "Permanently deletes this stack and all its Spaces, Blocks, Memories, Flows, summaries, clusters, Scripts, "
        "Plays and Cron Jobs. Chats are kept. This cannot be undone.");

    // The settings are not owned and must outlive the model.
    explicit StacksModel(AppSettings *settings, QObject *parent = nullptr);

    // ---- inputs ----
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }
    QString activeStack() const; // AppSettings.group, read when asked

    // ---- state ----
    const QStringList &names() const { return m_names; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<InfoSheet> &output() const { return m_output; }
    void closeOutput();
    const std::optional<QString> &clearTarget() const { return m_clearTarget; }
    void setClearTarget(const std::optional<QString> &stack);
    const std::optional<QString> &deleteTarget() const { return m_deleteTarget; }
    void setDeleteTarget(const std::optional<QString> &stack);
    const QSet<QString> &expanded() const { return m_expanded; }
    bool isExpanded(const QString &stack) const { return m_expanded.contains(stack); }
    void toggleExpanded(const QString &stack);
    const QHash<QString, int> &resultRevisions() const { return m_resultRevisions; }
    const QHash<QString, int> &resultTabs() const { return m_resultTabs; }
    const std::optional<QString> &runningStack() const { return m_runningStack; }
    QString runningLabel() const { return m_runningLabel; }
    const QHash<QString, QString> &actionStatuses() const { return m_actionStatuses; }

    // The saved-results panel of a row: the tab it opens on, and its identity
    // ("name:revision"); a new identity means a fresh panel.
    int panelTab(const QString &stack) const { return m_resultTabs.value(stack, 0); }
    QString panelIdentity(const QString &stack) const;

    // ---- what the controls allow ----
    bool canRefresh() const { return !m_busy && m_client.has_value(); }
    bool canCreate() const; // not busy, a client, a non-blank field
    bool canSwitchTo(const QString &stack) const { return !m_busy && stack != activeStack(); }
    bool canRunActions() const { return !m_busy && m_client.has_value(); }

    // ---- operations (never throw; failures end in error()) ----
    QCoro::Task<> load();
    QCoro::Task<> select(QString name);
    QCoro::Task<> run(QString tool, JSONValue::Object arguments, QString title);
    QCoro::Task<> deleteStack(QString stack);

    // The action bar's buttons.
    void summarize(const QString &stack);
    void buildClusters(const QString &stack);
    // The confirmations' destructive buttons: close the dialog, then act on its stack.
    void confirmClear();
    void confirmDelete();

signals:
    void namesChanged();
    void nameChanged();
    void busyChanged();
    void errorChanged();
    void outputChanged();
    void clearTargetChanged();
    void deleteTargetChanged();
    // Any per-row state: expansion, tabs, revisions, running stack and label, outcomes.
    void rowsChanged();
    void clientChanged();
    void activeStackChanged();

private:
    void setNames(const QStringList &names);
    void setBusy(bool busy);
    void setError(const std::optional<QString> &error);
    void setRunning(const std::optional<QString> &stack, const QString &label);
    void runAction(const Action &action, const QString &stack, JSONValue::Object arguments);

    QPointer<AppSettings> m_settings;
    std::optional<APIClient> m_client;
    QStringList m_names;
    QString m_name;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<InfoSheet> m_output;
    std::optional<QString> m_clearTarget;
    std::optional<QString> m_deleteTarget;
    QSet<QString> m_expanded;
    QHash<QString, int> m_resultRevisions;
    QHash<QString, int> m_resultTabs;
    std::optional<QString> m_runningStack;
    QString m_runningLabel;
    QHash<QString, QString> m_actionStatuses;
};
