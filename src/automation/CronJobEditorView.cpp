/*
 * Builds the cron job form, fills it from a record or from defaults, loads the programs a job can
 * run and posts the result. The member fields hold the truth: widget handlers write one field and
 * call refresh(), which pushes the whole state back into the widgets. The constructor builds the
 * widgets, fills the fields and then starts initialize(), which loads both option lists while the
 * form is already usable. save() turns the fields into a path and body and hands them to
 * persist(), which no longer needs the dialog. m_loadingOptions protects the target during
 * loading, m_saving blocks a second post, and m_syncing silences handlers during a refresh.
 */
#include "automation/CronJobEditorView.h"

#include "chat/JSONMembers.h"
#include "client/AppError.h"
#include "client/ErrorDescription.h"
#include "client/JSONEscaping.h"
#include "ui/AccessibleChoice.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"
#include "ui/UIComponents.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {
// These four strings are the values of "target_type" and "trigger_mode" in the job record and in
// the posted body, and the data of the trigger picker. They must match the literal defaults of
// m_targetType and m_triggerMode in the class.
const QString scriptType = QStringLiteral("script");
const QString playType = QStringLiteral("ragscript");
const QString eventMode = QStringLiteral("event");
const QString scheduleMode = QStringLiteral("schedule");

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), parent);
    label->setWordWrap(true);
    return label;
}

QFont monospaced()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(AppFont::style(TextStyle::Body).pointSizeF());
    return font;
}

// Turns reply elements into picker entries. An element without a string id is skipped, since a job
// could not name it; one without a name is kept, so {"id": "a"} becomes the entry "a" titled with
// `untitled`.
QList<CronTargetOption> options(const JSONValue::Array &elements, const QString &idKey, const QString &untitled)
{
    QList<CronTargetOption> list;
    for (const JSONValue &element : elements) {
        if (const auto id = JSONMembers::string(element, idKey))
            list.append({*id, JSONMembers::string(element, QStringLiteral("name")).value_or(untitled)});
    }
    return list;
}
} // namespace

CronJobEditorView::CronJobEditorView(APIClient client, QString group, std::optional<JSONValue> existing,
                                     std::function<void()> onSaved, QWidget *parent)
    : QDialog(parent), m_client(std::move(client)), m_group(std::move(group)), m_existing(std::move(existing)),
      m_onSaved(std::move(onSaved)), m_timezone(systemTimeZone())
{
    // A record alone does not make this an edit: without a string "job_id" it only prefills the
    // form, and saving creates a new job.
    m_editMode = m_existing && JSONMembers::string(*m_existing, QStringLiteral("job_id")).has_value();
    // Set before buildForm(), which copies the window title into the heading.
    setWindowTitle(m_editMode ? QStringLiteral("Edit Cron Job") : QStringLiteral("New Cron Job"));
    setMinimumSize(620, 570);
    resize(700, 650);
    buildForm();
    // The options count as loading before the record's type is assigned, so
    // that assignment never re-chooses the job's target.
    m_loadingOptions = true;
    if (m_existing)
        fill(*m_existing);
    // fill() mostly assigns fields without showing them, so the widgets are brought up to date
    // here, with the picker still reading as loading.
    refresh();
    // The coroutine runs at once up to its first wait and then continues on its own; the
    // constructor does not wait for it.
    initialize();
}

QString CronJobEditorView::systemTimeZone()
{
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    return zone.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(zone);
}

// Copies a job record into the form's fields, with a default for each member that is missing. It
// needs the widgets built, because a changed type makes setTargetType() call refresh().
void CronJobEditorView::fill(const JSONValue &record)
{
    auto text = [&record](const char *key, const QString &fallback) {
        return JSONMembers::string(record, QString::fromLatin1(key)).value_or(fallback);
    };
    m_name = text("name", QString());
    // Comes before the target id is read. With m_loadingOptions set, the call changes the type
    // only and picks no target.
    setTargetType(text("target_type", scriptType));
    m_targetID = text("target_id", QString());
    m_cronExpression = text("cron_expression", QStringLiteral("0 9 * * 1-5"));
    m_timezone = text("timezone", systemTimeZone());
    m_enabled = JSONMembers::boolean(record, QStringLiteral("enabled")).value_or(true);
    m_triggerMode = text("trigger_mode", scheduleMode);
    m_keepActive = JSONMembers::boolean(record, QStringLiteral("keep_active")).value_or(false);
    m_argsJSON = argsText(record);
}

