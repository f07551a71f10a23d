#include "ui/Announcement.h"

#include "client/BoundedText.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace {

class NoticeAccessible : public QAccessibleWidget
{
public:
    explicit NoticeAccessible(AnnouncementNotice *notice) : QAccessibleWidget(notice, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? static_cast<AnnouncementNotice *>(widget())->text() : QString();
    }
};

QAccessibleInterface *noticeFactory(const QString &, QObject *object)
{
    if (auto *notice = qobject_cast<AnnouncementNotice *>(object))
        return new NoticeAccessible(notice);
    return nullptr;
}

} // namespace

AnnouncementNotice::AnnouncementNotice(QWidget *window) : QWidget(window)
{
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(noticeFactory); });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // A point in the corner: a reader takes a shown object without a size for a hidden one.
    setGeometry(0, 0, 1, 1);
}

namespace Announcement {

QWidget *noticeOf(QWidget *window)
{
    return window ? window->findChild<AnnouncementNotice *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void announce(QWidget *source, const QString &text)
{
    if (!QAccessible::isActive() || !source || text.trimmed().isEmpty())
        return;
    QWidget *window = source->window();
    auto *notice = static_cast<AnnouncementNotice *>(noticeOf(window));
    const bool made = !notice;
    if (made)
        notice = new AnnouncementNotice(window);
    // A whole reply is read up to a length a listener can follow; the rest is on screen.
    notice->setText(BoundedText::cut(text, BoundedText::inlineLimit));
    if (made) {
        notice->show();
        // Shown in a shown window, Qt has told it already.
        if (notice->isVisible())
            return;
    }
    QAccessibleEvent event(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}

} // namespace Announcement
