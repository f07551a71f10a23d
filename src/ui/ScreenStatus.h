#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class ErrorBanner;
class QLabel;

// The strip under a screen's header that holds its error banner: inset 22 at
// the sides and 12 from the top, and hidden while there is nothing to report.
class BannerStrip : public QWidget
{
    Q_OBJECT

public:
    explicit BannerStrip(QWidget *parent = nullptr);

    ErrorBanner *banner() const { return m_banner; }
    // Shows the message, or hides the strip when there is none.
    void setError(const std::optional<QString> &error);

private:
    ErrorBanner *m_banner = nullptr;
};

// A screen's first-load state: a progress indicator over a caption such as
// "Loading Flows…", centred between flexible space.
class LoadingView : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingView(const QString &text, QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }

private:
    QLabel *m_label = nullptr;
};
