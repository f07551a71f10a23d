#pragma once

#include "client/JSONValue.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class AppButton;
class AppSettings;
class BackendManager;
class EmptyStateCard;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SearchModel;
class SearchResultRow;
class SegmentedControl;
class WorkspaceHeader;

// The memory Search screen: a query searched in the active stack for facts and
// passages or for entities, the matches listed as cards with their scores, and
// a fact deleted from its card after confirmation. Searches run only on Return,
// the Search button and after a delete; typing, switching the mode, the stack
// or the backend run, and leaving the screen clear the results.
class SearchView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Search");
    static inline const QString subtitle = QStringLiteral("Find facts, passages, and entities in the active stack.");
    static inline const QString placeholder = QStringLiteral("Search your memory\u2026");

    // Neither is owned; either may be absent (no stack, no client).
    SearchView(AppSettings *settings, BackendManager *backend, QWidget *parent = nullptr);
    ~SearchView() override;

    SearchModel *model() const { return m_model; }

    WorkspaceHeader *header() const { return m_header; }
    QLineEdit *queryField() const { return m_field; }
    // The keyboard focus to the query field (the Search row, Ctrl+K).
    void focusQueryField();
    QToolButton *clearButton() const { return m_clear; }
    AppButton *searchButton() const { return m_search; }
    SegmentedControl *modePicker() const { return m_modes; }
    QWidget *errorRow() const { return m_errorRow; }
    QLabel *errorLabel() const { return m_errorLabel; }
    EmptyStateCard *emptyState() const { return m_empty; } // the card of the state; hidden while rows are listed
    QScrollArea *list() const { return m_list; }
    QLabel *countLabel() const { return m_count; }
    QList<SearchResultRow *> rows() const { return m_rows; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool deferWhileHidden();
    void refreshControls();
    void refreshContent();
    void refreshRows();
    void refreshError();
    void confirmDelete();

    SearchModel *m_model;
    WorkspaceHeader *m_header = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    AppButton *m_search = nullptr;
    SegmentedControl *m_modes = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorLabel = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_emptyPage = nullptr;
    EmptyStateCard *m_empty = nullptr;
    QScrollArea *m_list = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_capNote = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<SearchResultRow *> m_rows;
    QPointer<QMessageBox> m_confirmation;
    bool m_stale = false; // rows or card changed while hidden
};
