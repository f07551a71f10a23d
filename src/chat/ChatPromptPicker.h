#pragma once

#include "chat/PromptLibraryItem.h"
#include "ui/UIComponents.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

class PromptEmptyState;
class PromptLibraryStore;
class PromptList;
class PromptSearchField;
class QLabel;
class QLineEdit;
class QScrollArea;

// One saved prompt in the picker: its title on one line and up to two lines
// of its text; pressing it chooses the prompt.
class PromptPickerRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PromptPickerRow(const PromptLibraryItem &item, QWidget *parent = nullptr);

    const PromptLibraryItem &item() const { return m_item; }
    // The text lines drawn at a width (at most two, the second elided).
    QStringList textLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int textLineLimit = 2;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PromptLibraryItem m_item;
    bool m_hovering = false;
};

// The picker's popup: the library's total, a search field while the library
// holds prompts, and the matching prompts (or a line saying there are none).
class PromptPickerPopup : public QFrame
{
    Q_OBJECT

public:
    using Choose = std::function<void(const QString &text)>;

    PromptPickerPopup(PromptLibraryStore *store, Choose onChoose, QWidget *parent = nullptr);

    // Places the popup under `anchor`, centred on it (above it when there is
    // no room below), and shows it.
    void showBelow(QWidget *anchor);
    void clearSearch();
    QString searchText() const;
    QList<PromptLibraryItem> visiblePrompts() const;

    QLabel *countLabel() const { return m_count; }
    PromptSearchField *searchBox() const { return m_search; }
    QLineEdit *searchField() const;
    QScrollArea *list() const;
    QList<PromptPickerRow *> rows() const;
    PromptEmptyState *emptyState() const { return m_empty; }

    static constexpr int popupWidth = 320;
    static constexpr int popupHeight = 380;
    // Kept between the popup and the window's edge when it is moved inside.
    static constexpr int windowMargin = 8;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void rebuild();

    QPointer<PromptLibraryStore> m_store;
    QPointer<QWidget> m_anchor;
    Choose m_onChoose;
    QLabel *m_count = nullptr;
    PromptSearchField *m_search = nullptr;
    PromptList *m_list = nullptr;
    PromptEmptyState *m_empty = nullptr;
    // The library and search the rows were made for.
    std::optional<std::pair<QList<PromptLibraryItem>, QString>> m_built;
};

// The composer's round prompt button: opens a popup of the saved prompts;
// choosing one hands its text to the composer and closes the popup. It only
// reads the library, afresh when it appears, when pressed and when the popup
// shows.
class ChatPromptPicker : public CircleIconButton
{
    Q_OBJECT

public:
    using Select = std::function<void(const QString &text)>;

    // No store: the application's shared one.
    explicit ChatPromptPicker(Select onSelect, PromptLibraryStore *store = nullptr, QWidget *parent = nullptr);

    bool isPresented() const;
    QString searchText() const;
    PromptPickerPopup *popup() const { return m_popup; }

    static inline const QString help = QStringLiteral("Insert a saved prompt");
    static inline const QString accessibleTitle = QStringLiteral("Prompt Library");
    static constexpr int diameter = 30;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void present();
    void choose(const QString &text);

    Select m_onSelect;
    QPointer<PromptLibraryStore> m_store;
    PromptPickerPopup *m_popup = nullptr;
};
