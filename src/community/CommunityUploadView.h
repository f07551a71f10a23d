/*
 * Declares the sharing dialog: its fixed texts, read access to its widgets, and the private
 * builders and refreshers behind them. The model is held through a shared_ptr, so whoever takes
 * sharedModel() can keep it alive after the dialog is deleted. The widgets are plain pointers that
 * start out null, and callers borrow them without owning them. The validation response is kept by
 * value next to the widgets built for the review step.
 */
#pragma once

#include "community/CommunityRecords.h"

#include <QDialog>
#include <QList>

#include <memory>
#include <optional>

// Forward declarations are enough here because the header holds these types through pointers and a
// shared_ptr. CommunityValidationResponse is stored by value in an optional, which needs its full
// definition.
class ActivityIndicator;
class AppButton;
class CircleIconButton;
class CommunityHubEnvironment;
class CommunityStore;
class CommunityUploadModel;
class CommunityUploadPicker;
class ErrorBanner;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

// The share sheet: the signed-in user picks items of the active stack, fills
// in the listing, and the sheet writes them into a package, uploads it
// privately, shows the service's validation report and, once the rights are
// attested, submits it for review. Two steps: the selection (picker, listing,
// safety note) and the review (report and attestation). All state lives in
// its CommunityUploadModel; closing the sheet never stops a generation or
// submission that has started, which then ends on the model and the store.
class CommunityUploadView final : public QDialog
{
    Q_OBJECT

public:
    // The texts are public inline members, so other code can compare a label with the very string
    // the dialog declares instead of repeating the wording.
    static inline const QString selectionTitle = QStringLiteral("Share existing workspace items");
    static inline const QString reviewTitle = QStringLiteral("Review your community submission");
    static inline const QString headerCaption =
        QStringLiteral("Current workspace · Nothing becomes public until moderator approval.");
    static inline const QString safetyNote = QStringLiteral(
        "Select only content you own or have permission to share. Approved items become publicly downloadable. "
        "Scripts and Plays are treated as data and are never executed during upload or review.");
    // The figures are part of the literal and follow no constant. A change to a limit has to be
    // made here by hand as well, or the dialog goes on showing the old number.
    static inline const QString limitsLine = QStringLiteral(
        "Limits: 200 KiB and 100 records per pack; 3 uploads per UTC day; 3 pending submissions; 10 stored packs, up "
        "to 2 MiB per account.");
    static inline const QString assembledNote = QStringLiteral(
        "Vantrel Studio assembled the package from your selected workspace records and uploaded it directly. No "
        "Downloads or file manager step was needed.");
    static inline const QString attestationText = QStringLiteral(
        "I have the right to share this content under the selected license. I understand approval makes it publicly "
        "downloadable.");
    // The four captions form two pairs, one for the idle and one for the busy state of each
    // action: upload and preparing, submit and submitting.
    static inline const QString uploadLabel = QStringLiteral("Upload selected items");
    static inline const QString preparingLabel = QStringLiteral("Preparing upload…");
    static inline const QString submitLabel = QStringLiteral("Submit for review");
    static inline const QString submittingLabel = QStringLiteral("Submitting…");

    // CommunityView passes its own share of the store, so the store stays alive while the caller
    // holds one. It also passes its environment pointer as it stands, which is null when that
    // screen was built without an environment.
    CommunityUploadView(std::shared_ptr<CommunityStore> store, CommunityHubEnvironment *environment,
                        QWidget *parent = nullptr);
    ~CommunityUploadView() override;

    // A borrowed pointer: it stays valid while somebody holds a share of the model. Code that may
    // outlive the dialog, which CommunityView deletes on close, should take sharedModel() instead.
    CommunityUploadModel *model() const { return m_model.get(); }
    std::shared_ptr<CommunityUploadModel> sharedModel() const { return m_model; }

