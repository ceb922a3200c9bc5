/*
 * Lets the user choose how the current selection is exported to delimited species and header
 * tables. The controls depend on each other, and the handlers keep their enabled state in step
 * with the kind of database, the taxon concepts, the header-only choice and the JUICE choice.
 * Options then turns the controls into one options object, counting some boxes only while they are
 * enabled. Field lists chosen through ComposeFields live in the form and go to the export beside
 * the options. actExportExecute guards the run, and ExportTables does it with the two mappers made
 * in the constructor.
 */
#include "ExportDelimitedTableForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "analysis/ExpertMapper.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "export/Forms/ExportExcelForm.h"
#include "platform/ui/UserDialogs.h"
#include "reference/EuroPlusMedMapper.h"
#include "reference/Forms/PicklistDataFieldsForm.h"

namespace {

QCheckBox* NewCheck(const QString& name, const QString& caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QPushButton* NewButton(const QString& name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // In a QDialog, Qt makes push buttons auto-default, so that Enter could press one of them;
    // this turns it off.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Builds the controls, then connects them, then makes the mappers and fills the profiles. Choices
// that depend on the current taxon list wait for FormShow.
TformExportDelimitedTables::TformExportDelimitedTables(MainWindowServices& mainWindow,
                                                       QWidget* parent)
    : TformExportBase(mainWindow, QStringLiteral("formExportDelimitedTables"), parent)
{
    setWindowTitle(QStringLiteral("Export to delimited species and header data table"));
    setWindowFlag(Qt::Tool);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFixedSize(520, 700);
    RzLabel1->setText(QStringLiteral("General file name"));
    SaveDialog = {windowTitle(), Filter, QStringLiteral(".csv")};

    QWidget* panel = RzPanel1;
    QVBoxLayout* layout = ClientLayout();
    chkMergeLayers = NewCheck(QStringLiteral("chkMergeLayers"),
                              QStringLiteral("Merge vegetation layers"), panel);
    chkOnlyGeoRefObs = NewCheck(QStringLiteral("chkOnlyGeoRefObs"),
                                QStringLiteral("Only include geo-referenced plot observations"),
                                panel);
    layout->addWidget(chkMergeLayers);
    layout->addWidget(chkOnlyGeoRefObs);
    // This group and the taxon concepts group come from the Excel export's factories, so their
    // entries and order are set there; Options and FormShow rely on the indexes.
    radObservationType = TformExportExcel::NewObservationTypeGroup(panel);
    layout->addWidget(radObservationType);
    radGrpTaxonConcepts = TformExportExcel::NewTaxonConceptsGroup(panel);
    layout->addWidget(radGrpTaxonConcepts);
    chkIncludeGUID = NewCheck(QStringLiteral("chkIncludeGUID"), QStringLiteral("Include GUID"), panel);
    layout->addWidget(chkIncludeGUID);

    auto* header = new QGroupBox(QStringLiteral("Header data"), panel);
    header->setObjectName(QStringLiteral("grpHeaderData"));
    auto* headerLayout = new QVBoxLayout(header);
    auto* profileRow = new QHBoxLayout;
    profileRow->addWidget(new QLabel(QStringLiteral("Select profile"), header));
    cmxProfile = new QComboBox(header);
    cmxProfile->setObjectName(QStringLiteral("cmxProfile"));
    profileRow->addWidget(cmxProfile, 1);
    profileRow->addWidget(new QLabel(QStringLiteral("or"), header));
    btnComposeHeader = NewButton(QStringLiteral("btnComposeHeader"),
                                 QStringLiteral("Select header data parameters from list"), header);
    headerLayout->addLayout(profileRow);
    headerLayout->addWidget(btnComposeHeader, 0, Qt::AlignLeft);
    chkExportHeaderDataOnly = NewCheck(QStringLiteral("chkExportHeaderDataOnly"),
                                       QStringLiteral("Export header data only"), header);
    chkYearOnly = NewCheck(QStringLiteral("chkYearOnly"),
                           QStringLiteral("Export date as year only"), header);
    headerLayout->addWidget(chkExportHeaderDataOnly);
    headerLayout->addWidget(chkYearOnly);
    layout->addWidget(header);

    auto* species = new QGroupBox(QStringLiteral("Species data"), panel);
    species->setObjectName(QStringLiteral("grpSpeciesData"));
    auto* speciesLayout = new QVBoxLayout(species);
    btnComposeSpecies = NewButton(QStringLiteral("btnComposeSpecies"),
                                  QStringLiteral("Select additional species parameters"), species);
    btnSelectTraits = NewButton(QStringLiteral("btnSelectTraits"),
                                QStringLiteral("Select traits"), species);
    chkOrigTaxonConcept = NewCheck(QStringLiteral("chkOrigTaxonConcept"),
                                   QStringLiteral("Included original taxon concepts"), species);
    chkOrigTaxonConcept->setChecked(true);
    speciesLayout->addWidget(btnComposeSpecies, 0, Qt::AlignLeft);
    speciesLayout->addWidget(btnSelectTraits, 0, Qt::AlignLeft);
    speciesLayout->addWidget(chkOrigTaxonConcept);
    layout->addWidget(species);

    chkJUICECompatible = new QGroupBox(QStringLiteral("JUICE compatible input files"), panel);
    chkJUICECompatible->setObjectName(QStringLiteral("chkJUICECompatible"));
    chkJUICECompatible->setCheckable(true);
    chkJUICECompatible->setChecked(false);
    auto* juiceLayout = new QHBoxLayout(chkJUICECompatible);
    lblStart = new QLabel(QStringLiteral("Start relevé number with..."), chkJUICECompatible);
    lblStart->setObjectName(QStringLiteral("lblStart"));
    edtStart = new QSpinBox(chkJUICECompatible);
    edtStart->setObjectName(QStringLiteral("edtStart"));
    edtStart->setRange(1, std::numeric_limits<int>::max());
    edtStart->setValue(1);
    lblStart->setBuddy(edtStart);
    juiceLayout->addWidget(lblStart);
    juiceLayout->addWidget(edtStart);
    juiceLayout->addStretch(1);
    layout->addWidget(chkJUICECompatible);
    // A checkable group box disables its children while unchecked; edtStart follows the
    // choice through chkJUICECompatibleClick as well.
    chkReplaceSynonyms = NewCheck(QStringLiteral("chkReplaceSynonyms"),
                                  QStringLiteral("Replace synonyms with accepted taxon names"), panel);
    chkReplaceSynonyms->setChecked(true);
    chkOnlyVascularPlants = NewCheck(QStringLiteral("chkOnlyVascularPlants"),
                                     QStringLiteral("Export only vascular plant species"), panel);
    layout->addWidget(chkReplaceSynonyms);
    layout->addWidget(chkOnlyVascularPlants);

    // A change of choice raises idToggled twice, for the button switched off and the one switched
    // on; the handler needs the latter alone.
    connect(radGrpTaxonConcepts->findChild<QButtonGroup*>(), &QButtonGroup::idToggled, this,
            [this](int id, bool checked) {
                if (checked) radGrpTaxonConceptsChanging(id);
            });
    connect(chkExportHeaderDataOnly, &QCheckBox::toggled, this,
            [this] { chkExportHeaderDataOnlyClick(); });
    connect(chkJUICECompatible, &QGroupBox::toggled, this, [this] { chkJUICECompatibleClick(); });
    // Exceptions must not leave a slot and pass through Qt's event loop, so they end here as a
    // warning. The connections copy this lambda, which holds nothing but the form pointer, so it
    // may outlive the constructor.
    auto compose = [this](TFieldDomain domain) {
        try {
            ComposeFields(domain);
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
    };
    connect(btnComposeHeader, &QPushButton::clicked, this, [compose] { compose(doHeaderData); });
    connect(btnComposeSpecies, &QPushButton::clicked, this, [compose] { compose(doSpeciesData); });
    connect(btnSelectTraits, &QPushButton::clicked, this, [compose] { compose(doTraitData); });

    TmodDb& db = MainWindow().Db();
    FEMMapper = std::make_unique<TEuroPlusMedMapper>(db);
    FExpertMapper = std::make_unique<TExpertMapper>(MainWindow(), QString());
    FillProfiles();
    FStartID = 1;
    edtStart->setEnabled(false);
    chkOnlyVascularPlants->setEnabled(!db.IsEVADb());
}

// Defined here, where both mapper headers are included, because a std::unique_ptr needs the
// complete type to delete its object.
TformExportDelimitedTables::~TformExportDelimitedTables() = default;

void TformExportDelimitedTables::FillProfiles()
{
    FillProfileList(cmxProfile, MainWindow().Db(), QStringLiteral("Default Reridure2 fields"));
}

void TformExportDelimitedTables::showEvent(QShowEvent* event)
{
    TformExportBase::showEvent(event);
    if (FShown) return;
    FShown = true;
    FormShow();
}

// Applies the starting rules for taxon concepts, once, from the first showEvent. In an EVA
// database without a current taxon list it preselects an entry; in other databases the group is
// disabled and keeps its index.
void TformExportDelimitedTables::FormShow()
{
    if (MainWindow().Db().IsEVADb()) {
        if (MainWindow().CurrentTaxonListID() == 0)
            radGrpTaxonConcepts->SetItemIndex(TformExportExcel::tcReridure2MatchedExcl);
    } else {
        radGrpTaxonConcepts->setEnabled(false);
    }
}

// Synonyms can be replaced when the first kind of concept tested here is chosen and a taxon list
// is current. With list id 0 the result is off for whichever index, so the box is both cleared and
// disabled. In header-only mode it stays disabled but may still be checked.
void TformExportDelimitedTables::radGrpTaxonConceptsChanging(int NewIndex)
{
    const bool on = NewIndex == delimited::tcReridure2Only && MainWindow().CurrentTaxonListID() > 0;
    chkReplaceSynonyms->setChecked(on);
    chkReplaceSynonyms->setEnabled(on && !chkExportHeaderDataOnly->isChecked());
}

// Turns the species-related choices off while header data alone are exported. Their check marks
// are kept, so Options has to look at more than the marks. The vascular plants box also stays off
// in an EVA database.
void TformExportDelimitedTables::chkExportHeaderDataOnlyClick()
{
    const bool on = !chkExportHeaderDataOnly->isChecked();
    chkMergeLayers->setEnabled(on);
    chkJUICECompatible->setEnabled(on);
    chkReplaceSynonyms->setEnabled(on);
    chkOnlyVascularPlants->setEnabled(on && !MainWindow().Db().IsEVADb());
}

// Additional species parameters can't be chosen for JUICE files. Switching JUICE off also resets
// the numbering: a start of 500 goes back to 1 in both the box and FStartID.
void TformExportDelimitedTables::chkJUICECompatibleClick()
{
    const bool juice = chkJUICECompatible->isChecked();
    btnComposeSpecies->setEnabled(!juice);
    if (juice) {
        edtStart->setEnabled(true);
    } else {
        FStartID = 1;
        edtStart->setValue(1);
        edtStart->setEnabled(false);
    }
}

// Opens the picker on one of the form's three field lists; a domain other than header or species
// data means traits. The picker gets a pointer to the member itself, which outlives it since exec
// returns before this method does.
void TformExportDelimitedTables::ComposeFields(TFieldDomain _domain)
{
    TformPicklistDataFields picker(MainWindow());
    picker.SetSaveRestore(true);
    picker.SetFieldDomain(_domain);
    picker.SetFields(_domain == doHeaderData    ? &FHeaderFields
                     : _domain == doSpeciesData ? &FSpeciesFields
                                                : &FTraitFields);
    picker.exec();
    // A profile and a hand-picked header list are alternatives, so saving a list moves the profile
    // box back to its first entry.
    if (picker.IsSaved() && _domain == doHeaderData) cmxProfile->setCurrentIndex(0);
}

// Takes a snapshot of the controls. FStartID is used rather than the spin box, so ExportTables has
// to update it before calling this.
delimited::TOptions TformExportDelimitedTables::Options() const
{
    delimited::TOptions o;
    o.FileName = edtFileName->text();
    o.MergeLayers = chkMergeLayers->isChecked();
    o.OnlyGeoReferenced = chkOnlyGeoRefObs->isChecked();
    o.Synoptic = radObservationType->ItemIndex() == 1;
    // A negative index, as when nothing is chosen, becomes 0 and with it the first concept.
    o.TaxonConcepts = static_cast<delimited::TTaxonConcepts>(
        std::max(0, radGrpTaxonConcepts->ItemIndex()));
    o.IncludeGUID = chkIncludeGUID->isChecked();
    o.Profile = cmxProfile->currentData().toInt();
    o.HeaderDataOnly = chkExportHeaderDataOnly->isChecked();
    o.YearOnly = chkYearOnly->isChecked();
    o.OriginalConcepts = chkOrigTaxonConcept->isChecked();
    // The JUICE group keeps its check mark when header-only mode disables it, so that mode has to
    // be ruled out here.
    o.Juice = chkJUICECompatible->isChecked() && !o.HeaderDataOnly;
    o.StartID = FStartID;
    // A box that is checked but disabled counts as off; the same holds for the vascular plants box
    // below.
    o.ReplaceSynonyms = chkReplaceSynonyms->isChecked() && chkReplaceSynonyms->isEnabled();
    o.OnlyVascularPlants = chkOnlyVascularPlants->isChecked() && chkOnlyVascularPlants->isEnabled();
    o.CurrentTaxonListID = MainWindow().CurrentTaxonListID();
    o.SPlot = MainWindow().IssPlotDb();
    return o;
}

// Runs the export with the current choices. The mappers are passed by reference and stay with the
// form, so another attempt uses the same ones.
void TformExportDelimitedTables::ExportTables()
{
    FStartID = edtStart->value();
    ui::WaitCursor wait;
    delimited::TExport run(MainWindow().Db(), *FExpertMapper, *FEMMapper);
    delimited::TFeedback feedback{[this](const QString& text) { ShowStatus(text); },
                                  [this](int percent) {
                                      // The export runs in this thread, so the bar repaints
                                      // through processEvents; this is also why actExportExecute
                                      // needs its FRunning guard.
                                      ProgressBar->setValue(percent);
                                      QCoreApplication::processEvents();
                                  }};
    run.Run(Options(), FHeaderFields, FSpeciesFields, FTraitFields, feedback);
}

// Ignores a call while an export is running and refuses an empty selection. The form closes after
// success and stays open after a failure, with the choices kept.
void TformExportDelimitedTables::actExportExecute()
{
    if (FRunning) return;
    if (MainWindow().Db().TempPlotObsCount() <= 0) {
        GeneralFunctions::ShowWarning(NoSelectionMessage);
        return;
    }
    FRunning = true;
    try {
        // Inside the try block, so that an exception from the base step is reported like a failed
        // export and ExportTables is not started.
        TformExportBase::actExportExecute();
        ExportTables();
    } catch (const std::exception& e) {
        // Cleared before the message is shown, as the return below skips the reset that follows a
        // successful run.
        FRunning = false;
        ProgressBar->setValue(0);
        ShowStatus(QString());
        GeneralFunctions::ShowError(ErrorCaption + QLatin1Char('\n') + QString::fromUtf8(e.what()));
        return;
    }
    FRunning = false;
    close();
}
