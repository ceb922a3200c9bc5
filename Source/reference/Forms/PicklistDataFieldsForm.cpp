#include "PicklistDataFieldsForm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <exception>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"
#include "platform/ui/UserDialogs.h"

TformPicklistDataFields::TformPicklistDataFields(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formPicklistDataFields"), parent)
{
    setWindowTitle(QStringLiteral("Select data fields"));
    auto* layout = new QVBoxLayout(RzPanel1);
    ListView = new QListWidget(RzPanel1);
    ListView->setObjectName(QStringLiteral("ListView"));
    layout->addWidget(ListView);

    btnSave = new QPushButton(QStringLiteral("Save"), RzPanel2);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    static_cast<QHBoxLayout*>(RzPanel2->layout())->insertWidget(0, btnSave);
    connect(btnSave, &QPushButton::clicked, this, &TformPicklistDataFields::btnSaveClick);
    resize(320, 420);
}

void TformPicklistDataFields::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    if (FFilled) return;
    FFilled = true;
    try {
        FillFieldList();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

void TformPicklistDataFields::FillFieldList()
{
    FIsSaved = false;
    ListView->clear();
    if (!FFields) return;
    const QString caption = windowTitle();
    setWindowTitle(QStringLiteral("Retrieving field names..."));
    ui::WaitCursor wait;
    struct RestoreCaption {
        QWidget* Form;
        QString Caption;
        ~RestoreCaption() { Form->setWindowTitle(Caption); }
    } restore{this, caption};

    QSet<int> ticked;
    for (int i = 0; i < FFields->Count(); ++i) ticked.insert(FFields->GetItem(i)->ID);
    FFields->Clear();

    TmodDb& db = MainWindow().Db();
    // Below a dataset group the fields of the current selection, else those of the database.
    const PIndex node = MainWindow().CurrentIndexData();
    const QString datasets =
        node && node->Level > itDatasetGroup ? QStringLiteral("-999") : QString();
    switch (FFieldDomain) {
        case doNone:
            GeneralFunctions::ShowWarning(NoDomainMessage);
            return;
        case doHeaderData:
            db.GetHeaderFields(datasets, false, *FFields, false, false, false);
            break;
        case doSpeciesData:
            db.GetSpeciesFields(datasets, *FFields, false);
            break;
        case doTraitData:
            db.GetTraitFields(*FFields);
            break;
    }
    for (int i = 0; i < FFields->Count(); ++i) {
        const TKSField* field = FFields->GetItem(i);
        auto* item = new QListWidgetItem(field->Description, ListView);
        item->setData(Qt::UserRole, field->ID);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked.contains(field->ID) ? Qt::Checked : Qt::Unchecked);
    }
}

void TformPicklistDataFields::ApplySelection()
{
    if (FApplied || !FFields) return;
    FApplied = true;
    for (int i = 0; i < ListView->count(); ++i) {
        const QListWidgetItem* item = ListView->item(i);
        if (item->checkState() == Qt::Checked) continue;
        const int index = FFields->IndexByID(item->data(Qt::UserRole).toInt());
        if (index >= 0) FFields->Delete(index);
    }
}

void TformPicklistDataFields::btnSaveClick()
{
    ApplySelection();
    FIsSaved = true;
    accept();
}

void TformPicklistDataFields::done(int r)
{
    // Every way out (Close, Escape, the window's close box) leaves only the ticked fields.
    ApplySelection();
    TformBase::done(r);
}