    // Parts, for tests.
    QLabel *titleLabel() const { return m_title; }
    CircleIconButton *closeButton() const { return m_close; }
    QScrollArea *scrollArea() const { return m_scroll; }
    CommunityUploadPicker *picker() const { return m_picker; }
    QWidget *listingForm() const { return m_form; }
    QLineEdit *titleField() const { return m_titleField; }
    QLabel *uploaderLabel() const { return m_uploader; }
    QLabel *counterLabel() const { return m_counter; }
    QPlainTextEdit *descriptionEditor() const { return m_descriptionEditor; }
    QComboBox *licenseMenu() const { return m_licenseMenu; }
    QLineEdit *tagsField() const { return m_tagsField; }
    QWidget *safetyNoteView() const { return m_safety; }
    QWidget *report() const { return m_report; } // nullptr in the selection step
    QLabel *reportTitleLabel() const { return m_reportTitle; }
    // The four label lists are returned by value. A copy taken earlier does not follow later
    // changes to the member, so fetch the list again after the report has been rebuilt.
    QList<QLabel *> summaryValueLabels() const { return m_summaryValues; }
    QList<QLabel *> filePathLabels() const { return m_filePaths; }
    QList<QLabel *> fileRecordLabels() const { return m_fileRecords; }
    QLabel *filesCapNote() const { return m_filesCapNote; } // nullptr while every file has its row
    QList<QLabel *> warningLabels() const { return m_warnings; }
    QCheckBox *attestBox() const { return m_attest; }
    QWidget *errorRow() const { return m_errorRow; }
    ErrorBanner *errorBanner() const { return m_errorBanner; }
    QWidget *messageRow() const { return m_messageRow; }
    QLabel *messageLabel() const { return m_messageLabel; }
    QLabel *selectedCountLabel() const { return m_selectedCount; }
    AppButton *clearSelectionButton() const { return m_clearSelection; }
    AppButton *uploadButton() const { return m_upload; }
    ActivityIndicator *uploadSpinner() const { return m_uploadSpinner; }
    AppButton *changeSelectionButton() const { return m_changeSelection; }
    AppButton *submitButton() const { return m_submit; }

protected:
    // Qt delivers a show event each time the dialog is shown again, not just the first time, so
    // work meant to happen once needs a guard.
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildForm(QWidget *parent);
    QWidget *buildSafetyNote(QWidget *parent);
    QWidget *buildFooter();
    QWidget *buildReport(const CommunityValidationResponse &validation);
    void refreshState();
    void refreshListing();

    // Shared rather than owned alone, so deleting the dialog drops one share and leaves the model
    // to any other holder.
    std::shared_ptr<CommunityUploadModel> m_model;
    bool m_started = false;
    // A copy of its own, empty while there is none; it stays readable whatever happens to the
    // response it was copied from.
    std::optional<CommunityValidationResponse> m_reportOf;

    // The widget pointers start out null, so reading one before it has been assigned gives null
    // and not garbage. Widgets placed in the dialog are deleted by Qt along with their parent and
    // need no delete of their own.
    QLabel *m_title = nullptr;
    CircleIconButton *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_content = nullptr;
    QWidget *m_selection = nullptr;
    CommunityUploadPicker *m_picker = nullptr;
    QWidget *m_form = nullptr;
    QLineEdit *m_titleField = nullptr;
    QLabel *m_uploader = nullptr;
    QLabel *m_counter = nullptr;
    QPlainTextEdit *m_descriptionEditor = nullptr;
    QComboBox *m_licenseMenu = nullptr;
    QLineEdit *m_tagsField = nullptr;
    QWidget *m_safety = nullptr;
    QWidget *m_report = nullptr;
    QLabel *m_reportTitle = nullptr;
    QList<QLabel *> m_summaryValues;
    QList<QLabel *> m_filePaths;
    QList<QLabel *> m_fileRecords;
    QLabel *m_filesCapNote = nullptr;
    QList<QLabel *> m_warnings;
    QCheckBox *m_attest = nullptr;
    QWidget *m_errorRow = nullptr;
    ErrorBanner *m_errorBanner = nullptr;
    QWidget *m_messageRow = nullptr;
    QLabel *m_messageLabel = nullptr;
    QWidget *m_uploadFooter = nullptr;
    QWidget *m_reviewFooter = nullptr;
    QLabel *m_selectedCount = nullptr;
    AppButton *m_clearSelection = nullptr;
    AppButton *m_upload = nullptr;
    ActivityIndicator *m_uploadSpinner = nullptr;
    AppButton *m_changeSelection = nullptr;
    AppButton *m_submit = nullptr;
    ActivityIndicator *m_submitSpinner = nullptr;
};
