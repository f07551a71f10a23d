#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class ActivityIndicator;
class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// A collapsible, searchable chooser of the records a Block links to (its
// parent, prerequisites, knowledge, Flows, Scripts). It edits the owner's list
// of ids (at most one in single mode) and stores nothing itself: candidates
// come from the backend by kind and search text, chosen ids show by the titles
// learned from replies.
//
// Loads: while open, one load per request path; any change of the path (search
// text, ids, Block, stack) or collapsing cancels the current one. A load waits
// 180 ms first, so quick keystrokes send one request; a cancelled load writes
// nothing, so an older reply never overwrites a newer one.
class BlockLinkPicker : public QWidget
{
    Q_OBJECT

public:
    struct Link
    {
        QString id;
        QString title;
        friend bool operator==(const Link &, const Link &) = default;
    };
    // The backend client of the moment, read at every load.
    using ClientSource = std::function<std::optional<APIClient>()>;

    static constexpr std::chrono::milliseconds debounce{180};
    static constexpr int maxSelectedSent = 100;
    static constexpr int listMaxHeight = 150;

    BlockLinkPicker(const QString &label, const QString &kind, bool single, ClientSource client,
                    QWidget *parent = nullptr);

    // ---- the owner's values ----
    const QStringList &ids() const { return m_ids; }
    void setIDs(const QStringList &ids);
    void setBlockID(const QString &blockID);
    QString blockID() const { return m_blockID; }
    void setGroup(const QString &group);
    QString group() const { return m_group; }
    QString label() const { return m_label; }
    QString kind() const { return m_kind; }
    bool isSingle() const { return m_single; }

    // ---- view state ----
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    const QList<Link> &items() const { return m_items; }
    const QHash<QString, QString> &names() const { return m_names; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const { return m_loading; }

    // ---- actions ----
    void check(const QString &id);
    void uncheck(const QString &id); // also "Remove": every occurrence goes

    // ---- derived ----
    QString path() const { return path(m_kind, m_group, m_blockID, m_query, m_ids); }
    QString groupLabel() const { return groupLabel(m_label, int(m_ids.size())); }
    QString displayTitle(const QString &id) const { return m_names.value(id, id); }

    // ---- pure rules ----
    // "/block-link-options?kind=&group_id=&block_id=&q=&selected=…": the items in
    // this order, empty values sent, the first 100 ids only.
    static QString path(const QString &kind, const QString &group, const QString &blockID, const QString &query,
                        const QStringList &ids);
    static QString groupLabel(const QString &label, int count);
    // The {"id", "title"} objects of a reply member, both strings; others skipped.
    static QList<Link> links(const std::optional<JSONValue> &member);
    static QStringList checked(const QStringList &ids, const QString &id, bool single);
    static QStringList unchecked(const QStringList &ids, const QString &id);

    // ---- parts, for tests ----
    QToolButton *disclosureButton() const { return m_disclosure; }
    QLineEdit *searchField() const { return m_search; }
    QList<QCheckBox *> candidateBoxes() const { return m_boxes; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    QLabel *moreLabel() const { return m_moreLabel; }
    ActivityIndicator *progressIndicator() const { return m_progress; }
    QWidget *chosenList() const { return m_chosen; }

signals:
    void idsChanged(const QStringList &ids);
    void stateChanged();

private:
    void assignIDs(const QStringList &ids, bool notify);
    // Starts a new load when the key (the path while open, none while collapsed) changed.
    void refreshKey();
    static QCoro::Task<> load(QPointer<BlockLinkPicker> self, quint64 ticket);
    void refreshView();
    void rebuildChosen();
    void rebuildCandidates();

    QString m_label;
    QString m_kind;
    bool m_single;
    ClientSource m_client;
    QStringList m_ids;
    QString m_blockID;
    QString m_group;

    bool m_open = false;
    QString m_query;
    QList<Link> m_items;
    QHash<QString, QString> m_names;
    bool m_hasMore = false;
    std::optional<QString> m_error;
    bool m_loading = false;
    std::optional<QString> m_key;
    quint64 m_ticket = 0;

    QToolButton *m_disclosure;
    QWidget *m_content;
    QWidget *m_chosen;
    QVBoxLayout *m_chosenLayout;
    QLineEdit *m_search;
    QLabel *m_errorLabel;
    ActivityIndicator *m_progress;
    QLabel *m_emptyLabel;
    QScrollArea *m_list;
    QWidget *m_listBody;
    QVBoxLayout *m_listLayout;
    QLabel *m_moreLabel;
    QList<QCheckBox *> m_boxes;
};
