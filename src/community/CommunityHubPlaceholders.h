#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

class AppButton;
class QLabel;

// Stands in for a hub sheet that is not part of this build yet (upload): its
// title, a note saying so and "Done".
class CommunityPlaceholderSheet final : public QDialog
{
    Q_OBJECT

public:
    CommunityPlaceholderSheet(const QString &title, const QString &icon, QSize minimumSize, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    AppButton *doneButton() const { return m_done; }

    static inline const QString note = QStringLiteral("This screen is not part of this build yet.");
    static inline const QString uploadTitle = QStringLiteral("Share workspace items");

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    AppButton *m_done = nullptr;
};