QString CronJobEditorView::argsText(const JSONValue &record)
{
    JSONValue::Array strings;
    for (const QString &arg : JSONMembers::strings(record, QStringLiteral("args")))
        strings.append(arg);
    // Text that cannot be written as JSON falls back to an empty list, so the field still holds
    // something parseArgs() accepts.
    try {
        return QString::fromUtf8(escapeJSONForwardSlashes(JSONValue(strings).compact()));
    } catch (...) {
        return QStringLiteral("[]");
    }
}

// All or nothing: one element without a string value rejects the whole text, so ["10", 20] gives
// none rather than just "10". An empty array is valid and gives an empty list. The caller reports
// the failure.
std::optional<QStringList> CronJobEditorView::parseArgs(const QString &text)
{
    const auto decoded = JSONValue::decode(text.toUtf8());
    const auto elements = decoded ? decoded->array() : std::nullopt;
    if (!elements)
        return std::nullopt;
    QStringList args;
    for (const JSONValue &element : *elements) {
        const auto arg = element.string();
        if (!arg)
            return std::nullopt;
        args.append(*arg);
    }
    return args;
}

// True only for a Play in event mode. The mode survives a change of type: with "event" chosen,
// switching to Script makes this false, and switching back to Play makes it true again.
bool CronJobEditorView::playOnEvent() const
{
    return m_targetType == playType && m_triggerMode == eventMode;
}

const QList<CronTargetOption> &CronJobEditorView::currentOptions() const
{
    // Every type other than a Script, an unknown one included, uses the list of Plays.
    return m_targetType == scriptType ? m_scriptOptions : m_programOptions;
}

void CronJobEditorView::setTargetType(const QString &type)
{
    if (type == m_targetType)
        return;
    m_targetType = type;
    // While loading, the lists may still be empty, and re-choosing from them would wipe the job's
    // own target. Afterwards a target that is in the new type's list stays; otherwise the first
    // entry is taken, or none if the list is empty.
    if (!m_loadingOptions) {
        const QList<CronTargetOption> &list = currentOptions();
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [this](const CronTargetOption &option) { return option.id == m_targetID; });
        if (!listed)
            m_targetID = list.isEmpty() ? QString() : list.first().id;
    }
    refresh();
}

// Checks only what can be seen without parsing: no save under way, a name that is not blank, a
// target, and a cron expression unless an event starts the job. The arguments are parsed later, in
// save(). Loading does not block it, so an existing job can be saved before the lists arrive.
bool CronJobEditorView::canSave() const
{
    if (m_saving || m_name.trimmed().isEmpty() || m_targetID.isEmpty())
        return false;
    return playOnEvent() || !m_cronExpression.trimmed().isEmpty();
}

JSONValue CronJobEditorView::jobBody(const QStringList &args) const
{
    // The form can hold choices that do not apply to the current type, and the body leaves them
    // out. For a Script with "event" and Keep active left over from a Play, it carries "schedule"
    // and false.
    const bool event = playOnEvent();
    JSONValue::Array argValues;
    // A target that is not a Script posts an empty "args" array, whatever the caller passed.
    if (m_targetType == scriptType) {
        for (const QString &arg : args)
            argValues.append(arg);
    }
    // The whole job is posted each time, not just the changes. An event job still carries its cron
    // expression and timezone.
    return JSONValue::Object{
        {QStringLiteral("group_id"), m_group},
        {QStringLiteral("name"), m_name.trimmed()},
        {QStringLiteral("target_type"), m_targetType},
        {QStringLiteral("target_id"), m_targetID},
        {QStringLiteral("cron_expression"), m_cronExpression.trimmed()},
        {QStringLiteral("timezone"), m_timezone.trimmed()},
        {QStringLiteral("enabled"), m_enabled},
        {QStringLiteral("trigger_mode"), event ? eventMode : scheduleMode},
        {QStringLiteral("keep_active"), event && m_keepActive},
        {QStringLiteral("args"), argValues},
    };
}

