/*
 * Builds a vegetation table in memory from two database queries and saves it as a workbook or
 * delimited text. The dialog's controls are read once at the start of an export; they decide the
 * query, the row filter and the number of label columns. The header query runs first and gives
 * each plot observation a column, and the species query then looks those columns up and adds a row
 * whenever a new combination of name, layer and taxonomy appears. Trait values are loaded
 * beforehand into a map and joined at the end through the taxon id kept for each species row.
 * Events are processed during the work, so a running flag keeps a second export from starting
 * inside the first.
 */
#include "ExportExcelForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/JobReport.h"
#include "core/MainWindowServices.h"
#include "export/MyStringList.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/FileFilters.h"
#include "platform/workbook/Workbook.h"
#include "reference/EuroPlusMedMapper.h"
#include "reference/Forms/PicklistDataFieldsForm.h"

namespace {

// Cells addressed from row 1, column 1; an empty text leaves the cell empty.
class TableSheet {
public:
    // Keeps a reference to the sheet, so the workbook that owns it must outlive this object. The
    // export declares the workbook first for that reason.
    explicit TableSheet(workbook::Sheet& sheet) : FSheet(sheet) {}
    void Text(int row, int col, const QString& text)
    {
        // The sheet itself counts from 0, hence the subtraction: row 1, column 4 here is the
        // sheet's cell (0, 3). Writing an empty text also clears whatever the cell held before.
        FSheet.Set(row - 1, col - 1,
                   text.isEmpty() ? workbook::Cell() : workbook::Cell::FromText(text));
    }
    void Number(int row, int col, double value)
    {
        FSheet.Set(row - 1, col - 1, workbook::Cell::FromNumber(value));
    }
    const workbook::Cell& At(int row, int col) const { return FSheet.At(row - 1, col - 1); }
    int UsedColCount() const { return FSheet.ColCount(); }
    int UsedRowCount() const { return FSheet.RowCount(); }

private:
    workbook::Sheet& FSheet;
};

// A taxon group id of the species query as the byte the group names take.
quint8 GroupByte(int id)
{
    // Without this check the cast would wrap silently and give a wrong group: 300 would become 44.
    // The exception ends the export through the handler in ExportVegetationTable.
    if (id < 0 || id > std::numeric_limits<quint8>::max())
        throw std::range_error(
            QStringLiteral("Taxon group id %1 is out of range").arg(id).toStdString());
    return static_cast<quint8>(id);
}

QString ErrorText(const std::exception& e)
{
    // The messages thrown in this file are made with toStdString, which writes UTF-8, so they have
    // to be read back as UTF-8 to keep special characters intact.
    return QString::fromUtf8(e.what());
}

}  // namespace

