/*
 * Builds a popup that shows the model's Scripts in one of three states: a loading row, an empty
 * message, or a scrolling list of buttons. The constructor creates the three widgets once; refresh
 * then picks the one to show and rebuilds the buttons from listenerOptions when the model reports
 * listenerPickerChanged. A click hands its record to insertListener, and hiding the popup calls
 * closeListenerPicker, so the model is told however the popup goes away.
 */
#include "automation/PlaysTriggerPicker.h"

#include "automation/PlaysModel.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

PlaysTriggerPicker::PlaysTriggerPicker(PlaysModel *model, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_model(model)
{
    setAccessibleName(QStringLiteral("Insert Trigger"));
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(minimumWidth);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_loading = new QWidget(this);
    auto *loadingLayout = new QHBoxLayout(m_loading);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->setSpacing(6);
    loadingLayout->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_loading));
    loadingLayout->addWidget(plainLabel(loadingText, AppFont::system(12), AppTheme::secondaryText(), m_loading));
    loadingLayout->addStretch(1);
    layout->addWidget(m_loading);

    m_empty = plainLabel(emptyText, AppFont::system(12), AppTheme::secondaryText(), this);
    layout->addWidget(m_empty);

    m_listWidget = new QWidget;
    m_listLayout = new QVBoxLayout(m_listWidget);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(2);
    m_scroll = new QScrollArea(this);
    // The scroll area takes ownership of the list widget here, which was created without a parent.
    m_scroll->setWidget(m_listWidget);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(m_scroll);

    connect(model, &PlaysModel::listenerPickerChanged, this, &PlaysTriggerPicker::refresh);
    // The signal reports later changes only, so the first state has to be read by hand.
    refresh();
}

void PlaysTriggerPicker::refresh()
{
    // A row may be the one whose click got here: let it finish first.
    for (QPushButton *row : std::as_const(m_rows)) {
        // deleteLater frees the row only back in the event loop; until then it must be neither
        // seen nor counted in the layout's size hint below.
        row->hide();
        m_listLayout->removeWidget(row);
        row->deleteLater();
    }
    m_rows.clear();
    const bool loading = m_model->loadingListeners();
    const JSONValue::Array &options = m_model->listenerOptions();
    if (!loading) {
        for (const JSONValue &script : options) {
            // An entry that is no object, or whose name is missing or not a string, still gets a
            // row, labelled "Script".
            const std::optional<JSONValue> name =
                script.type() == JSONValue::Type::Object ? script[QStringLiteral("name")] : std::nullopt;
            auto *row = new QPushButton(escapeMnemonics(name ? name->string().value_or(QStringLiteral("Script"))
                                                             : QStringLiteral("Script")),
                                        m_listWidget);
            row->setFlat(true);
            row->setCursor(Qt::PointingHandCursor);
            row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 6px; border: none; }"
                                              "QPushButton:hover { background: palette(midlight); }"));
            row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // The row's own record, so a later reload cannot change what it inserts.
            connect(row, &QAbstractButton::clicked, m_model, [model = m_model, script] { model->insertListener(script); });
            m_listLayout->addWidget(row);
            m_rows.append(row);
        }
    }
    // Exactly one of the three shows; options held during a load stay hidden behind the loading
    // row.
    m_loading->setVisible(loading);
    m_empty->setVisible(!loading && options.isEmpty());
    m_scroll->setVisible(!loading && !options.isEmpty());
    // The list is as tall as its rows up to the cap: rows needing 90 pixels get 90, rows needing
    // 300 get 220 and scroll.
    if (!m_rows.isEmpty())
        m_scroll->setFixedHeight(std::min(m_listLayout->sizeHint().height(), listMaxHeight));
    adjustSize();
}

void PlaysTriggerPicker::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    m_model->closeListenerPicker();
}