void CronJobEditorView::setError(const QString &message)
{
    m_error = message;
    refresh();
}

// Loads the Scripts, then the saved Plays, and ends by clearing the loading state, whether or not
// that worked. Nothing after a wait may touch a member before `self` has been checked.
QCoro::Task<> CronJobEditorView::initialize()
{
    // The dialog can be destroyed during a wait. The pointer then turns null, while the copied
    // client and group live in the coroutine and stay usable.
    QPointer<CronJobEditorView> self(this);
    const APIClient client = m_client;
    const QString group = m_group;
    try {
        auto scripts = client.tool(QStringLiteral("list_scripts"),
                                   {{QStringLiteral("group_id"), group},
                                    {QStringLiteral("limit"), scriptListLimit},
                                    {QStringLiteral("include_examples"), true}});
        const JSONValue scriptReply = co_await scripts;
        if (!self)
            co_return;
        const auto scriptList = JSONMembers::array(scriptReply, QStringLiteral("scripts"));
        // Caught below and shown in the form like a failed request. A reply without "scripts" is
        // an error, whereas one without "programs" counts as an empty list.
        if (!scriptList)
            throw AppError(QStringLiteral("The backend returned an invalid Scripts list."));
        // Stored before the second request, so Scripts can still be chosen if loading the Plays
        // fails.
        m_scriptOptions = options(*scriptList, QStringLiteral("script_id"), QStringLiteral("Untitled Script"));
        auto programs = client.playsPrograms(group);
        const JSONValue programReply = co_await programs;
        if (!self)
            co_return;
        m_programOptions = options(JSONMembers::array(programReply, QStringLiteral("programs")).value_or(JSONValue::Array()),
                                   QStringLiteral("id"), QStringLiteral("Untitled Play"));
        // Only an empty target is filled, so an edited job keeps its own even when it is not
        // listed. The current type decides the list: if the user clicked Play during loading, the
        // first Play is taken.
        if (m_targetID.isEmpty() && !currentOptions().isEmpty())
            m_targetID = currentOptions().first().id;
        m_error.reset();
    } catch (...) {
        // The failure may arrive after the dialog has gone, and then there is nowhere to show it.
        if (!self)
            co_return;
        m_error = QStringLiteral("Couldn't load saved Scripts and Plays: ") + describeError(std::current_exception());
    }
    // Reached after success and failure alike. It must come before refresh(), which would
    // otherwise leave the picker disabled and reading "Loading…".
    m_loadingOptions = false;
    refresh();
    emit optionsLoaded();
}

// Does not ask canSave() itself; the primary button's handler does that before calling.
void CronJobEditorView::save()
{
    QStringList args;
    // The arguments are parsed for a Script only, so bad text left in the hidden field cannot hold
    // up a Play.
    if (m_targetType == scriptType) {
        const auto parsed = parseArgs(m_argsJSON);
        if (!parsed) {
            setError(argsMessage);
            return;
        }
        args = *parsed;
    }
    QString path = QStringLiteral("/cron/jobs");
    // Edit mode implies that m_existing is set and has a string "job_id", which makes the
    // dereference valid. A new job posts to /cron/jobs, an existing one to that path plus its id.
    if (m_editMode) {
        const QString id = JSONMembers::string(*m_existing, QStringLiteral("job_id")).value_or(QString());
        const QString encoded = APIClient::encodePathID(id);
        // If encoding yields nothing, the raw id is used, so the path does not end in a bare
        // slash.
        path += QLatin1Char('/') + (encoded.isEmpty() ? id : encoded);
    }
    // Set before the request starts: canSave() is false from here on, and the refresh disables the
    // button against a second click.
    m_saving = true;
    refresh();
    // The body is built now from the current fields, so edits made while the request runs do not
    // change what is sent.
    persist(QPointer<CronJobEditorView>(this), m_client, path, jobBody(args), m_onSaved);
}