TformExportExcel::TformExportExcel(MainWindowServices& mainWindow, QWidget* parent)
    : TformExportBase(mainWindow, QStringLiteral("formExportExcel"), parent)
{
    setWindowTitle(QStringLiteral("Export to spreadsheet"));
    setWindowFlag(Qt::Tool);
    resize(500, 625);
    SaveDialog.Filter = workbook::WritableFilter(DialogFilter);
    SaveDialog.DefaultExt = QStringLiteral(".xlsx");

    QWidget* panel = RzPanel1;
    QVBoxLayout* layout = ClientLayout();

    radGrpCover = ui::RadioGroup::Make(
        QStringLiteral("radGrpCover"), QStringLiteral("Cover"),
        {QStringLiteral("Original abundance codes"), QStringLiteral("Percentage value")}, panel);
    layout->addWidget(radGrpCover);
    chkMergeLayers = new QCheckBox(QStringLiteral("Merge vegetation layers"), panel);
    chkMergeLayers->setObjectName(QStringLiteral("chkMergeLayers"));
    layout->addWidget(chkMergeLayers);
    chkOnlyGeoRefObs =
        new QCheckBox(QStringLiteral("Only include geo-referenced plot observations"), panel);
    chkOnlyGeoRefObs->setObjectName(QStringLiteral("chkOnlyGeoRefObs"));
    layout->addWidget(chkOnlyGeoRefObs);
    radObservationType = NewObservationTypeGroup(panel);
    layout->addWidget(radObservationType);
    radGrpTaxonConcepts = NewTaxonConceptsGroup(panel);
    layout->addWidget(radGrpTaxonConcepts);

    auto* header = new QGroupBox(QStringLiteral("Header data"), panel);
    header->setObjectName(QStringLiteral("grpHeaderData"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->addWidget(new QLabel(QStringLiteral("Select profile"), header));
    cmxProfile = new QComboBox(header);
    cmxProfile->setObjectName(QStringLiteral("cmxProfile"));
    headerLayout->addWidget(cmxProfile, 1);
    btnComposeHeader = new QPushButton(QStringLiteral("Compose from list"), header);
    btnComposeHeader->setObjectName(QStringLiteral("btnComposeHeader"));
    btnComposeHeader->setAutoDefault(false);
    headerLayout->addWidget(btnComposeHeader);
    layout->addWidget(header);

    auto* species = new QGroupBox(QStringLiteral("Species data"), panel);
    species->setObjectName(QStringLiteral("grpSpeciesData"));
    auto* speciesLayout = new QVBoxLayout(species);
    chkReplaceSynonyms =
        new QCheckBox(QStringLiteral("Replace synonyms with accepted taxon names"), species);
    chkReplaceSynonyms->setObjectName(QStringLiteral("chkReplaceSynonyms"));
    chkIncludeVernacularNames =
        new QCheckBox(QStringLiteral("Include vernacular species names"), species);
    chkIncludeVernacularNames->setObjectName(QStringLiteral("chkIncludeVernacularNames"));
    chkOrigTaxonConcept = new QCheckBox(QStringLiteral("Included original taxon concept"), species);
    chkOrigTaxonConcept->setObjectName(QStringLiteral("chkOrigTaxonConcept"));
    btnSelectTraits = new QPushButton(QStringLiteral("Select traits"), species);
    btnSelectTraits->setObjectName(QStringLiteral("btnSelectTraits"));
    btnSelectTraits->setAutoDefault(false);
    speciesLayout->addWidget(chkReplaceSynonyms);
    speciesLayout->addWidget(chkIncludeVernacularNames);
    speciesLayout->addWidget(chkOrigTaxonConcept);
    speciesLayout->addWidget(btnSelectTraits, 0, Qt::AlignLeft);
    layout->addWidget(species);

    // A change of choice toggles two buttons, the one released and the one pressed. Reacting to
    // the checked one alone runs the handler once, after the new choice is in place. The signal
    // also fires when code makes the choice, as FormShow does.
    connect(radGrpTaxonConcepts->findChild<QButtonGroup*>(), &QButtonGroup::idToggled, this,
            [this](int, bool checked) {
                if (checked) radGrpTaxonConceptsClick();
            });
    connect(chkMergeLayers, &QCheckBox::toggled, this, [this] { chkMergeLayersClick(); });
    connect(chkReplaceSynonyms, &QCheckBox::toggled, this, [this] { chkMergeLayersClick(); });
    // Exceptions must not travel out of a slot into the Qt event loop, so a failure of the field
    // picker is turned into a warning here.
    auto compose = [this](TFieldDomain domain) {
        try {
            ComposeFields(domain);
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(ErrorText(e));
        }
    };
    connect(btnComposeHeader, &QPushButton::clicked, this, [compose] { compose(doHeaderData); });
    connect(btnSelectTraits, &QPushButton::clicked, this, [compose] { compose(doTraitData); });

    TmodDb& db = MainWindow().Db();
    FEMMapper = std::make_unique<TEuroPlusMedMapper>(db);
    btnSelectTraits->setEnabled(!db.IsEVADb());
    FillProfiles();
}

// Defined here and not in the header, because the unique_ptr member needs the complete mapper type
// to delete it and the header has just a forward declaration.
TformExportExcel::~TformExportExcel() = default;

ui::RadioGroup* TformExportExcel::NewObservationTypeGroup(QWidget* parent)
{
    return ui::RadioGroup::Make(
        QStringLiteral("radObservationType"), QStringLiteral("Plot observation type"),
        {QStringLiteral("Single observations"), QStringLiteral("Synoptic observations")}, parent);
}

ui::RadioGroup* TformExportExcel::NewTaxonConceptsGroup(QWidget* parent)
{
    return ui::RadioGroup::Make(QStringLiteral("radGrpTaxonConcepts"),
                                QStringLiteral("Taxon concepts"),
                                {QStringLiteral("Reridure2 only"), QStringLiteral("Matched only"),
                                 QStringLiteral("Reridure2 + Matched (excl. authority)"),
                                 QStringLiteral("Reridure2 + Matched (incl. authority)")},
                                parent);
}

void TformExportExcel::FillProfiles()
{
    FillProfileList(cmxProfile, MainWindow().Db(), QStringLiteral("Standard Reridure2 fields"));
}

void TformExportExcel::showEvent(QShowEvent* event)
{
    TformExportBase::showEvent(event);
    // The start choice is made once. If the dialog is hidden and shown again, the user's own
    // choice of taxon concepts is kept.
    if (FShown) return;
    FShown = true;
    FormShow();
}

void TformExportExcel::FormShow()
{
    // In an EVA database without a current taxon list the choice moves to the matched concepts
    // without authority. In other databases the group is locked, so the export stays with the item
    // selected at that moment.
    if (MainWindow().Db().IsEVADb()) {
        if (MainWindow().CurrentTaxonListID() == 0)
            radGrpTaxonConcepts->SetItemIndex(tcReridure2MatchedExcl);
    } else {
        radGrpTaxonConcepts->setEnabled(false);
    }
}

void TformExportExcel::radGrpTaxonConceptsClick()
{
    // Synonyms can be replaced under the first choice alone. For the others the box is cleared as
    // well as disabled, so that it doesn't show a tick that has no effect; the export tests the
    // concept choice again for itself.
    if (radGrpTaxonConcepts->ItemIndex() == tcReridure2Only) {
        chkReplaceSynonyms->setEnabled(true);
    } else {
        chkReplaceSynonyms->setChecked(false);
        chkReplaceSynonyms->setEnabled(false);
    }
}

void TformExportExcel::chkMergeLayersClick()
{
    // Layers of one taxon are merged by calculating with their covers, which works on percentages
    // and not on abundance codes. The percentage choice is therefore forced and locked while
    // merging is on. Unticking unlocks the group but leaves percentage selected.
    if (chkMergeLayers->isChecked()) {
        radGrpCover->SetItemIndex(cvPercentage);
        radGrpCover->setEnabled(false);
    } else {
        radGrpCover->setEnabled(true);
    }
}

void TformExportExcel::ComposeFields(TFieldDomain _domain)
{
    TformPicklistDataFields picker(MainWindow());
    picker.SetSaveRestore(true);
    picker.SetFieldDomain(_domain);
    // The picker works directly on the member list through this pointer, so the lists keep their
    // content between calls and ExportVegetationTable finds it there.
    picker.SetFields(_domain == doHeaderData ? &FHeaderFields : &FTraitFields);
    picker.exec();
    // The composed list is then exported unchanged.
    if (picker.IsSaved() && _domain == doHeaderData) cmxProfile->setCurrentIndex(0);
}

void TformExportExcel::actExportExecute()
{
    // The export processes events while it runs, so this action can be triggered again in the
    // middle of it. The flag makes such a call return at once; each way out below must reset it.
    if (FRunning) return;
    if (MainWindow().Db().TempPlotObsCount() <= 0) {
        GeneralFunctions::ShowWarning(NoSelectionMessage);
        return;
    }
    FRunning = true;
    bool written = false;
    try {
        // False means that the user has already been told of the failure. An exception arriving
        // here, such as one from reading the traits, has not been reported yet and is shown by the
        // handler below.
        written = ExportVegetationTable();
    } catch (const std::exception& e) {
        FRunning = false;
        ProgressBar->setValue(0);
        GeneralFunctions::ShowWarning(ErrorText(e));
        return;
    }
    FRunning = false;
    // A failure inside the export has been reported there; the dialog closes as after a
    // success, and only a failure before the export began keeps it open.
    close();
    if (written)
        GeneralFunctions::ShowInfo(JobReport::Exported(FExportedCount, edtFileName->text()));
}

QString TformExportExcel::DelimiterFor(const QString& fileName)
{
    // The dialog's filter entries come in caption/pattern pairs; the entry whose pattern the
    // extension matches is the one chosen.
    const QStringList parts = DialogFilter.split(QLatin1Char('|'));
    // The suffix is the part after the last dot, compared without regard to letter case. For
    // "plots.CSV" the pattern "*.csv" matches, its caption contains "tab delimited" and the result
    // is a tab. For "plots.xlsx" the first pair matches, its caption does not, and the result is
    // empty, as it is for an unknown extension.
    const QString suffix = QFileInfo(fileName).suffix();
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts.at(i + 1).compare(QStringLiteral("*.") + suffix, Qt::CaseInsensitive) != 0)
            continue;
        if (parts.at(i).contains(QLatin1String("tab delimited"), Qt::CaseInsensitive))
            return QStringLiteral("\t");
        break;
    }
    return {};
}

