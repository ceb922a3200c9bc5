/*
 * Collects the data of one new taxon and proposes its numbers; the opener stores it after the
 * dialog is accepted. An accepted name has equal species and valid numbers, and the handlers keep
 * them equal until the synonym box is ticked. The public list id, valid id, synonym mark and valid
 * name must be set before the first show, which uses the list id to find the next number. Save
 * checks only the lettercode, as the action is closed until a group and a scientific name are
 * given.
 */
#include "AddTaxonForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <limits>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/UserDialogs.h"

TformAddTaxon::TformAddTaxon(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formAddTaxon"), parent)
{
    setWindowTitle(Caption);
    setMinimumWidth(490);
    auto* form = new QFormLayout(RzPanel1);
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(RzPanel1);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto number = [this](const char* name) {
        auto* e = new QSpinBox(RzPanel1);
        e->setObjectName(QLatin1String(name));
        // A spin box stops at 99 by default and would cut larger species numbers down to that.
        e->setRange(0, std::numeric_limits<int>::max());
        return e;
    };
    cmxTaxonGroup = new QComboBox(RzPanel1);
    cmxTaxonGroup->setObjectName(QStringLiteral("cmxTaxonGroup"));
    edtScientificName = edit("edtScientificName");
    edtAuthor = edit("edtAuthor");
    edtVernacularName = edit("edtVernacularName");
    edtLetterCode = edit("edtLetterCode");
    edtLetterCode->setMaxLength(MaxLettercode);
    edtKS2SpeciesNr = number("edtKS2SpeciesNr");
    edtKS2ValidNr = number("edtKS2ValidNr");
    chkSynonym = new QCheckBox(RzPanel1);
    chkSynonym->setObjectName(QStringLiteral("chkSynonym"));
    edtUri = edit("edtUri");
    edtMetadata = edit("edtMetadata");
    LblValidName = new QLabel(QStringLiteral("Valid name"), RzPanel1);
    LblValidName->setObjectName(QStringLiteral("LblValidName"));
    form->addRow(QStringLiteral("* Taxon group"), cmxTaxonGroup);
    form->addRow(QStringLiteral("* Scientific name"), edtScientificName);
    form->addRow(QStringLiteral("Full name (authority)"), edtAuthor);
    form->addRow(QStringLiteral("Vernacular name"), edtVernacularName);
    form->addRow(QStringLiteral("Lettercode"), edtLetterCode);
    form->addRow(QStringLiteral("Reridure2 species nr"), edtKS2SpeciesNr);
    form->addRow(QStringLiteral("Reridure2 valid nr"), edtKS2ValidNr);
    form->addRow(QStringLiteral("Synonym "), chkSynonym);
    form->addRow(QString(), LblValidName);
    form->addRow(QStringLiteral("Uri"), edtUri);
    form->addRow(QStringLiteral("Metadata"), edtMetadata);
    form->addRow(new QLabel(QStringLiteral("* Mandatory"), RzPanel1));

    MainWindow().Db().GetTaxonGroups(FtaxonGroups);
    for (const auto& group : FtaxonGroups) cmxTaxonGroup->addItem(group->Name, group->ID);
    // The box selects its first item by itself; clearing that makes the user choose a group.
    cmxTaxonGroup->setCurrentIndex(-1);

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    SetSaveAction(actSave);
    // The signals are not connected yet, so the first state of the action has to be set by hand.
    UpdateSave();
    connect(cmxTaxonGroup, &QComboBox::currentIndexChanged, this, &TformAddTaxon::UpdateSave);
    connect(edtScientificName, &QLineEdit::textChanged, this, &TformAddTaxon::UpdateSave);
    // The valid number follows the species number for an accepted name; a synonym keeps the number
    // of the taxon it refers to.
    connect(edtKS2SpeciesNr, &QSpinBox::valueChanged, this, [this](int value) {
        if (!chkSynonym->isChecked()) edtKS2ValidNr->setValue(value);
    });
    // Unlike toggled, clicked reports only the user's action and not a setChecked call from code.
    connect(chkSynonym, &QCheckBox::clicked, this, &TformAddTaxon::chkSynonymClick);
    connect(actSave, &QAction::triggered, this, [this] {
        GeneralFunctions::ShowingErrors([&] { Save(); });
    });
}

int TformAddTaxon::TaxonGroupID() const
{
    return cmxTaxonGroup->currentIndex() < 0 ? -1 : cmxTaxonGroup->currentData().toInt();
}

// Only the first show proposes numbers; showing the dialog again keeps what the user has entered.
void TformAddTaxon::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    if (FShown) return;
    FShown = true;
    GeneralFunctions::ShowingErrors([&] { FormShow(); });
}

void TformAddTaxon::FormShow()
{
    chkSynonym->setEnabled(!IsSynonym);
    ui::WaitCursor wait;
    // With 1204 as the highest number in the list both boxes start at 1205, so the taxon begins as
    // an accepted name.
    const int next = MainWindow().Db().GetMaxKS2SpeciesNr(TaxonListID) + 1;
    edtKS2SpeciesNr->setValue(next);
    edtKS2ValidNr->setValue(next);
}

// With both numbers at 1205 and a selected taxon of valid number 310, ticking sets the valid
// number to 310 and shows that taxon's name. A valid number that already differs is kept and no
// name is shown. Unticking makes the numbers equal again.
void TformAddTaxon::chkSynonymClick()
{
    LblValidName->clear();
    if (chkSynonym->isChecked()) {
        if (edtKS2SpeciesNr->value() == edtKS2ValidNr->value()) {
            edtKS2ValidNr->setValue(KS2ValidID);
            LblValidName->setText(ValidName);
        }
    } else {
        edtKS2ValidNr->setValue(edtKS2SpeciesNr->value());
    }
}

void TformAddTaxon::UpdateSave()
{
    actSave->setEnabled(cmxTaxonGroup->currentIndex() >= 0 &&
                        !edtScientificName->text().isEmpty());
}

// An empty lettercode skips the check, so several taxa may go without one. A code already used in
// this list leaves the dialog open for correction.
void TformAddTaxon::Save()
{
    const QString code = edtLetterCode->text();
    if (!code.isEmpty() && !MainWindow().Db().IsLettercodeUnique(TaxonListID, code)) {
        GeneralFunctions::ShowWarning(LettercodeNotUnique);
        return;
    }
    accept();
}
