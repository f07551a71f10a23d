/*
 * Builds the dialog that displays one run and manages its life as a sheet. The constructor stacks
 * a title, a panel of text sections and a button row, and the payload decides which optional
 * sections appear. Opening does not block: the end of a sheet is reported through a callback with
 * its id. The dialog deletes itself on close, so a caller must hold the returned pointer weakly.
 */
#include "automation/CronRunResultView.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/PlainTextOutputView.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {
// `stretch` is the section's share of the spare height: with 3, 1 and 3 for output, error and
// details, the error gets about a seventh.
PlainTextOutputView *addSection(QVBoxLayout *panel, const QString &heading, const QString &text, int stretch,
                                QWidget *parent)
{
    auto *title = new HeadingLabel(heading, parent);
    title->setFont(AppFont::style(TextStyle::Headline));
    panel->addWidget(title);
    auto *view = new PlainTextOutputView(parent);
    view->setFont(AppFont::monospaced(AppFont::style(TextStyle::Body).pointSizeF()));
    view->setAccessibleName(heading);
    view->setPlainText(text);
    view->setMinimumHeight(60);
    panel->addWidget(view, stretch);
    return view;
}
} // namespace

CronRunResultView::CronRunResultView(const CronRunSheet &sheet, QWidget *parent) : QDialog(parent), m_sheet(sheet)
{
    paintCanvas(this);
    setWindowTitle(QStringLiteral("Run Result \u2014 ") + sheet.title);
    setMinimumSize(600, 400);
    resize(720, 560);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    m_title = plainLabel(QStringLiteral("Run Result \u2014 ") + sheet.title,
                         AppFont::style(TextStyle::Title2, QFont::DemiBold), AppTheme::text(), this);
    m_title->setWordWrap(true);
    // An explicit minimum overrides the label's own, so a long unbroken name cannot force the
    // dialog wider.
    m_title->setMinimumWidth(1);
    column->addWidget(m_title);

    auto *panel = new HairlineSurface(10, AppTheme::surfaceMuted(), this);
    auto *sections = new QVBoxLayout(panel);
    sections->setContentsMargins(12, 12, 12, 12);
    sections->setSpacing(10);
    if (const auto output = CronRunRecord::outputText(sheet.payload))
        m_output = addSection(sections, QStringLiteral("Output"), *output, 3, panel);
    if (const auto error = CronRunRecord::errorText(sheet.payload))
        m_error = addSection(sections, QStringLiteral("Error"), *error, 1, panel);
    m_details = addSection(sections, QStringLiteral("Run details"), CronRunRecord::detailsText(sheet.payload), 3,
                           panel);
    column->addWidget(panel, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = new AppButton(QStringLiteral("Close"), AppButton::Kind::Prominent, this);
    m_close->setAutoDefault(false);
    m_close->setDefault(true);
    buttons->addWidget(m_close);
    column->addLayout(buttons);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::accept);
}

CronRunResultView *presentCronRunSheet(const CronRunSheet &sheet, QWidget *parent,
                                       std::function<void(const QUuid &)> closed)
{
    auto *view = new CronRunResultView(sheet, parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowModality(Qt::WindowModal);
    // The id is copied into the handler because the caller's `sheet` may be gone by the time the
    // dialog finishes.
    QObject::connect(view, &QDialog::finished, view, [closed = std::move(closed), id = sheet.id](int) {
        if (closed)
            closed(id);
    });
    view->open();
    return view;
}

CronRunResultView *replaceCronRunSheet(CronRunResultView *current, const std::optional<CronRunSheet> &sheet,
                                       QWidget *parent, std::function<void(const QUuid &)> closed)
{
    // Closing a visible dialog emits finished() at once, so the old sheet's callback runs before
    // the new sheet opens. `sheet` is a reference read after that, so the callback must not clear
    // the item it refers to.
    if (current)
        current->close();
    return sheet ? presentCronRunSheet(*sheet, parent, std::move(closed)) : nullptr;
}
