#pragma once

#include "client/APIClient.h"
#include "community/CommunityAssetFaces.h"
#include "community/CommunityRecords.h"

#include <QDialog>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class ActivityIndicator;
class AppButton;
class CommunityHubEnvironment;
class CommunityStore;
class ErrorBanner;
class QLabel;
class QScrollArea;

// The sheet of one catalog asset: what the catalog says of it (kind, title,
// uploader, description, version, licence, size, the checksum the install
// verifies, the validated files), the safety note, and the install into the
// active stack. Its state starts fresh each time it is shown; it follows the
// store, the backend's client and the active stack while it is open. Closing
// it never stops an install: the install ends on the shared store.
class CommunityAssetDetailView final : public QDialog
{
    Q_OBJECT

public:
    static inline const QString sheetTitle = QStringLiteral("Community asset");
    static inline const QString filesHeading = QStringLiteral("Included validated files");
    static inline const QString noFilesNote = QStringLiteral("This artifact does not include a file-level preview.");
    static inline const QString safetyTitle = QStringLiteral("Safety note");
    static inline const QString safetyNote = QStringLiteral(
        "Install imports the complete release package into the selected local workspace, including every supported "
        "category present in that package\u2014not only the category shown on this card. The app verifies the release "
        "SHA-256, manifest, paths, and JSONL records first. Flows are disabled, Scripts are disabled after creation, "
        "and neither Scripts nor Plays are executed during installation. Inspect community code before enabling or "
        "running it.");
    static inline const QString installedFallback = QStringLiteral("Community package installed to the local workspace.");

    CommunityAssetDetailView(std::shared_ptr<CommunityStore> store, CommunityAsset asset,
                             CommunityHubEnvironment *environment, QWidget *parent = nullptr);
    ~CommunityAssetDetailView() override;

    const CommunityAsset &asset() const { return m_asset; }
    bool isInstalling() const { return m_isInstalling; }
    const std::optional<QString> &localError() const { return m_localError; }
    const std::optional<QString> &installMessage() const { return m_installMessage; }
    // The button as it is now, from the store, the client and the active stack.
    CommunityInstallButtonState buttonState() const;

    void install();

    // Parts, for tests.
    AppButton *installButton() const { return m_install; }
    QLabel *reasonLabel() const { return m_reason; } // why the button is disabled; hidden while it is not
    AppButton *doneButton() const { return m_done; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *uploaderLabel() const { return m_uploader; }
    QLabel *descriptionLabel() const { return m_description; }
    QLabel *checksumLabel() const { return m_checksum; } // nullptr without a checksum
    QList<QLabel *> pillValues() const { return m_pillValues; }
    QList<QLabel *> filePathLabels() const { return m_filePaths; }
    QLabel *filesCapNote() const { return m_filesCapNote; } // nullptr while every file has its row
    QWidget *progressRow() const { return m_progressRow; }
    QLabel *progressLabel() const { return m_progressLabel; }
    ErrorBanner *errorBanner() const { return m_errorBanner; }
    QWidget *successRow() const { return m_successRow; }
    QLabel *successLabel() const { return m_successLabel; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<> runInstall(std::shared_ptr<CommunityStore> store, QPointer<CommunityAssetDetailView> sheet,
                                    CommunityAsset asset, std::optional<APIClient> client, QString group);
    void finishInstall(const std::optional<QString> &message, const std::optional<QString> &error);
    void refresh();
    void revealOutcome();
    QWidget *buildContent();

    std::shared_ptr<CommunityStore> m_store;
    CommunityAsset m_asset;
    QPointer<CommunityHubEnvironment> m_environment;
    bool m_isInstalling = false;
    std::optional<QString> m_localError;
    std::optional<QString> m_installMessage;

    AppButton *m_install = nullptr;
    QLabel *m_reason = nullptr;
    ActivityIndicator *m_installSpinner = nullptr;
    AppButton *m_done = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_uploader = nullptr;
    QLabel *m_description = nullptr;
    QLabel *m_checksum = nullptr;
    QList<QLabel *> m_pillValues;
    QList<QLabel *> m_filePaths;
    QLabel *m_filesCapNote = nullptr;
    QWidget *m_progressRow = nullptr;
    QLabel *m_progressLabel = nullptr;
    QWidget *m_errorRow = nullptr;
    ErrorBanner *m_errorBanner = nullptr;
    QWidget *m_successRow = nullptr;
    QLabel *m_successLabel = nullptr;
    QScrollArea *m_scroll = nullptr;
};
