#pragma once

#include "blocks/BlockModelProfileEditor.h"
#include "client/JSONValue.h"
#include "ui/UIComponents.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>

class BackendManager;
class BlockModelProfilesModel;
class QLabel;
class QVBoxLayout;

// One stored profile in the list: its name, "api · model", Edit and Delete.
class BlockModelProfileRow : public QWidget
{
    Q_OBJECT
public:
    BlockModelProfileRow(const JSONValue &record, BlockModelProfilesModel *model, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    AppButton *editButton() const { return m_edit; }
    AppButton *deleteButton() const { return m_delete; }

private:
    QLabel *m_title;
    QLabel *m_detail;
    AppButton *m_edit;
    AppButton *m_delete;
};

// The Block Models settings section: the stored Block model profiles beside
// the fixed line of the built-in default, with Refresh, New profile, and per
// profile Edit (in the editor sheet) and Delete (after a confirmation). Loads
// each time it is shown and whenever the backend's state changes.
class BlockModelProfilesView : public SurfaceCard
{
    Q_OBJECT

public:
    static inline const QString explanation = QStringLiteral(
        "Save named model profiles, then choose one in each Block. Profiles have their own provider and "
        "credentials and apply to the next Play Agent run.");
    static inline const QString defaultLine = QStringLiteral(
        "Default \u2014 Chat model \u00b7 Built-in profile. Uses the current Chat Model settings and follows "
        "changes automatically.");

    // The backend manager is not owned and may be absent (no client).
    explicit BlockModelProfilesView(BackendManager *backend, QWidget *parent = nullptr);
    ~BlockModelProfilesView() override;

    BlockModelProfilesModel *model() const { return m_model; }

    AppButton *refreshButton() const { return m_refresh; }
    AppButton *newButton() const { return m_new; }
    QLabel *defaultLabel() const { return m_default; }
    QList<BlockModelProfileRow *> rows() const { return m_rows; }
    QLabel *emptyLabel() const { return m_empty; }
    QLabel *messageLabel() const { return m_message; }
    BlockModelProfileEditor *editor() const { return m_editor; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshControls();
    void refreshRows();
    void followEditor();
    void followDeleteTarget();

    QPointer<BackendManager> m_backend;
    BlockModelProfilesModel *m_model;
    AppButton *m_refresh = nullptr;
    AppButton *m_new = nullptr;
    QLabel *m_default = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<BlockModelProfileRow *> m_rows;
    QLabel *m_empty = nullptr;
    QLabel *m_capNote = nullptr;
    QLabel *m_message = nullptr;
    QPointer<BlockModelProfileEditor> m_editor;
    QPointer<QMessageBox> m_confirmation;
};
