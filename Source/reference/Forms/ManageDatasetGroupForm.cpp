/*
 * Lets the user enter a dataset group and stores it. The caller sets the id before showing the
 * dialog; on the first show an existing group is loaded into the fields, while -1 leaves them
 * empty. The save action follows the name field, and a successful save marks the data as updated
 * and closes the dialog.
 */
#include "ManageDatasetGroupForm.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/NameLimits.h"

TformManageDatasetGroup::TformManageDatasetGroup(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formManageDatasetGroup"), parent)
{
    setWindowTitle(AddCaption);
    resize(420, 300);
    auto* layout = new QVBoxLayout(RzPanel1);
    auto* lblName = new QLabel(QStringLiteral("Name"), RzPanel1);
    edtName = new QLineEdit(RzPanel1);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setMaxLength(NameLimits::DatasetGroupName);
    lblName->setBuddy(edtName);
    auto* lblMetadata = new QLabel(QStringLiteral("Meta data"), RzPanel1);
    edtMetadata = new QPlainTextEdit(RzPanel1);
    edtMetadata->setObjectName(QStringLiteral("edtMetadata"));
    lblMetadata->setBuddy(edtMetadata);
    layout->addWidget(lblName);
    layout->addWidget(edtName);
    layout->addWidget(lblMetadata);
    layout->addWidget(edtMetadata, 1);

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    // The name starts empty and textChanged has not fired yet, so the action has to start
    // disabled.
    actSave->setEnabled(false);
    SetSaveAction(actSave);
    connect(edtName, &QLineEdit::textChanged, this,
            [this](const QString& text) { actSave->setEnabled(!text.isEmpty()); });
    connect(actSave, &QAction::triggered, this, [this] {
        try {
            SaveGroup();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    });
}

// FShown is set before loading, so a failed load is reported once and not repeated on a later
// show. The exception is caught here because it may not pass through Qt's event handling.
void TformManageDatasetGroup::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    if (FShown) return;
    FShown = true;
    try {
        FormShow();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

void TformManageDatasetGroup::FormShow()
{
    if (FID == -1) return;
    setWindowTitle(ManageCaption);
    QString name;
    QString metadata;
    MainWindow().Db().GetDatasetGroup(FID, name, metadata);
    // Setting the name fires textChanged, which enables the save action for a loaded group.
    edtName->setText(name);
    edtMetadata->setPlainText(metadata);
}

void TformManageDatasetGroup::SaveGroup()
{
    const QString name = edtName->text();
    // The method is public and can be called without the action, so the name is checked here too.
    if (name.isEmpty()) return;
    const int id = MainWindow().Db().StoreDatasetGroupRecord(name, edtMetadata->toPlainText());
    // Only a negative answer counts as failure; 0 and above go on to close the dialog.
    if (id < 0) {
        // Nothing was stored: the dialog stays open with what was typed.
        GeneralFunctions::ShowWarning(NotStored.arg(name));
        return;
    }
    MainWindow().LastUpdated();
    FSaved = true;
    accept();
}