void TformExportExcel::LoadTraitData()
{
    // Cleared before the test on the field count, so values of an earlier export don't remain when
    // no traits are chosen now.
    FTraitData.clear();
    if (FTraitFields.Count() == 0) return;
    ShowStatus(QStringLiteral("Retrieving trait data..."));
    // The list holds integer ids only.
    const QString sql = GeneralFunctions::ResourceText(QStringLiteral("V_SPECIESTRAITDATA"))
                            .replace(QLatin1String("%s"), FTraitFields.CommaStringIds());
    auto st = MainWindow().Db().DBMain.Prepare(sql);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const int taxonID = st->Column_Int(0);
        const int fieldID = st->Column_Int(1);
        // Creates the inner map at the first value of a taxon. emplace does not overwrite, so a
        // second value for the same taxon and field is noticed and stops the export instead of
        // silently replacing the first.
        auto& values = FTraitData[taxonID];
        if (!values.emplace(fieldID, st->Column_Str(2)).second)
            throw std::runtime_error(
                QStringLiteral("Duplicates not allowed: taxon %1 has more than one value of "
                               "trait field %2")
                    .arg(taxonID)
                    .arg(fieldID)
                    .toStdString());
    }
}

bool TformExportExcel::ExportVegetationTable()
{
    TmodDb& db = MainWindow().Db();
    ui::WaitCursor wait;
    // Stands before the try block on purpose of order: nothing has been built yet, and a failure
    // goes to actExportExecute, which keeps the dialog open.
    LoadTraitData();
    const QString fileName = edtFileName->text();
    workbook::Workbook book;
    TableSheet sheet(book.AddSheet(SheetName));
    // The position of an observation in this list fixes its column: position 0 is the first
    // observation column. The species part relies on this to find the column again.
    TMyStringList plotObservations;
    // The species rows: their keys (found without regard to letter case) and the original
    // concept of the record that made each of them.
    QHash<QString, int> keyRows;
    QStringList concepts;
    // Filled in step with the local list of concepts, one entry per species row. It is a member,
    // so entries of an earlier export have to go first or the traits would land in the wrong rows.
    FTaxonIDs.clear();

    const int taxonConcept = radGrpTaxonConcepts->ItemIndex();
    const bool matchedChoice =
        taxonConcept == tcReridure2MatchedExcl || taxonConcept == tcReridure2MatchedIncl;
    // Extra label columns for the two combined choices. With 0 the species labels take columns 1
    // to 3 and the first observation is in column 4; with 2 they take columns 1 to 5 and the first
    // observation is in column 6.
    const int X = matchedChoice ? 2 : 0;
    const bool percentage = radGrpCover->ItemIndex() == cvPercentage;
    const bool mergeLayers = chkMergeLayers->isChecked();
    const bool vernacular = chkIncludeVernacularNames->isChecked();
    const bool originalConcepts = chkOrigTaxonConcept->isChecked();
    const bool replaceSynonyms = taxonConcept == tcReridure2Only && chkReplaceSynonyms->isChecked();
    // At least 1, because the progress calculation divides by it.
    const int selectionSize = std::max(1, db.TempPlotObsCount());
    // The conditions start with AND because they are put into the query text at its "%s" mark. The
    // same filter goes into the header and the species query; if they differed, species records
    // could turn up for observations that have no column.
    QString filter = radObservationType->ItemIndex() == otSynoptic
                         ? QStringLiteral(" AND synoptic = 1")
                         : QStringLiteral(" AND synoptic = 0");
    if (chkOnlyGeoRefObs->isChecked()) filter += QStringLiteral(" AND locationid NOT NULL");
    auto progress = [&](int k) {
        // With 200 selected observations the 50th gives 25. The count covers the whole selection,
        // so when the filter leaves some observations out the bar ends below 100.
        ProgressBar->setValue(static_cast<int>(k * 100.0 / selectionSize));
        QCoreApplication::processEvents();
    };

    try {
        // Header fields
        ShowStatus(QStringLiteral("Retrieving field information..."));
        AddProfileHeaderFields(db, cmxProfile->currentData().toInt(), FHeaderFields);
        const int n = FHeaderFields.Count();

        // Row labels
        sheet.Text(1, 1, QStringLiteral("Nr. in table"));
        sheet.Text(2, 1, QStringLiteral("Plot"));
        sheet.Text(3, 1, QStringLiteral("Plot observation"));
        // With n header fields these take rows 4 to n + 3, and the four fixed rows below follow at
        // n + 4 to n + 7. For n = 5 that is rows 4 to 8 and 9 to 12.
        for (int i = 0; i < n; ++i) sheet.Text(4 + i, 1, FHeaderFields[i]->Description);
        const bool dutch = db.IsDutchDb();
        sheet.Text(n + 4, 1, dutch ? QStringLiteral("X coordinate") : QStringLiteral("Longitude"));
        sheet.Text(n + 5, 1, dutch ? QStringLiteral("Y coordinate") : QStringLiteral("Latitude"));
        sheet.Text(n + 6, 1, QStringLiteral("Location uncertainty (m)"));
        sheet.Text(n + 7, 1, QStringLiteral("Dataset"));

        // Header data: a column per plot observation
        ShowStatus(QStringLiteral("Retrieving header data..."));
        {
            auto st = db.DBMain.Prepare(
                GeneralFunctions::ResourceText(QStringLiteral("V_HEADERDATASELECTION"))
                    .replace(QLatin1String("%s"), filter));
            qint64 previous = 0;
            int k = 0;
            int col = 0;
            while (st->Step() == TDISQLite3Statement::StepRow) {
                const qint64 plotObsID = st->Column_Int64(2);
                // The query gives one row per header value, so a new column starts when the
                // observation id changes. This needs the rows of one observation to come together.
                // The test on k makes the first row count as a change whatever its id is.
                if (k == 0 || plotObsID != previous) {
                    if (k == 0) ShowStatus(QStringLiteral("Writing header data to Excel file..."));
                    previous = plotObsID;
                    ++k;
                    col = 3 + X + k;
                    plotObservations.Add(QString::number(plotObsID));
                    progress(k);
                    sheet.Number(1, col, k);
                    sheet.Number(2, col, static_cast<double>(st->Column_Int64(1)));
                    sheet.Number(3, col, static_cast<double>(plotObsID));
                    const QString wkt = st->Column_Str(16);
                    if (!wkt.isEmpty()) {
                        try {
                            TExtentRecord extent;
                            // Start as not-a-number, so coordinates that are not filled in fail
                            // the test below and leave the cells empty instead of showing 0.
                            double x = std::nan("");
                            double y = std::nan("");
                            CoordinateConversion::WktCentroidExtent(wkt, extent, x, y);
                            if (std::isfinite(x) && std::isfinite(y)) {
                                sheet.Number(n + 4, col, x);
                                sheet.Number(n + 5, col, y);
                                sheet.Text(n + 6, col, st->Column_Str(21));
                            }
                        } catch (const std::exception&) {
                            // An unreadable location leaves its cells empty.
                        }
                    }
                    sheet.Text(n + 7, col, st->Column_Str(19));
                }
                // An observation without header values still comes as a row with an empty field
                // id. Its column has been made above, and there is nothing more to write.
                if (st->Column_IsNull(3)) continue;
                // Values of fields outside the chosen list are skipped. The position in the list
                // gives the row, matching the labels written in column 1.
                const int index = FHeaderFields.IndexByID(st->Column_Int(3));
                if (index < 0) continue;
                const int row = 4 + index;
                // The first filled column decides: a value in column 4 is shown through the text
                // in column 5, then come plain text, whole number and floating-point number. The
                // order matters if more than one is filled.
                if (!st->Column_IsNull(4)) {
                    sheet.Text(row, col, st->Column_Str(5));
                } else if (!st->Column_IsNull(6)) {
                    sheet.Text(row, col, st->Column_Str(6));
                } else if (!st->Column_IsNull(7)) {
                    sheet.Number(row, col, static_cast<double>(st->Column_Int64(7)));
                } else if (!st->Column_IsNull(8)) {
                    // Dates are stored as Julian day numbers and written as text in DateFormat. A
                    // value that is not finite or gives no valid date leaves the cell empty.
                    const double value = st->Column_Double(8);
                    if (FHeaderFields[index]->DataType == dtDate) {
                        QString text;
                        if (std::isfinite(value)) {
                            const QDate date = QDateFromDateTime(JulianDayToDate(value));
                            if (date.isValid()) text = date.toString(DateFormat);
                        }
                        sheet.Text(row, col, text);
                    } else {
                        sheet.Number(row, col, value);
                    }
                } else {
                    sheet.Text(row, col, {});
                }
            }
        }

        // The species-number column
        const int C0 = sheet.UsedColCount();
        const bool speciesNumbers = dutch || FTaxonlistID > 0;
        if (speciesNumbers) sheet.Text(1, C0 + 1, QStringLiteral("SPECIES_NR"));

        // Species data: a row per taxon (and layer)
        ShowStatus(QStringLiteral("Retrieving species data..."));
        ProgressBar->setValue(0);
        QString query = QStringLiteral("V_SPECIESDATASELECTION");
        if (taxonConcept == tcMatchedOnly) query = QStringLiteral("V_SPECIESDATAQMR");
        if (matchedChoice) query = QStringLiteral("V_SPECIESDATAQMRKS");
        // The row just above the first species row. With 5 header fields it is row 13, left empty,
        // and species start at row 14. The combined choices need a caption row, so there row 13
        // stays empty, row 14 holds the captions and species start at row 15.
        int R0 = n + 8;
        if (matchedChoice) {
            R0 = n + 9;
            sheet.Text(R0, 1, QStringLiteral("Taxonomy"));
            sheet.Text(R0, 2, QStringLiteral("Group"));
            sheet.Text(R0, 3, QStringLiteral("Original concept"));
            sheet.Text(R0, 4, QStringLiteral("Matched concept"));
        }
        // Records with taxon id -1 are left out unless the original concepts are asked for.
        const QString speciesFilter =
            filter + (originalConcepts ? QString() : QStringLiteral(" AND taxonid <> -1"));
        {
            auto st = db.DBMain.Prepare(
                GeneralFunctions::ResourceText(query).replace(QLatin1String("%s"), speciesFilter));
            qint64 previousRecord = 0;
            qint64 previousObservation = 0;
            bool firstRow = true;
            int k = 0;
            int index = 0;
            int col = 0;
            while (st->Step() == TDISQLite3Statement::StepRow) {
                QCoreApplication::processEvents();
                const qint64 recordID = st->Column_Int64(0);
                // Consecutive rows with the same record id count once; otherwise merging layers
                // would combine a cover with itself. The test on firstRow keeps a first record
                // from being skipped because its id equals the start value 0.
                if (!firstRow && recordID == previousRecord) continue;
                previousRecord = recordID;
                const qint64 plotObsID = st->Column_Int64(1);
                if (firstRow || plotObsID != previousObservation) {
                    if (firstRow)
                        ShowStatus(QStringLiteral("Writing species data to Excel file..."));
                    previousObservation = plotObsID;
                    progress(++k);
                    // The search starts at the last position found, which keeps it short but
                    // requires the species query to deliver observations in the same order as the
                    // header query. An observation lying further back would not be found and would
                    // end the export with the error below.
                    const int found = plotObservations.IndexOf(QString::number(plotObsID), index);
                    if (found < 0)
                        throw std::runtime_error(
                            QStringLiteral("Plot observation %1 has no column in the table")
                                .arg(plotObsID)
                                .toStdString());
                    index = found;
                    // The position counts from 0, so position 0 gives column 4, or 6 with the
                    // extra label columns, the same column as in the header part.
                    col = index + 4 + X;
                }
                firstRow = false;

                const QString originalConcept = st->Column_Str(6);
                QString name = st->Column_Str(2);
                // A record without a taxon of the list shows its original concept, marked.
                bool marked = false;
                if (name.isEmpty()) {
                    name = originalConcept;
                    if (taxonConcept == tcReridure2Only) {
                        name += QLatin1Char('*');
                        marked = true;
                    }
                }
                QString taxonomy;
                QString matched;
                if (taxonConcept == tcMatchedOnly) {
                    matched = st->Column_Str(2);
                } else if (taxonConcept == tcReridure2MatchedExcl) {
                    taxonomy = st->Column_Str(15);
                    matched = st->Column_Str(16);
                } else if (taxonConcept == tcReridure2MatchedIncl) {
                    taxonomy = st->Column_Str(15);
                    matched = st->Column_Str(19);
                }
                // The taxonomy is part of the row key, so in the combined choices equal names from
                // different taxonomies get separate rows, and those without one are gathered under
                // this text.
                if (taxonConcept != tcMatchedOnly && taxonomy.isEmpty())
                    taxonomy = QStringLiteral("Unresolved");

                // Done before the key is built, so that a name changed by the synonym replacement
                // decides the row and synonyms of one accepted taxon can share it.
                int taxonID = st->Column_Int(10);
                if (replaceSynonyms)
                    taxonID = db.SynonymToAcceptedTaxon(st->Column_Int(23), taxonID, name);

                const bool firstTwo = !matchedChoice;
                // The queries of the combined choices have four more columns before this point, so
                // the group moves from 17 to 21 and the vernacular name from 22 to 26.
                quint8 groupCode = GroupByte(st->Column_Int(firstTwo ? 17 : 21));
                const QString groupName = GetTaxonGroupName(groupCode, groupCode);
                const QString vernacularName = st->Column_Str(firstTwo ? 22 : 26);

                // An empty layer when merging gives all layers of a taxon the same key, and so the
                // same row.
                const QString layer = mergeLayers ? QString() : st->Column_Str(3);
                const double percent = st->Column_Double(5);
                const QString code = st->Column_Str(4);

                const QString key = name + layer + taxonomy;
                // Names that differ in letter case alone share a row, which then shows the
                // spelling of the record that made it.
                const QString folded = key.toCaseFolded();
                auto it = keyRows.constFind(folded);
                int row = 0;
                if (it == keyRows.constEnd()) {
                    // The taxon id and the concept are added together and the row follows from
                    // their number: the first species has size 1 and goes to R0 + 1. The concept
                    // and trait columns below calculate back from the row in the same way.
                    FTaxonIDs.push_back(taxonID);
                    concepts.append(originalConcept);
                    row = R0 + static_cast<int>(concepts.size());
                    keyRows.insert(folded, row);
                    // The normal form drops a trailing "*"; the mark is kept.
                    name = GeneralFunctions::NormaliseTaxonName(name);
                    if (marked && !name.endsWith(QLatin1Char('*'))) name += QLatin1Char('*');
                    QString mapped;
                    bool extra = false;
                    const bool fullName = taxonConcept == tcReridure2MatchedIncl;
                    // The mapping is first looked up for the name within its taxonomy and, failing
                    // that, for the name alone. If neither is known the matched name stays as it
                    // was.
                    if (FEMMapper->TryGetMappedTaxon(taxonomy + QLatin1Char('$') + matched, mapped,
                                                     extra, fullName) ||
                        FEMMapper->TryGetMappedTaxon(matched, mapped, extra, fullName))
                        matched = mapped;
                    if (!vernacularName.isEmpty() && vernacular)
                        name += QStringLiteral(" - ") + vernacularName;
                    if (X == 2) {
                        sheet.Text(row, 1, taxonomy);
                        sheet.Text(row, 2, groupName);
                        sheet.Text(row, 3, name);
                        sheet.Text(row, 4, GeneralFunctions::NormaliseTaxonName(matched));
                        sheet.Text(row, 5, layer);
                    } else {
                        sheet.Text(row, 1, groupName);
                        sheet.Text(row, 2, taxonConcept == tcMatchedOnly ? matched : name);
                        sheet.Text(row, 3, layer);
                    }
                    if (speciesNumbers) {
                        // The combined choices take no number from their query, so their cells in
                        // this column stay empty.
                        if (firstTwo && !st->Column_IsNull(25))
                            sheet.Number(row, C0 + 1, st->Column_Int(25));
                        if (vernacular) sheet.Text(row, C0 + 2, vernacularName);
                    } else if (vernacular) {
                        sheet.Text(row, C0 + 1, vernacularName);
                    }
                } else {
                    row = it.value();
                }

                // Read before writing, because with merged layers a number already in the cell is
                // the cover of an earlier layer and is combined with this one. Without merging, a
                // later record for the same row and observation replaces the earlier value.
                const workbook::Cell& present = sheet.At(row, col);
                if (!percentage)
                    sheet.Text(row, col, code);
                else if (mergeLayers && present.Type() == workbook::CellType::Number)
                    sheet.Number(row, col,
                                 GeneralFunctions::CombineCover(present.Number(), percent));
                else
                    sheet.Number(row, col, percent);
            }
        }

        // Original concepts, in the column after the last one used
        if (originalConcepts) {
            // Measured again here, since the species part may have added number and
            // vernacular-name columns.
            const int C1 = sheet.UsedColCount();
            for (int r = R0 + 1; r <= sheet.UsedRowCount(); ++r) {
                const int i = r - R0 - 1;
                if (i < concepts.size()) sheet.Text(r, C1 + 1, concepts.at(i));
            }
        }

        // Traits, one column each after an empty one
        if (FTraitFields.Count() > 0) {
            const int C2 = sheet.UsedColCount();
            for (int t = 0; t < FTraitFields.Count(); ++t) {
                const TKSField* trait = FTraitFields[t];
                const int col = C2 + 2 + t;
                sheet.Text(1, col, trait->Description);
                // A row has the traits of the taxon id of the record that made it. Taxa without
                // trait data, or without a value for this field, leave the cell empty.
                for (size_t i = 0; i < FTaxonIDs.size(); ++i) {
                    const auto values = FTraitData.find(FTaxonIDs[i]);
                    if (values == FTraitData.end()) continue;
                    const auto value = values->second.find(trait->ID);
                    if (value != values->second.end())
                        sheet.Text(R0 + 1 + static_cast<int>(i), col, value->second);
                }
            }
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Unable to create '%1'\n%2").arg(fileName, ErrorText(e)));
        return false;
    }

    // Set before saving; the success message uses it only if the save returns true.
    FExportedCount = plotObservations.Count();
    return GeneralFunctions::SaveWorkbook(book, fileName, DelimiterFor(fileName));
}
