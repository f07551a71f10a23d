#include "chat/ToolChip.h"

#include "chat/FittedTextView.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int chipPaddingH = ToolChip::paddingH;
constexpr int chipPaddingV = ToolChip::paddingV;
constexpr qreal chipRadius = ToolChip::radius;
constexpr int labelSpacing = ToolChip::labelSpacing;
constexpr int contentSpacing = 6;
constexpr int codePadding = 8;
constexpr qreal codeRadius = 9;

qreal captionSize()
{
    return AppFont::textStyleSize(AppFont::TextStyle::Caption);
}

qreal captionGlyph()
{
    return std::round(captionSize() * 1.15);
}

// The code box's surface.
class CodeBox : public QWidget
{
public:
    explicit CodeBox(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(codePadding, codePadding, codePadding, codePadding);
        view = new FittedTextView(this);
        view->setTextStyle(AppFont::monospaced(captionSize()), AppTheme::text());
        view->setMaximumFitHeight(ToolChip::codeBoxMaximumHeight);
        layout->addWidget(view);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    FittedTextView *view;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        hairlineSurface(painter, QRectF(rect()), codeRadius, AppTheme::surface());
    }
};

QLabel *captionTitle(const QString &text, QWidget *parent)
{
    return plainLabel(text, AppFont::style(AppFont::TextStyle::Caption, QFont::Bold), AppTheme::secondaryText(), parent);
}

} // namespace

// ---- header ------------------------------------------------------------------------------

ToolChipHeader::ToolChipHeader(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ToolChipHeader::setFocusMarked(bool marked)
{
    if (marked == m_focusMarked)
        return;
    m_focusMarked = marked;
    update();
}

void ToolChipHeader::paintEvent(QPaintEvent *)
{
    if (!hasFocus() && !m_focusMarked)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    strokeInside(painter, QRectF(rect()).adjusted(-4, -2, 4, 2), 6, 2, AppTheme::withOpacity(AppTheme::accent(), 0.6));
}

// ---- chip --------------------------------------------------------------------------------

ToolChip::ToolChip(const ToolCall &call, QWidget *parent) : QWidget(parent), m_call(call)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(chipPaddingH, chipPaddingV, chipPaddingH, chipPaddingV);
    column->setSpacing(0);

    m_header = new ToolChipHeader(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(labelSpacing);
    const qreal glyph = captionGlyph();
    m_disclosure = new SymbolView(QStringLiteral("chevron.right"), AppTheme::tertiaryText(), glyph - 2, m_header);
    auto *wrench = new SymbolView(QStringLiteral("wrench.and.screwdriver"), AppTheme::secondaryText(), glyph, m_header);
    m_name = plainLabel(call.name, AppFont::monospaced(captionSize()), AppTheme::text(), m_header);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setMinimumWidth(20);
    m_spinner = new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_header);
    m_statusSymbol = new SymbolView(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen(), glyph + 1, m_header);
    for (QWidget *part : {static_cast<QWidget *>(m_disclosure), static_cast<QWidget *>(wrench),
                          static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_spinner),
                          static_cast<QWidget *>(m_statusSymbol)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_disclosure, 0, Qt::AlignVCenter);
    row->addWidget(wrench, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 1, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    m_header->setMinimumHeight(std::max(m_spinner->sizeHint().height(), m_name->sizeHint().height()));
    column->addWidget(m_header);

    connect(m_header, &QAbstractButton::toggled, this, &ToolChip::setOpen);
    refreshStatus();
}

ToolChip::Status ToolChip::statusFor(const ToolCall &call)
{
    if (!call.result)
        return call.endedWithoutResult ? Status::Ended : Status::Running;
    return (*call.result)[QStringLiteral("error")].has_value() ? Status::Failed : Status::Succeeded;
}

std::pair<QString, QColor> ToolChip::statusMark(Status status)
{
    switch (status) {
    case Status::Failed:
        return {QStringLiteral("xmark.circle.fill"), AppTheme::systemRed()};
    case Status::Ended:
        return {QStringLiteral("minus.circle"), AppTheme::secondaryText()};
    case Status::Running:
    case Status::Succeeded:
        break;
    }
    return {QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen()};
}

QString ToolChip::accessibleNameFor(const ToolCall &call)
{
    const Status status = statusFor(call);
    const QString state = status == Status::Running  ? QStringLiteral("running")
                          : status == Status::Failed ? QStringLiteral("failed")
                          : status == Status::Ended  ? QStringLiteral("ended without result")
                                                     : QStringLiteral("finished");
    return call.name + QStringLiteral(", ") + state;
}

QString ToolChip::toolTipFor(const ToolCall &call)
{
    return plainToolTip(statusFor(call) == Status::Ended ? call.name + QStringLiteral(" (ended without result)")
                                                         : call.name);
}

int ToolChip::closedHeight()
{
    // Measured once on a chip, so that chips drawn without one line up with it.
    static const int height = [] {
        ToolChip probe{ToolCall()};
        return probe.header()->minimumHeight() + 2 * chipPaddingV;
    }();
    return height;
}

qreal ToolChip::nameFontSize()
{
    return captionSize();
}

qreal ToolChip::glyphSize()
{
    return captionGlyph();
}

void ToolChip::setCall(const ToolCall &call)
{
    const bool resultChanged = call.result != m_call.result;
    const bool argumentsChanged = !(call.arguments == m_call.arguments);
    m_call = call;
    m_name->setText(call.name);
    refreshStatus();
    if (m_open && (resultChanged || argumentsChanged))
        rebuildContent();
}

void ToolChip::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    m_header->setChecked(open);
    m_disclosure->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    rebuildContent();
    emit openChanged(open);
}

void ToolChip::refreshStatus()
{
    const Status status = this->status();
    m_spinner->setVisible(status == Status::Running);
    m_statusSymbol->setVisible(status != Status::Running);
    const auto [symbol, tint] = statusMark(status);
    m_statusSymbol->setSymbol(symbol);
    m_statusSymbol->setTint(tint);
    m_header->setAccessibleName(accessibleNameFor(m_call));
    m_header->setToolTip(toolTipFor(m_call));
}

void ToolChip::rebuildContent()
{
    if (m_content) {
        delete m_content;
        m_content = nullptr;
    }
    if (!m_open) {
        updateGeometry();
        return;
    }
    m_content = new QWidget(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_content->setSizePolicy(policy);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, contentSpacing, 0, 0);
    column->setSpacing(contentSpacing);
    column->addWidget(captionTitle(QStringLiteral("Arguments"), m_content));
    auto *arguments = static_cast<CodeBox *>(code(m_call.arguments.prettyCapped(valueLimit), m_content));
    m_argumentsView = arguments->view;
    column->addWidget(arguments);
    if (m_call.result) {
        column->addWidget(captionTitle(QStringLiteral("Result"), m_content));
        auto *result = static_cast<CodeBox *>(code(m_call.result->prettyCapped(valueLimit), m_content));
        m_resultView = result->view;
        column->addWidget(result);
    }
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content);
    m_content->show();
}

QWidget *ToolChip::code(const QString &text, QWidget *parent)
{
    auto *box = new CodeBox(parent);
    box->view->showPlainText(text);
    return box;
}

void ToolChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), chipRadius), AppTheme::surfaceMuted());
}
