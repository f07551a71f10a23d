#pragma once

#include "automation/ScriptSheets.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

class AppButton;
class QLineEdit;

// The sheet that asks for a run's inputs: one field per placeholder, {arg1}
// first, as many as the run command's argumentCount. "Run Script" (Return)
// hands the values over as typed, empty ones included, and closes; "Cancel"
// (Escape) closes without a run.
class ScriptRunInputView : public QDialog
{
    Q_OBJECT

public:
    using RunAction = std::function<void(const QStringList &values)>;

    ScriptRunInputView(const ScriptRunRequest &request, RunAction onRun, QWidget *parent = nullptr);

    const ScriptRunRequest &request() const { return m_request; }
    QStringList values() const;
    // The field bound to value `index` (from 0).
    QLineEdit *field(int index) const { return m_fields.value(index); }
    qsizetype fieldCount() const { return m_fields.size(); }
    AppButton *runButton() const { return m_run; }
    AppButton *cancelButton() const { return m_cancel; }

    static inline const QString prompt = QStringLiteral("Enter values for the placeholders in the Run command.");


private:
    void run();

    ScriptRunRequest m_request;
    RunAction m_onRun;
    QList<QLineEdit *> m_fields;
    AppButton *m_run = nullptr;
    AppButton *m_cancel = nullptr;
};
