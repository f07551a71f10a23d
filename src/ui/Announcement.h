#pragma once

#include <QString>
#include <QWidget>

// Has a screen reader speak a text that appears without the keyboard going
// to it (a reply, an error). The text is shown to assistive technology as a
// notification of the source's window: an object of that role, named by the
// text, tells it is showing, which Orca reads out. Does nothing while no
// reader listens.
namespace Announcement {

void announce(QWidget *source, const QString &text);

// The notification object of a window (nullptr until something was announced there).
QWidget *noticeOf(QWidget *window);

} // namespace Announcement

// The window's notification object: drawn nowhere, taking no clicks and no keyboard.
class AnnouncementNotice final : public QWidget
{
    Q_OBJECT

public:
    explicit AnnouncementNotice(QWidget *window);

    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

private:
    QString m_text;
};
