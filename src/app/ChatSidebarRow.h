#pragma once

#include "chat/ChatSummary.h"

#include <QAbstractButton>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <optional>

#include <QMessageBox>

// The title of one chat in the sidebar's chat list: the whole rectangle clicks.
class ChatSelectButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ChatSelectButton(QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QFont titleFont() const;
    bool m_active = false;
};

// The "ellipsis" button of a chat row: 22 by 22, the whole square clicks.
class ChatActionsButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ChatActionsButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One chat of the sidebar's chat list: its select button, its actions button
// and its delete confirmation. The row keeps its hover and pending-delete state
// while a chat with the same id stays in the list; everything else is set by
// the sidebar on every change of the list, the active chat or the section.
class ChatSidebarRow final : public QWidget
{
    Q_OBJECT

public:
    static QString deleteMessage(); // the confirmation's explanation

    ChatSidebarRow(const ChatSummary &session, QWidget *parent = nullptr);

    const ChatSummary &session() const { return m_session; }
    void setSession(const ChatSummary &session);
    // The chat on screen: the Chat section is shown and this chat is the active one.
    bool isActive() const { return m_active; }
    void setActive(bool active);
    // The actions button is disabled while a chat turn runs.
    void setActionsEnabled(bool enabled);

    // Called with the chat's id: the select button, "Delete Chat" in the confirmation.
    void setOnSelect(std::function<void(const QString &)> action) { m_onSelect = std::move(action); }
    void setOnDelete(std::function<void(const QString &)> action) { m_onDelete = std::move(action); }

    bool isHovering() const { return m_hovering; }
    bool pendingDelete() const { return m_confirmation != nullptr; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }
    ChatSelectButton *selectButton() const { return m_select; }
    ChatActionsButton *actionsButton() const { return m_actions; }

    // Presents the delete confirmation (what the actions button does).
    void confirmDelete();

    // The date line of the select button's tooltip: nothing for an empty text
    // or one that is not a strict internet date-time (full date, "T", time with
    // seconds and no fraction, "Z" or a signed hours:minutes offset); otherwise
    // the abbreviated month, the day, the hour and the minute in `locale`, at
    // local time in `zone`.
    static std::optional<QString> sidebarDate(const QString &text, const QLocale &locale = QLocale(),
                                              const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The strict reading of such a text; nothing when it does not qualify.
    static std::optional<QDateTime> parseInternetDateTime(const QString &text);
    // The select button's tooltip: the title, and the date on a second line when there is one.
    static QString toolTipText(const ChatSummary &session, const QLocale &locale = QLocale(),
                               const QTimeZone &zone = QTimeZone::systemTimeZone());

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refresh();

    ChatSummary m_session;
    bool m_active = false;
    bool m_hovering = false;
    ChatSelectButton *m_select;
    ChatActionsButton *m_actions;
    QPointer<QMessageBox> m_confirmation;
    std::function<void(const QString &)> m_onSelect;
    std::function<void(const QString &)> m_onDelete;
};