// Static, so that a save still finishes (and reports) after the sheet is gone.
QCoro::Task<> CronJobEditorView::persist(QPointer<CronJobEditorView> self, APIClient client, QString path,
                                         JSONValue body, std::function<void()> onSaved)
{
    // Works on its own parameters, which the coroutine keeps across the wait; the dialog is
    // reached only through `self`. A failure reopens the form with the message and skips onSaved.
    try {
        auto request = client.send(path, QStringLiteral("POST"), body, saveTimeoutSeconds);
        co_await request;
    } catch (...) {
        if (self) {
            self->m_saving = false;
            self->setError(describeError(std::current_exception()));
            emit self->saveFinished();
        }
        co_return;
    }
    // Called whether or not the dialog still exists, and before it closes.
    if (onSaved)
        onSaved();
    // Tested after the callback, which might itself have led to the dialog's destruction.
    if (self) {
        self->m_saving = false;
        emit self->saveFinished();
        self->accept();
    }
}

// Creates the widgets and their connections once. Values, row visibility and enabled states are
// left to refresh(), which has to run before the form is shown.
void CronJobEditorView::buildForm()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(22, 18, 22, 14);
    headerLayout->setSpacing(4);
    m_title = plainLabel(windowTitle(), AppFont::style(TextStyle::Title2, QFont::DemiBold), AppTheme::text(), header);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(caption(QStringLiteral("Schedules are evaluated by the local Vantrel Studio backend."), header));
    layout->addWidget(header);
    layout->addWidget(new HairlineDivider(this));

    auto *formArea = new QWidget(this);
    auto *form = new QFormLayout(formArea);
    form->setContentsMargins(22, 16, 22, 16);
    form->setVerticalSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    m_nameField = new QLineEdit(formArea);
    m_nameField->setPlaceholderText(QStringLiteral("Job name"));
    form->addRow(QStringLiteral("Job name"), m_nameField);
    // textEdited reports only typing, not setText(), so refresh() can write the field without
    // coming back here. The other text fields rely on the same rule.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_name = text;
        refresh();
    });

    auto *segments = new QWidget(formArea);
    auto *segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    m_segments = new QButtonGroup(this);
    m_scriptSegment = new QPushButton(QStringLiteral("Script"), segments);
    m_playSegment = new QPushButton(QStringLiteral("Play"), segments);
    for (QPushButton *segment : {m_scriptSegment, m_playSegment}) {
        segment->setCheckable(true);
        // Buttons in a dialog are auto-default unless told otherwise, and a focused one would take
        // the Enter key from the primary button.
        segment->setAutoDefault(false);
        AccessibleChoice::mark(segment, AccessibleChoice::Kind::radio);
        KeyboardFocus::markChoice(segment);
        segmentLayout->addWidget(segment);
        m_segments->addButton(segment);
    }
    segmentLayout->addStretch(1);
    form->addRow(QStringLiteral("Run"), segments);
    // clicked, unlike toggled, is not emitted by setChecked(), so refresh() can set the segments
    // without changing the type again.
    connect(m_scriptSegment, &QPushButton::clicked, this, [this] { setTargetType(scriptType); });
    connect(m_playSegment, &QPushButton::clicked, this, [this] { setTargetType(playType); });

    m_targetLabel = new QLabel(formArea);
    m_targetPicker = new QComboBox(formArea);
    form->addRow(m_targetLabel, m_targetPicker);
    // Only a choice the user makes writes the target; rebuilding the list never does.
    connect(m_targetPicker, &QComboBox::activated, this, [this](int index) {
        if (m_syncing || index < 0)
            return;
        // The first entry carries an empty id, so choosing it clears the target and canSave()
        // turns false.
        m_targetID = m_targetPicker->itemData(index).toString();
        refresh();
    });

    m_triggerPicker = new QComboBox(formArea);
    m_triggerPicker->addItem(QStringLiteral("Timer schedule"), scheduleMode);
    m_triggerPicker->addItem(QStringLiteral("Script event"), eventMode);
    form->addRow(QStringLiteral("Start when"), m_triggerPicker);
    m_triggerRow = m_triggerPicker;
    connect(m_triggerPicker, &QComboBox::activated, this, [this](int index) {
        if (m_syncing || index < 0)
            return;
        m_triggerMode = m_triggerPicker->itemData(index).toString();
        refresh();
    });

    m_eventCaption = caption(QStringLiteral("The saved Play starts with trigger = listen(\"script ID or name\")."), formArea);
    form->addRow(m_eventCaption);

    m_cronField = new QLineEdit(formArea);
    m_cronField->setFont(monospaced());
    form->addRow(QStringLiteral("Cron expression"), m_cronField);
    connect(m_cronField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_cronExpression = text;
        refresh();
    });
    m_scheduleRows = new QWidget(formArea);
    auto *examples = new QHBoxLayout(m_scheduleRows);
    examples->setContentsMargins(0, 0, 0, 0);
    examples->setSpacing(10);
    examples->addWidget(caption(QStringLiteral("Examples"), m_scheduleRows));
    // The fields are minute, hour, day, month and weekday: "0 9 * * 1-5" means minute 0 of hour 9,
    // on any day of any month, when the weekday is 1 to 5.
    const QList<QPair<QString, QString>> presets{{QStringLiteral("Every 5 min"), QStringLiteral("*/5 * * * *")},
                                                 {QStringLiteral("Hourly"), QStringLiteral("0 * * * *")},
                                                 {QStringLiteral("Daily 9 AM"), QStringLiteral("0 9 * * *")},
                                                 {QStringLiteral("Weekdays 9 AM"), QStringLiteral("0 9 * * 1-5")}};
    for (const auto &[title, expression] : presets) {
        auto *link = new AppButton(title, AppButton::Kind::Plain, m_scheduleRows);
        link->setAutoDefault(false);
        // The expression is copied into the handler, which outlives both the loop and the preset
        // list.
        connect(link, &QPushButton::clicked, this, [this, expression = expression] {
            m_cronExpression = expression;
            refresh();
        });
        examples->addWidget(link);
    }
    examples->addStretch(1);
    form->addRow(QString(), m_scheduleRows);
    m_timezoneField = new QLineEdit(formArea);
    m_timezoneField->setFont(monospaced());
    form->addRow(QStringLiteral("Timezone (IANA)"), m_timezoneField);
    connect(m_timezoneField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_timezone = text;
        refresh();
    });

    m_argsField = new QLineEdit(formArea);
    m_argsField->setFont(monospaced());
    m_argsField->setPlaceholderText(QStringLiteral("[\"10\", \"20\"]"));
    form->addRow(QStringLiteral("Script args as JSON array"), m_argsField);
    connect(m_argsField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_argsJSON = text;
        refresh();
    });
    m_argsRows = caption(
        QStringLiteral("Arguments are passed to the Script each time it runs. Use [] when it takes no inputs."), formArea);
    form->addRow(m_argsRows);
    m_playCaption = caption(QStringLiteral("The saved Play source is loaded and executed on each run. Put any "
                                           "parameters in the program itself."),
                            formArea);
    form->addRow(m_playCaption);

    m_enabledBox = new QCheckBox(QStringLiteral("Schedule enabled"), formArea);
    form->addRow(m_enabledBox);
    // toggled also fires when refresh() calls setChecked(), hence the m_syncing test; without it a
    // refresh would start another one inside itself.
    connect(m_enabledBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_syncing)
            return;
        m_enabled = on;
        refresh();
    });
    m_keepActiveBox = new QCheckBox(QStringLiteral("Keep active"), formArea);
    form->addRow(m_keepActiveBox);
    connect(m_keepActiveBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_syncing)
            return;
        m_keepActive = on;
        refresh();
    });

    m_errorLabel = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::systemRed(), formArea);
    m_errorLabel->setWordWrap(true);
    // Lets the user select and copy the message.
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_errorLabel);
    layout->addWidget(formArea, 1);
    layout->addWidget(new HairlineDivider(this));

    auto *footer = new QWidget(this);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(22, 12, 22, 14);
    footerLayout->addWidget(plainLabel(QStringLiteral("Five fields: minute hour day month weekday"),
                                       AppFont::style(TextStyle::Caption2), AppTheme::secondaryText(), footer));
    footerLayout->addStretch(1);
    m_cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, footer);
    m_cancel->setAutoDefault(false);
    // Only closes the dialog; a save already sent goes on in persist().
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    footerLayout->addWidget(m_cancel);
    m_primary = new AppButton(QString(), AppButton::Kind::Prominent, footer);
    m_primary->setDefault(true);
    // A child of the button, so refresh() places it in the button's own coordinates.
    m_savingIndicator = new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_primary);
    m_savingIndicator->hide();
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (canSave())
            save();
    });
    footerLayout->addWidget(m_primary);
    layout->addWidget(footer);
}

