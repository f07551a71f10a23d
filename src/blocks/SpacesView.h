#pragma once

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppButton;
class AppSettings;
class BackendManager;
class ErrorBanner;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SpaceCard;
class SpacesModel;
class WorkspaceHeader;

// The alert that renames a Space: a name field, "Cancel" and "Save". Save
// hands the name to the model as typed, even when empty.
class SpaceRenameDialog final : public QDialog
{
    Q_OBJECT
public:
    SpaceRenameDialog(SpacesModel *model, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_field; }
    AppButton *saveButton() const { return m_save; }
    AppButton *cancelButton() const { return m_cancel; }

private:
    QPointer<SpacesModel> m_model;
    QLineEdit *m_field;
    AppButton *m_save;
    AppButton *m_cancel;
};

// The Spaces screen: the active stack's Spaces as the backend holds them, each
// a card listing its Blocks, with a field to create a Space, and per Space
// Rename, Delete and Remove from Space. Loads when first shown and whenever
// the active stack changes while it is shown; Refresh and every successful
// action reload it.
class SpacesView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Spaces");
    static inline const QString subtitle =
        QStringLiteral("Organize shared Blocks into reusable diagrams. Deleting a Space keeps its Blocks.");

    // Neither is owned; either may be absent (no stack, no client).
    SpacesView(AppSettings *settings, BackendManager *backend, QWidget *parent = nullptr);
    ~SpacesView() override;

    SpacesModel *model() const { return m_model; }

    WorkspaceHeader *header() const { return m_header; }
    AppButton *refreshButton() const { return m_refresh; }
    QLineEdit *nameField() const { return m_field; }
    AppButton *createButton() const { return m_create; }
    ErrorBanner *errorBanner() const { return m_banner; }
    QLabel *noClientLabel() const { return m_noClient; }
    QScrollArea *list() const { return m_list; }
    QList<SpaceCard *> cards() const { return m_cards; }
    SpaceCard *card(const QString &spaceID) const;
    SpaceRenameDialog *renameDialog() const { return m_renameDialog; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadForStack();
    void refreshControls();
    void refreshCards();
    void refreshExpansion();
    void followRenameTarget();
    void followDeleteTarget();

    SpacesModel *m_model;
    std::optional<QString> m_loadedStack;
    WorkspaceHeader *m_header = nullptr;
    AppButton *m_refresh = nullptr;
    QLineEdit *m_field = nullptr;
    AppButton *m_create = nullptr;
    ErrorBanner *m_banner = nullptr;
    QLabel *m_noClient = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QList<SpaceCard *> m_cards;
    QPointer<SpaceRenameDialog> m_renameDialog;
    QPointer<QMessageBox> m_confirmation;
};
