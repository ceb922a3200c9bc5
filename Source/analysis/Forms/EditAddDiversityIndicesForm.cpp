/*
 * Collects the choices of the dialog into one options record and runs the calculation on the
 * selected datasets in the user interface thread. The button handler does everything in one pass:
 * read the boxes, block the button, calculate, report a failure and close.
 */
#include "EditAddDiversityIndicesForm.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "analysis/DiversityIndices.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/UserDialogs.h"

TformEditAddDiversityIndices::TformEditAddDiversityIndices(MainWindowServices& mainWindow,
                                                           QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formEditAddDiversityIndices"), parent)
{
    setWindowTitle(QStringLiteral("Add diversity index values"));
    setFixedSize(334, 310);
    auto* layout = new QVBoxLayout(RzPanel1);
    auto* group = new QGroupBox(QStringLiteral("Add column for..."), RzPanel1);
    group->setObjectName(QStringLiteral("chkGrpColumns"));
    auto* groupLayout = new QVBoxLayout(group);
    const char* const items[] = {"Richness", "Shannon diversity", "Evenness",
                                 "Simpson's index of diversity"};
    // The position of a box is also its position in options.Indices, so the order of the captions
    // must match the order the calculation expects.
    for (size_t i = 0; i < chkGrpColumns.size(); ++i) {
        chkGrpColumns[i] = new QCheckBox(QString::fromLatin1(items[i]), group);
        chkGrpColumns[i]->setChecked(true);
        groupLayout->addWidget(chkGrpColumns[i]);
    }
    layout->addWidget(group);
    chkMergeLayers = new QCheckBox(QStringLiteral("Merge vegetation layers"), RzPanel1);
    chkMergeLayers->setChecked(true);
    layout->addWidget(chkMergeLayers);
    chkVascularOnly =
        new QCheckBox(QStringLiteral("Only take vascualar plant species into account"), RzPanel1);
    layout->addWidget(chkVascularOnly);
    btnCalculate = new QPushButton(QStringLiteral("Calculate"), RzPanel1);
    btnCalculate->setObjectName(QStringLiteral("btnCalculate"));
    btnCalculate->setAutoDefault(false);
    layout->addWidget(btnCalculate, 0, Qt::AlignLeft);
    lblStatus = new QLabel(RzPanel1);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    layout->addWidget(lblStatus);
    layout->addStretch(1);
    connect(btnCalculate, &QPushButton::clicked, this,
            &TformEditAddDiversityIndices::btnCalculateClick);
}

void TformEditAddDiversityIndices::btnCalculateClick()
{
    DiversityIndices::TOptions options;
    for (size_t i = 0; i < chkGrpColumns.size(); ++i)
        options.Indices[i] = chkGrpColumns[i]->isChecked();
    options.MergeLayers = chkMergeLayers->isChecked();
    options.VascularOnly = chkVascularOnly->isChecked();
    {
        // The inner block ends the life of the wait object before the dialog closes.
        ui::WaitCursor wait;
        lblStatus->setText(QStringLiteral("Calculating..."));
        btnCalculate->setEnabled(false);
        // The calculation blocks the event loop, so the status text has to be painted now. The
        // button is disabled first, otherwise a waiting second click could start another run from
        // here.
        QCoreApplication::processEvents();
        try {
            DiversityIndices::Calculate(MainWindow().Db(), options,
                                        MainWindow().SelectedDatasets());
            // Reached only when Calculate did not throw.
            MainWindow().LastUpdated();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
        lblStatus->clear();
    }
    // Runs after success and failure alike, which is why the button is not enabled again.
    close();
}