// Pushes the whole state into the widgets; every handler ends here. It is safe to repeat, since it
// derives everything from the fields and changes none of the job's values.
void CronJobEditorView::refresh()
{
    // The widgets do not exist until buildForm() has run.
    if (!m_nameField)
        return;
    // Stays set until the last line, so the signals caused below are not taken for the user's
    // input.
    m_syncing = true;
    const bool isScript = m_targetType == scriptType;
    const bool isPlay = m_targetType == playType;
    const bool event = playOnEvent();

    // setText() moves the cursor to the end, so writing unchanged text would make it jump while
    // the user types in the middle.
    if (m_nameField->text() != m_name)
        m_nameField->setText(m_name);
    // An unknown type selects no segment.
    m_segments->setExclusive(false);
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while both states are written and restored afterwards.
    m_scriptSegment->setChecked(isScript);
    m_playSegment->setChecked(isPlay);
    m_segments->setExclusive(true);

    m_targetLabel->setText(isScript ? QStringLiteral("Saved Script") : QStringLiteral("Saved Play"));
    m_targetPicker->clear();
    // Its empty id matches an empty target, so findData() below selects this entry until something
    // is chosen.
    m_targetPicker->addItem(m_loadingOptions ? QStringLiteral("Loading\u2026") : QStringLiteral("Select a saved program"),
                            QString());
    for (const CronTargetOption &option : currentOptions())
        m_targetPicker->addItem(option.name, option.id);
    // A target in neither list shows no entry but stays the job's target.
    m_targetPicker->setCurrentIndex(m_targetPicker->findData(m_targetID));
    m_targetPicker->setEnabled(!m_loadingOptions && !currentOptions().isEmpty());

    // The form layout is reached through the picker's parent, and hiding a row hides its label
    // too. A Play on an event shows the trigger and its caption but no cron, examples or timezone;
    // a Script shows those three and its arguments.
    if (auto *form = qobject_cast<QFormLayout *>(m_targetPicker->parentWidget()->layout())) {
        form->setRowVisible(m_triggerPicker, isPlay);
        form->setRowVisible(m_eventCaption, event);
        form->setRowVisible(m_cronField, !event);
        form->setRowVisible(m_scheduleRows, !event);
        form->setRowVisible(m_timezoneField, !event);
        form->setRowVisible(m_argsField, isScript);
        form->setRowVisible(m_argsRows, isScript);
        form->setRowVisible(m_playCaption, !isScript);
        form->setRowVisible(m_errorLabel, m_error.has_value());
    }
    // A mode that is neither entry gives index -1 and an empty picker; such a job counts as
    // scheduled and is posted that way.
    m_triggerPicker->setCurrentIndex(m_triggerPicker->findData(m_triggerMode));
    if (m_cronField->text() != m_cronExpression)
        m_cronField->setText(m_cronExpression);
    if (m_timezoneField->text() != m_timezone)
        m_timezoneField->setText(m_timezone);
    if (m_argsField->text() != m_argsJSON)
        m_argsField->setText(m_argsJSON);
    m_enabledBox->setChecked(m_enabled);
    m_keepActiveBox->setChecked(m_keepActive);
    // Outside event mode the box is disabled but keeps its tick, so the choice returns with the
    // mode; jobBody() posts false meanwhile.
    m_keepActiveBox->setEnabled(event && !m_saving);
    m_errorLabel->setText(m_error.value_or(QString()));

    // The label is emptied while saving to make room for the indicator.
    m_primary->setText(m_saving ? QString()
                                : (m_editMode ? QStringLiteral("Save Changes") : QStringLiteral("Create Job")));
    m_savingIndicator->setVisible(m_saving);
    // Centres the indicator: in a button 120 wide, one 16 wide starts at (120 - 16) / 2 = 52.
    if (m_saving)
        m_savingIndicator->move((m_primary->width() - m_savingIndicator->width()) / 2,
                                (m_primary->height() - m_savingIndicator->height()) / 2);
    m_primary->setEnabled(canSave());
    m_syncing = false;
}
