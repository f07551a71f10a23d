#pragma once

#include "memory/MemoryEditorModel.h"
#include "memory/MemoryEditorSeed.h"

#include <QDialog>
#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

class ActivityIndicator;
class AppButton;
class AppSettings;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

// A rounded 1-unit outline around its content, the editor's fields and cards.
class OutlineBox : public QWidget
{
    Q_OBJECT
public:
    OutlineBox(int inset, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The fields of one entity: name, kind, a delete button, summary.
class MemoryEntityCard : public OutlineBox
{
    Q_OBJECT
public:
    MemoryEntityCard(MemoryEditorModel *model, const QUuid &id, QWidget *parent = nullptr);
    QUuid id() const { return m_id; }
    // Shows the draft's texts, leaving a field alone while it already shows its text.
    void showDraft(const MemoryEntityDraft &draft);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *kindField() const { return m_kind; }
    QLineEdit *summaryField() const { return m_summary; }
    AppButton *deleteButton() const { return m_delete; }

private:
    QUuid m_id;
    QLineEdit *m_name;
    QLineEdit *m_kind;
    QLineEdit *m_summary;
    AppButton *m_delete;
};

// The fields of one fact: source, relation, target, a delete button, description.
class MemoryFactCard : public OutlineBox
{
    Q_OBJECT
public:
    MemoryFactCard(MemoryEditorModel *model, const QUuid &id, QWidget *parent = nullptr);
    QUuid id() const { return m_id; }
    void showDraft(const MemoryFactDraft &draft);

    QLineEdit *sourceField() const { return m_source; }
    QLineEdit *relationField() const { return m_relation; }
    QLineEdit *targetField() const { return m_target; }
    QLineEdit *descriptionField() const { return m_description; }
    AppButton *deleteButton() const { return m_delete; }

private:
    QUuid m_id;
    QLineEdit *m_source;
    QLineEdit *m_relation;
    QLineEdit *m_target;
    QLineEdit *m_description;
    AppButton *m_delete;
};

// The memory editor: a window-modal sheet that adds a memory or edits one
// with its exact graph of entities and facts. While a save runs the form is
// locked and the sheet cannot be closed (Escape and the window's close
// button do nothing).
class AddMemorySheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 740;
    static constexpr int sheetHeight = 680;

    static inline const QString manualExplanation = QStringLiteral(
        "Save exactly the graph below. Removing an entity also removes its facts from this memory. Shared entity "
        "descriptions and fact text update across the stack; other memories keep their links.");
    static inline const QString automaticExplanation = QStringLiteral(
        "Entities and facts will be extracted automatically. Add your own to supply the exact graph instead.");

    AddMemorySheet(std::optional<MemoryEditorSeed> seed, AppSettings *settings, std::function<void()> onDone,
                   QWidget *parent = nullptr);

    MemoryEditorModel *model() const { return m_model; }

    QLabel *titleLabel() const { return m_title; }
    QWidget *form() const { return m_form; }
    QLineEdit *nameField() const { return m_name; }
    QComboBox *typePicker() const { return m_type; }
    QPlainTextEdit *contentEditor() const { return m_content; }
    QLabel *explanationLabel() const { return m_explanation; }
    AppButton *addEntityButton() const { return m_addEntity; }
    AppButton *addFactButton() const { return m_addFact; }
    QList<MemoryEntityCard *> entityCards() const { return m_entityCards; }
    QList<MemoryFactCard *> factCards() const { return m_factCards; }
    QLabel *messageLabel() const { return m_message; }
    QWidget *progressRow() const { return m_progressRow; }
    AppButton *cancelButton() const { return m_cancel; } // "Cancel", or "Close" once saved
    AppButton *saveButton() const { return m_save; }

public slots:
    void reject() override;

private:
    void refreshType();
    void refreshEntities();
    void refreshFacts();
    void refreshState();

    MemoryEditorModel *m_model;
    QLabel *m_title = nullptr;
    QWidget *m_form = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_type = nullptr;
    QPlainTextEdit *m_content = nullptr;
    QLabel *m_explanation = nullptr;
    AppButton *m_addEntity = nullptr;
    AppButton *m_addFact = nullptr;
    QVBoxLayout *m_entityLayout = nullptr;
    QVBoxLayout *m_factLayout = nullptr;
    QList<MemoryEntityCard *> m_entityCards;
    QList<MemoryFactCard *> m_factCards;
    QLabel *m_message = nullptr;
    QWidget *m_progressRow = nullptr;
    ActivityIndicator *m_progress = nullptr;
    AppButton *m_cancel = nullptr;
    AppButton *m_save = nullptr;
};
