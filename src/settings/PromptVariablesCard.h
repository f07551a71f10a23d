#pragma once

#include "ui/UIComponents.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

class AppSettings;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SettingsViewState;

// The prompt variables card: the built-in placeholders the backend fills by
// itself, and the user's own variables with an add row, one editable row per
// variable and a remove button each. It works on the settings' variable map
// and stores every change at once; refused names are left in the add row
// without a message (the rule caption is the explanation).
class PromptVariablesCard : public SurfaceCard
{
    Q_OBJECT

public:
    struct BuiltIn
    {
        QString placeholder;
        QString description;
    };
    static const QList<BuiltIn> &builtIns();

    // The add row's texts live in `state`, the settings view's state.
    PromptVariablesCard(AppSettings *settings, SettingsViewState *state, QWidget *parent = nullptr);

    QLabel *countLabel() const { return m_count; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *valueField() const { return m_value; }
    AppButton *addButton() const { return m_add; }
    QLabel *emptyNote() const { return m_emptyNote; }
    // The built-in rows, in table order.
    const QList<QWidget *> &builtInRows() const { return m_builtInRows; }
    // The names of the custom rows on screen, top to bottom.
    QStringList rowNames() const;
    QLabel *rowPlaceholder(const QString &name) const;
    QLineEdit *rowValueField(const QString &name) const;
    QAbstractButton *rowRemoveButton(const QString &name) const;

    // The add button's action.
    void add();

    // One built-in row: the name, its description and, when `automatic`, the
    // "Automatic" tag at the trailing end.
    static QWidget *infoRow(const QString &name, const QString &description, bool automatic, QWidget *parent);

    static constexpr int placeholderWidth = 130;
    static inline const QString title = QStringLiteral("Variables");
    static inline const QString subtitle =
        QStringLiteral("Define values used by placeholders such as {name}. Built-ins are resolved automatically.");
    static inline const QString rule =
        QStringLiteral("Use letters, numbers, underscore, or hyphen in variable names. Built-in variables below are "
                       "reserved and cannot be overridden.");
    static inline const QString emptyText = QStringLiteral("No custom variables have been added yet.");
    static inline const QString automaticTag = QStringLiteral("Automatic");

private:
    struct Row
    {
        QString name;
        QPointer<QWidget> widget;
        QLabel *placeholder = nullptr;
        QLineEdit *value = nullptr;
        QAbstractButton *remove = nullptr;
    };

    QWidget *buildHeader();
    QWidget *buildAddRow();
    QWidget *buildBuiltIns();
    Row buildRow(const QString &name, const QString &value);
    // Follows the stored variables: rows are rebuilt only when the names
    // change, so a field being typed in stays where it is.
    void refresh();
    void refreshAddButton();
    const Row *row(const QString &name) const;

    QPointer<AppSettings> m_settings;
    SettingsViewState *m_state = nullptr;
    QLabel *m_count = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_value = nullptr;
    AppButton *m_add = nullptr;
    QList<QWidget *> m_builtInRows;
    QWidget *m_rowsBox = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QLabel *m_emptyNote = nullptr;
    QList<Row> m_rows;
};
