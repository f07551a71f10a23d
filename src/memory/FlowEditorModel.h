#pragma once

#include "memory/FlowRecords.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The state of the Flow editor: the Flow being edited (absent for a new one),
// the four texts as typed, the save in progress and its failure. Every save
// of an existing Flow makes a new version; it carries, as "expected_version",
// the version the editor holds. Main thread only.
class FlowEditorModel final : public QObject
{
    Q_OBJECT

public:
    FlowEditorModel(FlowsContext context, std::optional<JSONValue> flow, QObject *parent = nullptr);

    bool isNew() const { return !m_flow.has_value(); }
    const std::optional<JSONValue> &flow() const { return m_flow; }
    // The edited Flow's "flow_id" when it is a string.
    std::optional<QString> flowID() const;
    // The edited Flow's "version" when it reads as an integer.
    std::optional<qint64> version() const;

    const QString &name() const { return m_name; }
    const QString &purpose() const { return m_purpose; }
    const QString &procedure() const { return m_procedure; }
    const QString &note() const { return m_note; }
    void setName(const QString &name);
    void setPurpose(const QString &purpose);
    void setProcedure(const QString &procedure);
    void setNote(const QString &note);

    bool working() const { return m_working; }
    const std::optional<QString> &message() const { return m_message; }
    // Not while saving, and the name, purpose and procedure each hold more than white space.
    bool canSave() const;

    // The "save_flow" arguments: the texts as typed; "enabled" true for a new
    // Flow, else the Flow's boolean "enabled", else true; "flow_id" and
    // "expected_version" only when the edited Flow has them.
    JSONValue::Object saveArguments() const;

    // "save_flow"; emits saved() on success, sets message() on failure and
    // keeps everything else as it was.
    QCoro::Task<> save();
    // Takes the Flow's content as the backend now holds it (after a version was
    // restored): texts, "enabled" and "version", so that the next save expects
    // the current version. A Flow no longer listed leaves the editor as it is.
    QCoro::Task<> reloadFlow();

signals:
    void textsChanged(); // the texts were replaced from outside the fields
    void flowChanged();  // the edited Flow (version, "enabled") was replaced
    void workingChanged();
    void messageChanged();
    void canSaveChanged();
    void saved();

private:
    void setWorking(bool working);
    void setMessage(const std::optional<QString> &message);
    void setText(QString &field, const QString &value);
    void takeTexts(const JSONValue &flow);

    FlowsContext m_context;
    std::optional<JSONValue> m_flow;
    QString m_name;
    QString m_purpose;
    QString m_procedure;
    QString m_note;
    bool m_working = false;
    std::optional<QString> m_message;
    bool m_canSave = false;
};
