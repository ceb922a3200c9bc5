/*
 * Offers a list of species traits and starts the calculation of their indicator values for the
 * plot observations. The constructor only builds the controls; the first show fills the list
 * through FormShow, which picks one of three sources depending on the kind of database. Each trait
 * item carries its position in FFields, and btnCalculateClick uses that position to find the field
 * again, so FFields must keep its order once the list is filled. The ticked traits are then
 * calculated one after another and the dialog closes.
 */
#include "EditAddIndicatorsForm.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "analysis/IndicatorValues.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/UserDialogs.h"

TformEditAddIndicators::TformEditAddIndicators(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formEditAddIndicators"), parent)
{
    setWindowTitle(QStringLiteral("Add indicator values"));
    setFixedWidth(445);
    setMinimumHeight(445);
    auto* layout = new QVBoxLayout(RzPanel1);
    chklstIndicators = new QListWidget(RzPanel1);
    chklstIndicators->setObjectName(QStringLiteral("chklstIndicators"));
    layout->addWidget(chklstIndicators, 1);
    // An item toggles when it is clicked anywhere.
    connect(chklstIndicators, &QListWidget::itemClicked, this, [](QListWidgetItem* item) {
        if (item->flags() & Qt::ItemIsUserCheckable)
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });

    auto* numbers = new QHBoxLayout;
    numbers->addWidget(new QLabel(QStringLiteral("Min. # indicative species"), RzPanel1));
    edtMinNrOfIndicativeSpecies = new QSpinBox(RzPanel1);
    edtMinNrOfIndicativeSpecies->setRange(1, 10);
    edtMinNrOfIndicativeSpecies->setValue(5);
    numbers->addWidget(edtMinNrOfIndicativeSpecies);
    numbers->addWidget(new QLabel(QStringLiteral("# decimals"), RzPanel1));
    edtDecimals = new QSpinBox(RzPanel1);
    edtDecimals->setRange(0, 8);
    edtDecimals->setValue(2);
    numbers->addWidget(edtDecimals);
    numbers->addStretch(1);
    layout->addLayout(numbers);

    auto* columns = new QGroupBox(QStringLiteral("Add columns for..."), RzPanel1);
    grpColumns = columns;
    auto* columnsLayout = new QHBoxLayout(columns);
    // The order matters: btnCalculateClick reads box 1 as the standard deviation and box 2 as the
    // count.
    const char* const items[] = {"Average", "Standard deviation",
                                 "# of species with indicator value"};
    for (size_t i = 0; i < chkGrpColumns.size(); ++i) {
        chkGrpColumns[i] = new QCheckBox(QString::fromLatin1(items[i]), columns);
        columnsLayout->addWidget(chkGrpColumns[i]);
    }
    // The average is ticked and locked because it is stored whatever the other boxes say;
    // btnCalculateClick does not read this box.
    chkGrpColumns[0]->setChecked(true);
    chkGrpColumns[0]->setEnabled(false);
    layout->addWidget(columns);

    radGrpCalculation = new ui::RadioGroup(RzPanel1);
    radGrpCalculation->setTitle(QStringLiteral("Calculation"));
    radGrpCalculation->setObjectName(QStringLiteral("radGrpCalculation"));
    radGrpCalculation->SetItems({QStringLiteral("Presence only "),
                                 QStringLiteral("Square root percentage cover"),
                                 QStringLiteral("Percentage cover")});
    // Chosen before the buttons are connected, so radGrpCalculationChanged does not run for the
    // initial choice.
    radGrpCalculation->SetItemIndex(0);
    for (int i = 0; i < radGrpCalculation->Count(); ++i)
        connect(radGrpCalculation->Button(i), &QRadioButton::toggled, this, [this, i](bool on) {
            // A change of choice toggles two buttons, one off and one on; reacting to the one
            // switched on handles it once.
            if (on) radGrpCalculationChanged(i);
        });
    layout->addWidget(radGrpCalculation);

    auto* bottom = new QHBoxLayout;
    btnCalculate = new QPushButton(QStringLiteral("Calculate"), RzPanel1);
    btnCalculate->setObjectName(QStringLiteral("btnCalculate"));
    btnCalculate->setAutoDefault(false);
    bottom->addWidget(btnCalculate);
    lblStatus = new QLabel(RzPanel1);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    bottom->addWidget(lblStatus, 1);
    layout->addLayout(bottom);
    connect(btnCalculate, &QPushButton::clicked, this, &TformEditAddIndicators::btnCalculateClick);
}

void TformEditAddIndicators::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // FormShow appends to the list without clearing it, so a second show must not run it again.
    // The flag is set before the call, which means a failed fill is not retried either.
    if (FShown) return;
    FShown = true;
    // An exception must not leave a Qt event handler, so it ends here as a message.
    try {
        FormShow();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

void TformEditAddIndicators::AddHeading(const QString& text)
{
    auto* item = new QListWidgetItem(text, chklstIndicators);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    // Without the checkable flag a click does not toggle the heading, and btnCalculateClick skips
    // it.
    item->setFlags(Qt::ItemIsEnabled);
}

// The index must be a valid position in FFields, and the field must already be there because its
// description becomes the item text.
void TformEditAddIndicators::AddTrait(int index)
{
    auto* item = new QListWidgetItem(FFields[index]->Description, chklstIndicators);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(Qt::UserRole, index);
}

void TformEditAddIndicators::FormShow()
{
    TmodDb& db = MainWindow().Db();
    if (db.IsDutchDb()) {
        int first = db.GetFieldID(QStringLiteral("LICHT"), doTraitData);
        int last = db.GetFieldID(QStringLiteral("MAAI"), doTraitData);
        // When the first field name is unknown, both ends of the range are looked up under the
        // other pair of names, so the two ends come from the same naming.
        if (first == -1) {
            first = db.GetFieldID(QStringLiteral("LICHTIND"), doTraitData);
            last = db.GetFieldID(QStringLiteral("MAAI_IND"), doTraitData);
        }
        const int firstT = db.GetFieldID(QStringLiteral("TL_C_N"), doTraitData);
        const int lastT = db.GetFieldID(QStringLiteral("TL_VOCHT"), doTraitData);
        db.GetFields(FFields, 0, false);
        const auto range = [this](const QString& heading, int from, int to) {
            // A group with an unknown first or last field is left out entirely, heading included.
            if (from < 0 || to < 0) return;
            bool headed = false;
            for (int i = 0; i < FFields.Count(); ++i) {
                const int id = FFields[i]->ID;
                // A group is a closed range of field IDs: with 40 and 46 as ends, the fields 40 to
                // 46 are offered, whatever their names.
                if (id < from || id > to) continue;
                // The heading waits for the first matching field, so a range without fields leaves
                // no empty heading.
                if (!headed) AddHeading(heading);
                headed = true;
                AddTrait(i);
            }
        };
        range(QStringLiteral("Ellenberg indicator values"), first, last);
        range(QStringLiteral("Tovaline indicator values"), firstT, lastT);
    } else {
        if (FTaxonListID > 0) {
            db.GetFields(FTaxonListID, FFields);
            // FFields keeps the fields of other domains too, so list row and position in FFields
            // can differ: if field 0 is not a trait, row 0 may hold position 1.
            for (int i = 0; i < FFields.Count(); ++i)
                if (FFields[i]->FieldDomainID == doTraitData) AddTrait(i);
        }
        // Fallback when the taxon list gave no traits: six fixed traits replace it. FEva tells the
        // calculation about this, since these fields get a name and a description but no ID here.
        if (chklstIndicators->count() == 0 && db.IsEVADb()) {
            FTaxonListID = 0;
            FEva = true;
            // Emptied first so that the new fields take positions 0 to 5, matching the index given
            // to AddTrait.
            FFields.Clear();
            const char* const names[] = {"LIGHT",     "MOISTURE", "REACTION",
                                         "NUTRIENTS", "SALINITY", "TEMPERATURE"};
            const char* const descriptions[] = {"Ellenberg Light",     "Ellenberg Moisture",
                                                "Ellenberg Reaction",  "Ellenberg Nutrients",
                                                "Ellenberg Salinity",  "Ellenberg Temperature"};
            for (int i = 0; i < 6; ++i) {
                auto f = std::make_unique<TKSField>();
                f->FieldName = QString::fromLatin1(names[i]);
                f->Description = QString::fromLatin1(descriptions[i]);
                f->FieldDomainID = doTraitData;
                FFields.Add(std::move(f));
                AddTrait(i);
            }
        }
    }
    // The fallback above fills the list, so the taxon list ID is not yet reset to 0 when this
    // message names it.
    if (chklstIndicators->count() == 0)
        GeneralFunctions::ShowWarning(
            QStringLiteral("There are no traits connected to the taxon list '%1'")
                .arg(db.GetTaxonomyName(FTaxonListID)));
}

void TformEditAddIndicators::radGrpCalculationChanged(int index)
{
    const bool presence = index == IndicatorValues::icPresence;
    // The ticks are removed, not just disabled, because btnCalculateClick reads them even when the
    // group is disabled. Returning to presence does not bring them back.
    if (!presence) {
        chkGrpColumns[1]->setChecked(false);
        chkGrpColumns[2]->setChecked(false);
    }
    grpColumns->setEnabled(presence);
}

void TformEditAddIndicators::btnCalculateClick()
{
    QList<QListWidgetItem*> ticked;
    for (int i = 0; i < chklstIndicators->count(); ++i) {
        QListWidgetItem* item = chklstIndicators->item(i);
        if ((item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked)
            ticked << item;
    }
    if (ticked.isEmpty()) {
        GeneralFunctions::ShowWarning(QStringLiteral("Select at least one parameter"));
        return;
    }
    IndicatorValues::TOptions options;
    options.Decimals = edtDecimals->value();
    options.MinSpecies = edtMinNrOfIndicativeSpecies->value();
    // The radio items must stay in the order of TCalculation, as the item index is cast directly.
    options.Calculation = IndicatorValues::TCalculation(radGrpCalculation->ItemIndex());
    options.StdDev = chkGrpColumns[1]->isChecked();
    options.Count = chkGrpColumns[2]->isChecked();
    const QString datasets = MainWindow().SelectedDatasets();
    {
        ui::WaitCursor wait;
        // Events are processed during the calculation, so a second click could otherwise start a
        // nested run.
        btnCalculate->setEnabled(false);
        for (QListWidgetItem* item : ticked) {
            const TKSField* field = FFields[item->data(Qt::UserRole).toInt()];
            const IndicatorValues::TTrait trait{field->ID, field->FieldName, field->Description};
            chklstIndicators->setCurrentItem(item);
            try {
                IndicatorValues::Calculate(MainWindow().Db(), trait, options, datasets, FEva,
                                           [this](const QString& text) {
                                               lblStatus->setText(text);
                                               QCoreApplication::processEvents();
                                           });
            } catch (const std::exception& e) {
                lblStatus->clear();
                GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
                // The first failure ends the loop. With three traits ticked and the second
                // failing, the first stays stored and the third is not tried.
                break;
            }
            item->setCheckState(Qt::Unchecked);
            QCoreApplication::processEvents();
        }
        lblStatus->clear();
    }
    // Also reached after a failure, since earlier traits may already have been stored.
    MainWindow().LastUpdated();
    close();
}
