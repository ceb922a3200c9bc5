/*
 * Shows two lists with the same lookup items and merges the item chosen in the first into the one
 * chosen in the second. The lists are filled on the first show and the button runs the merge; both
 * steps are virtual, so a derived dialog can reuse the window for other data. The table id must be
 * set before the dialog is shown. Succes tells the caller afterwards whether a merge went through.
 */
#include "HarmoniseLookupDataForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/UserDialogs.h"

TformHarmoniseLookupData::TformHarmoniseLookupData(MainWindowServices& mainWindow,
                                                   QWidget* parent, const QString& name)
    : TformBase(mainWindow, name, parent)
{
    setWindowTitle(Caption);
    auto* form = new QFormLayout(RzPanel1);
    lblItems1 = new QLabel(QStringLiteral("Assign item"), RzPanel1);
    lblItems2 = new QLabel(QStringLiteral("to item"), RzPanel1);
    cmxItems1 = new QComboBox(RzPanel1);
    cmxItems1->setObjectName(QStringLiteral("cmxItems1"));
    cmxItems2 = new QComboBox(RzPanel1);
    cmxItems2->setObjectName(QStringLiteral("cmxItems2"));
    for (QComboBox* box : {cmxItems1, cmxItems2}) box->setMaxVisibleItems(DropDownCount);
    btnHarmonise = new QPushButton(QStringLiteral("Harmonse"), RzPanel1);
    btnHarmonise->setObjectName(QStringLiteral("btnHarmonise"));
    // In a QDialog the Enter key presses an auto-default button; switching that off keeps Enter
    // from starting a merge by accident.
    btnHarmonise->setAutoDefault(false);
    form->addRow(lblItems1, cmxItems1);
    form->addRow(lblItems2, cmxItems2);
    form->addRow(btnHarmonise);
    connect(btnHarmonise, &QPushButton::clicked, this, [this] {
        try {
            Merge();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    });
}

void TformHarmoniseLookupData::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // Filling waits for the first show because the table id arrives after construction, and a
    // virtual call from the constructor would not reach a derived FillLists.
    if (FShown) return;
    // Set before processEvents, so a show event delivered there cannot fill the lists twice.
    FShown = true;
    try {
        QApplication::processEvents();
        ui::WaitCursor wait;
        FillLists();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

void TformHarmoniseLookupData::FillLists()
{
    TOwnedList<TIdName> items;
    MainWindow().Db().GetLookupData(FLookupTableID, items);
    for (const auto& item : items) {
        cmxItems1->addItem(item->Name, item->ID);
        cmxItems2->addItem(item->Name, item->ID);
    }
    cmxItems1->setCurrentIndex(-1);
    cmxItems2->setCurrentIndex(-1);
}

void TformHarmoniseLookupData::Merge()
{
    // Both lists are filled in the same order, so equal indexes mean the same item, which cannot
    // be merged into itself.
    if (cmxItems1->currentIndex() < 0 || cmxItems2->currentIndex() < 0 ||
        cmxItems1->currentIndex() == cmxItems2->currentIndex()) {
        GeneralFunctions::ShowWarning(SelectionIncorrect);
        return;
    }
    const qint64 from = cmxItems1->currentData().toLongLong();
    const qint64 to = cmxItems2->currentData().toLongLong();
    try {
        ui::WaitCursor wait;
        MainWindow().Db().MergeLookupItems(from, to);
    } catch (const std::exception& e) {
        // The dialog stays open after a failure, so another pair can be tried.
        GeneralFunctions::ShowWarning(OperationFailed + QLatin1Char('\n') +
                                      QString::fromUtf8(e.what()));
        return;
    }
    FSucces = true;
    accept();
}
