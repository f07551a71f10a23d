/*
 * Cuts an overlong message for display and offers the whole of it in a separate window. The cut
 * and the button are independent: the button opens whatever setFullText() last stored.
 */
#include "chat/LongMessageText.h"

#include "ui/PlainTextOutputView.h"
#include "ui/UIComponents.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace LongMessageText {

bool isLong(const QString &text)
{
    return text.size() > longLength;
}

QString beginning(const QString &text)
{
    if (!isLong(text))
        return text;
    // A long text always exceeds this length, so the index below is in range. If the unit at 19999
    // is the first half of a pair, 19999 units are kept.
    qsizetype cut = shownLength;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

} // namespace LongMessageText

namespace {

constexpr QSize windowSize(760, 560);

} // namespace

ShowAllTextButton::ShowAllTextButton(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new AppButton(title(), AppButton::Kind::Plain, this);
    m_button->setControlSize(AppButton::ControlSize::Small);
    m_button->setToolTip(QStringLiteral("Open the whole message"));
    row->addWidget(m_button);
    row->addStretch(1);
    connect(m_button, &QAbstractButton::clicked, this, &ShowAllTextButton::open);
}

void ShowAllTextButton::setFullText(const QString &text)
{
    // Windows already open keep the text they were given; only the next click uses this one.
    m_text = text;
}

void ShowAllTextButton::open()
{
    // A window of its own: it stays while the chat goes on, and closing it
    // deletes it. The text is a copy (implicitly shared, so nothing is copied).
    auto *window = new QDialog(this->window());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Message"));
    window->setModal(false);
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *view = new PlainTextOutputView(window);
    view->setAccessibleName(window->windowTitle());
    view->setPlainText(m_text);
    column->addWidget(view);
    window->resize(windowSize);
    window->show();
    // Another click replaces this pointer but leaves the earlier window open. It turns null once
    // its window is deleted.
    m_window = window;
}
