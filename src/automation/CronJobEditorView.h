#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QDialog>
#include <QPointer>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ActivityIndicator;
class QWidget;

// One entry of the target picker: a Script's "script_id" or a saved Play's "id".
struct CronTargetOption
{
    QString id;
    QString name;
    bool operator==(const CronTargetOption &) const = default;
};

// The sheet that creates a cron job or changes one: a Script or a saved Play
// as target, a five-field schedule (or, for a Play, a Script event) and the
// Script's arguments. A new dialog is made for each opening; it loads the
// stack's Scripts and saved Plays itself and posts the whole job on save.
//
// The form's state lives in the fields below; the widgets show it and write
// into it. A save outlives the dialog: after Cancel, a request that succeeds
// still calls `onSaved`.
class CronJobEditorView final : public QDialog
{
    Q_OBJECT

public:
    static constexpr double saveTimeoutSeconds = 30;
    static constexpr int scriptListLimit = 500;
    static inline const QString argsMessage =
        QStringLiteral("Script args must be a JSON array of strings, for example [\"10\", \"20\"].");

    CronJobEditorView(APIClient client, QString group, std::optional<JSONValue> existing,
                      std::function<void()> onSaved, QWidget *parent = nullptr);

    bool editMode() const { return m_editMode; }
    const QString &name() const { return m_name; }
    const QString &targetType() const { return m_targetType; }
    const QString &targetID() const { return m_targetID; }
    const QString &cronExpression() const { return m_cronExpression; }
    const QString &timezone() const { return m_timezone; }
    const QString &argsJSON() const { return m_argsJSON; }
    bool enabled() const { return m_enabled; }
    const QString &triggerMode() const { return m_triggerMode; }
    bool keepActive() const { return m_keepActive; }
    const QList<CronTargetOption> &scriptOptions() const { return m_scriptOptions; }
    const QList<CronTargetOption> &programOptions() const { return m_programOptions; }
    bool loadingOptions() const { return m_loadingOptions; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }

    // The type change re-chooses the target unless the options are loading.
    void setTargetType(const QString &type);
    bool playOnEvent() const;
    const QList<CronTargetOption> &currentOptions() const;
    bool canSave() const;
    // The body the primary button would post for these arguments.
    JSONValue jobBody(const QStringList &args) const;
    // The Script arguments, or none (with the message set) when they do not parse.
    static std::optional<QStringList> parseArgs(const QString &text);
    // A record's string "args" as compact JSON, "/" written "\/".
    static QString argsText(const JSONValue &record);
    // The system's IANA zone name, "UTC" when it has none.
    static QString systemTimeZone();

    // The primary button's action.
    void save();

    // Widgets, for tests and screenshots.
    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *scriptSegment() const { return m_scriptSegment; }
    QPushButton *playSegment() const { return m_playSegment; }
    QLabel *targetLabel() const { return m_targetLabel; }
    QComboBox *targetPicker() const { return m_targetPicker; }
    QComboBox *triggerPicker() const { return m_triggerPicker; }
    QLineEdit *cronField() const { return m_cronField; }
    QLineEdit *timezoneField() const { return m_timezoneField; }
    QLineEdit *argsField() const { return m_argsField; }
    QCheckBox *enabledBox() const { return m_enabledBox; }
    QCheckBox *keepActiveBox() const { return m_keepActiveBox; }
    QLabel *errorLabel() const { return m_errorLabel; }
    AppButton *primaryButton() const { return m_primary; }
    AppButton *cancelButton() const { return m_cancel; }
    QLabel *titleLabel() const { return m_title; }

signals:
    // The option lists were loaded or their load failed.
    void optionsLoaded();
    void saveFinished();

private:
    void buildForm();
    void fill(const JSONValue &record);
    void refresh();
    QCoro::Task<> initialize();
    static QCoro::Task<> persist(QPointer<CronJobEditorView> self, APIClient client, QString path, JSONValue body,
                                 std::function<void()> onSaved);
    void setError(const QString &message);

    APIClient m_client;
    QString m_group;
    std::optional<JSONValue> m_existing;
    std::function<void()> m_onSaved;
    bool m_editMode = false;

    QString m_name;
    QString m_targetType = QStringLiteral("script");
    QString m_targetID;
    QString m_cronExpression = QStringLiteral("0 9 * * 1-5");
    QString m_timezone;
    QString m_argsJSON = QStringLiteral("[]");
    bool m_enabled = true;
    QString m_triggerMode = QStringLiteral("schedule");
    bool m_keepActive = false;
    QList<CronTargetOption> m_scriptOptions;
    QList<CronTargetOption> m_programOptions;
    bool m_loadingOptions = false;
    bool m_saving = false;
    std::optional<QString> m_error;

    bool m_syncing = false;
    QLabel *m_title = nullptr;
    QLineEdit *m_nameField = nullptr;
    QButtonGroup *m_segments = nullptr;
    QPushButton *m_scriptSegment = nullptr;
    QPushButton *m_playSegment = nullptr;
    QLabel *m_targetLabel = nullptr;
    QComboBox *m_targetPicker = nullptr;
    QWidget *m_triggerRow = nullptr;
    QComboBox *m_triggerPicker = nullptr;
    QLabel *m_eventCaption = nullptr;
    QWidget *m_scheduleRows = nullptr;
    QLineEdit *m_cronField = nullptr;
    QLineEdit *m_timezoneField = nullptr;
    QWidget *m_argsRows = nullptr;
    QLineEdit *m_argsField = nullptr;
    QLabel *m_playCaption = nullptr;
    QCheckBox *m_enabledBox = nullptr;
    QCheckBox *m_keepActiveBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    AppButton *m_cancel = nullptr;
    AppButton *m_primary = nullptr;
    ActivityIndicator *m_savingIndicator = nullptr;
};
