#pragma once

#include "chat/ChatFilesBarModel.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class ActivityIndicator;
class ChatModel;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

// A caption-sized plain button: a symbol and a title in the secondary text colour.
class ChatFilesActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    ChatFilesActionButton(const QString &symbol, const QString &title, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    bool m_hovering = false;
};

// One chip of the bar (the working folder or an attachment): a symbol, a
// one-line title, optional controls and a remove button, in a capsule outline.
class ChatFileChip : public QWidget
{
    Q_OBJECT
public:
    ChatFileChip(const QString &symbol, const QString &title, const QString &removeHelp, QWidget *parent = nullptr);

    QString title() const;
    QLabel *titleLabel() const { return m_title; }
    QToolButton *removeButton() const { return m_remove; }
    // Controls between the title and the remove button.
    void addControl(QWidget *control);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_layout;
    QLabel *m_title;
    QToolButton *m_remove;
};

// The bar at the top of the composer (ChatFilesComposerView): "Attach files"
// and "Working folder", a spinner while it loads or changes something, the
// folder chip and one chip per attachment, and the last failure. It loads
// when first shown and again when the active chat or the backend changes.
class ChatFilesComposerView : public QWidget
{
    Q_OBJECT
public:
    explicit ChatFilesComposerView(ChatModel *chat, QWidget *parent = nullptr);

    ChatFilesBarModel *model() const { return m_model; }

    ChatFilesActionButton *attachButton() const { return m_attach; }
    ChatFilesActionButton *folderButton() const { return m_chooseFolder; }
    QWidget *controlsRow() const { return m_controls; }
    ActivityIndicator *spinner() const { return m_spinner; }
    QScrollArea *chipsRow() const { return m_chipsArea; }
    ChatFileChip *folderChip() const { return m_folderChip; }
    QCheckBox *readOnlyBox() const { return m_readOnly; }
    QList<ChatFileChip *> attachmentChips() const { return m_attachmentChips; }
    QLabel *errorLabel() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildChips();
    void refreshState();

    ChatFilesBarModel *m_model;
    QPointer<ChatModel> m_chat;
    QWidget *m_controls;
    ChatFilesActionButton *m_attach;
    ChatFilesActionButton *m_chooseFolder;
    ActivityIndicator *m_spinner;
    QScrollArea *m_chipsArea;
    QWidget *m_chips;
    QHBoxLayout *m_chipsLayout;
    ChatFileChip *m_folderChip = nullptr;
    QCheckBox *m_readOnly = nullptr;
    QList<ChatFileChip *> m_attachmentChips;
    QLabel *m_error;
};
