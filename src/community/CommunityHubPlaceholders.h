#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

class AppButton;
class QLabel;

// The mode the account sheet opens in.
enum class CommunityAccountMode { signIn, signUp };

// Stands in for a hub sheet that is not part of this build yet (account,
// upload): its title, a note saying so and "Done".
class CommunityPlaceholderSheet final : public QDialog
{
    Q_OBJECT

public:
    CommunityPlaceholderSheet(const QString &title, const QString &icon, QSize minimumSize, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    AppButton *doneButton() const { return m_done; }

    static inline const QString note = QStringLiteral("This screen is not part of this build yet.");
    static QString accountTitle(CommunityAccountMode mode);
    static inline const QString uploadTitle = QStringLiteral("Share workspace items");

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    AppButton *m_done = nullptr;
};

// Stands in for the review queue below the hub's header.
class CommunityReviewQueuePlaceholder final : public QWidget
{
    Q_OBJECT

public:
    explicit CommunityReviewQueuePlaceholder(QWidget *parent = nullptr);
};
