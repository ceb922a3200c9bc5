/*
 * Exports one dataset as a VUDA vegetation package: an XML document, a log where needed and, on
 * request, a ZIP file. FormShow fills the lists, creates FPackage with callbacks into this dialog
 * and restores the settings kept per dataset; without FPackage the export does nothing.
 * CreatePackage then checks the input, saves the settings, has FPackage write the XML and decides
 * from the log what follows. FPackage reports through AddLog, which fills the log table and counts
 * errors in FErrors, and that count decides whether sending is possible. FDatasetGUID names both
 * the settings file and the ZIP, so it must be known before either is touched.
 */
#include "ExportVUDAVegetationPackageForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "export/CsvText.h"
#include "export/VudaPackageText.h"
#include "maps/Forms/MapFrame.h"
#include "platform/archive/Archive.h"
#include "platform/gis/MapCanvas.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Caption of the extra first entry of cmxWaarnemer. It carries no field name, so ObserverField is
// empty in the run settings when it is chosen.
const QString ObserverNone = QStringLiteral("<Waarnemer niet uitvoeren>");

// Hands back three things: the edit as result, and the row and button through the references. The
// row has no parent yet, so the caller must add it to a form layout, which takes it over; after
// that the same variable can serve for the next row.
QLineEdit* WithButton(QWidget* parent, QHBoxLayout*& row, QToolButton*& button)
{
    auto* edit = new QLineEdit(parent);
    button = new QToolButton(parent);
    button->setText(QStringLiteral("..."));
    row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit, 1);
    row->addWidget(button);
    return edit;
}

// A stored value that no longer occurs, such as a field without data in this dataset, leaves the
// present choice as it is.
void SelectByData(QComboBox* combo, const QString& value)
{
    const int index = combo->findData(value);
    if (index >= 0) combo->setCurrentIndex(index);
}

void SelectIndex(QComboBox* combo, const QString& text)
{
    bool ok = false;
    const int index = text.trimmed().toInt(&ok);
    // Accepts -1, which clears the choice, up to the last index. For a list of three, "2" picks
    // the last entry, while "3" and "abc" change nothing.
    if (ok && index >= -1 && index < combo->count()) combo->setCurrentIndex(index);
}

}  // namespace

TformExportVUDAVegetationPackage::TformExportVUDAVegetationPackage(MainWindowServices& mainWindow,
                                                                   QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formExportVUDAVegetationPackage"), parent)
{
    setWindowTitle(QStringLiteral("Export naar VUDA vegetationpackage"));
    setWindowFlag(Qt::Tool);
    setFixedHeight(650);
    setMinimumWidth(533);

    auto* layout = new QVBoxLayout(RzPanel1);
    PageControl = new QTabWidget(RzPanel1);
    layout->addWidget(PageControl);

    auto* settingsPage = new QWidget;
    auto* form = new QFormLayout(settingsPage);
    QHBoxLayout* row = nullptr;
    QToolButton* folderButton = nullptr;
    edtOutputFolder = WithButton(settingsPage, row, folderButton);
    edtOutputFolder->setObjectName(QStringLiteral("edtOutputFolder"));
    form->addRow(QStringLiteral("Uitvoerfolder"), row);
    // The order of these entries is fixed: the index is cast to TKartering in WriteXml, stored in
    // the settings file and compared with 1 in cmxTypeKarteringChange. It starts at -1 so that the
    // user has to choose, which CreatePackage enforces.
    cmxTypeKartering = new QComboBox(settingsPage);
    cmxTypeKartering->setObjectName(QStringLiteral("cmxTypeKartering"));
    cmxTypeKartering->addItem(QStringLiteral("Digitale standaard (Natuurmonumenten, Staatsbosbeheer)"));
    cmxTypeKartering->addItem(QStringLiteral("Rijkswaterstaat (VEGWAD)"));
    cmxTypeKartering->setCurrentIndex(-1);
    form->addRow(QStringLiteral("Type kartering"), cmxTypeKartering);
    QToolButton* fileButton = nullptr;
    edtAccessDatabase = WithButton(settingsPage, row, fileButton);
    edtAccessDatabase->setObjectName(QStringLiteral("edtAccessDatabase"));
    lblAccessDatabase = new QLabel(QStringLiteral("Access-database"), settingsPage);
    form->addRow(lblAccessDatabase, row);
    edtNaamKartering = new QLineEdit(settingsPage);
    form->addRow(QStringLiteral("Naam kartering"), edtNaamKartering);
    edtOmschrijving = new QLineEdit(settingsPage);
    form->addRow(QStringLiteral("Omschrijving kartering"), edtOmschrijving);
    cmxBronhouder = new QComboBox(settingsPage);
    form->addRow(QStringLiteral("Bronhouder"), cmxBronhouder);
    edtGegevensinwinner = new QLineEdit(settingsPage);
    form->addRow(QStringLiteral("Gegevensinwinner"), edtGegevensinwinner);
    // Never added to the form and hidden as well, yet its index is still saved and restored as row
    // 9 of the settings file.
    cmxKwaliteit = new QComboBox(settingsPage);
    cmxKwaliteit->addItems({QStringLiteral("Nog niet beoordeeld"),
                            QStringLiteral("Gekeurd, maar revisie is nodig"),
                            QStringLiteral("Goedgekeurd")});
    cmxKwaliteit->setCurrentIndex(0);
    cmxKwaliteit->setEnabled(false);
    cmxKwaliteit->setVisible(false);
    cmxProtocol = new QComboBox(settingsPage);
    // Each pair is a caption and a code. The code goes into the package, but the settings file
    // stores the caption, so rewording one makes earlier files lose their protocol choice.
    const QList<QPair<QString, QString>> protocols{
        {"Vegetatiekartering met soorten", "VEG_SOORT"},
        {"Landelijk vegetatiekarteringsprotocol 2.5", "vegetatieprotocol2.5"},
        {"Geen standaard protocol gebruikt", "zonder protocol"},
        {"Vegetatiekarteringsprotocol Staatsbosbeheer", "SBB_kartering 2008"},
        {"Vegetatiekarteringsprotocol Natuurmonumenten", "NM_vegkartering"},
        {"Vegetatiekarteringsprotocol Rijkswaterstaat (VEGWAD)", "VEGWAD"}};
    for (const auto& p : protocols) cmxProtocol->addItem(p.first, p.second);
    cmxProtocol->setCurrentIndex(-1);
    form->addRow(QStringLiteral("Protocol"), cmxProtocol);
    edtVersie = new QLineEdit(settingsPage);
    edtVersie->setValidator(new QIntValidator(0, 1000000, edtVersie));
    // The user cannot edit the number: it comes from the settings file and goes up by one in
    // CreatePackage when sending is ticked.
    edtVersie->setEnabled(false);
    form->addRow(QStringLiteral("Versienummer"), edtVersie);
    cmxKlassificatie = new QComboBox(settingsPage);
    cmxKlassificatie->addItem(QStringLiteral("Vegetatie van Nederland (gereviseerd)"),
                              QStringLiteral("rVVN"));
    cmxKlassificatie->addItem(QStringLiteral("Vegetatie van Nederland"), QStringLiteral("VVN"));
    cmxKlassificatie->addItem(QStringLiteral("Staatsbosbeheer"), QStringLiteral("SBB"));
    cmxKlassificatie->setCurrentIndex(0);
    form->addRow(QStringLiteral("Landelijke klassificatie"), cmxKlassificatie);
    auto* fields = new QGroupBox(QStringLiteral("Velden in Reridure database"), settingsPage);
    auto* fieldsForm = new QFormLayout(fields);
    cmxWaarnemer = new QComboBox(fields);
    cmxLokaalVegtype = new QComboBox(fields);
    cmxLandelijkVegtype1 = new QComboBox(fields);
    cmxLandelijkVegtype2 = new QComboBox(fields);
    fieldsForm->addRow(QStringLiteral("Waarnemer"), cmxWaarnemer);
    fieldsForm->addRow(QStringLiteral("Lokaal vegetatietype"), cmxLokaalVegtype);
    fieldsForm->addRow(QStringLiteral("Landelijk vegetatietype 1"), cmxLandelijkVegtype1);
    fieldsForm->addRow(QStringLiteral("Landelijk vegetatietype 2"), cmxLandelijkVegtype2);
    form->addRow(fields);
    chkSend = new QCheckBox(QStringLiteral("Package klaarmaken voor verzending naar de VUDA"),
                            settingsPage);
    // Becomes available after a run without errors, so a first export yields the XML and a
    // following one, with this ticked, also the ZIP.
    chkSend->setEnabled(false);
    form->addRow(chkSend);
    lblProgress = new QLabel(settingsPage);
    form->addRow(lblProgress);
    ProgressBar = new QProgressBar(settingsPage);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    form->addRow(ProgressBar);
    PageControl->addTab(settingsPage, QStringLiteral("Instellingen"));

    // The built-in headers are hidden because ClearLog writes the captions into row 0, which lets
    // SaveLog treat them like any other row.
    lstLog = new QTableWidget(0, 3);
    lstLog->horizontalHeader()->hide();
    lstLog->verticalHeader()->hide();
    lstLog->verticalHeader()->setDefaultSectionSize(18);
    lstLog->setColumnWidth(0, 20);
    lstLog->setColumnWidth(1, 80);
    lstLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PageControl->addTab(lstLog, QStringLiteral("Log"));
    PageControl->setCurrentIndex(0);

    actExport = new QAction(QStringLiteral("Export"), this);
    SetSaveAction(actExport);
    // Exceptions from the whole export end here, including those from SaveLog and the archive, so
    // a failure clears the progress text and shows one message.
    connect(actExport, &QAction::triggered, this, [this] {
        try {
            CreatePackage();
        } catch (const std::exception& e) {
            SetProgressText(QString());
            GeneralFunctions::ShowError(QString::fromStdString(e.what()));
        }
    });
    connect(cmxTypeKartering, &QComboBox::currentIndexChanged, this,
            [this] { cmxTypeKarteringChange(); });
    connect(fileButton, &QToolButton::clicked, this, [this] { edtAccessDatabaseButtonClick(); });
    connect(folderButton, &QToolButton::clicked, this, [this] { edtOutputFolderButtonClick(); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { PageControlChange(); });
    // AddLog writes into an existing last row, so the table needs its two starting rows before
    // FPackage can report anything.
    ClearLog();
}

TformExportVUDAVegetationPackage::~TformExportVUDAVegetationPackage() = default;

void TformExportVUDAVegetationPackage::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    if (FShown) return;
    FShown = true;
    try {
        FormShow();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromStdString(e.what()));
        // Queued instead of called directly, because the dialog is still being shown; the reject
        // runs once control is back in the event loop.
        QTimer::singleShot(0, this, &QDialog::reject);
    }
}

void TformExportVUDAVegetationPackage::resizeEvent(QResizeEvent* event)
{
    TformBaseSave::resizeEvent(event);
    // The message column takes what the other two leave, with a minimum of 100. A table 500 wide
    // gives 500 - 20 - 80 - 16 = 384; one of 150 would give 34 and gets 100.
    lstLog->setColumnWidth(2, std::max(100, lstLog->width() - lstLog->columnWidth(0) -
                                                lstLog->columnWidth(1) - 16));
}

void TformExportVUDAVegetationPackage::FormShow()
{
    auto close = [this] { QTimer::singleShot(0, this, &QDialog::reject); };
    // The field lists and source holders must be filled before LoadParameters, which looks up the
    // stored values among their entries.
    FillFieldLists();
    try {
        for (const auto& holder : FetchSourceHolders())
            cmxBronhouder->addItem(holder.first, holder.second);
    } catch (const std::exception&) {
        // Replaces the technical error by one plain message. The early return leaves FPackage
        // null, so an export started before the queued close takes effect stops at once.
        GeneralFunctions::ShowError(QStringLiteral("Probleem met ophalen lijst van bronhouders"));
        close();
        return;
    }
    gis::MapCanvas* viewer = FframeMap ? FframeMap->GIS : nullptr;
    FPackage = std::make_unique<TVudaPackage>(MainWindow().Db(), FDatasetID, viewer);
    FPackage->NdffBase = NdffCodeListBase(MainWindow().Registry());
    FPackage->MakerBase = MakerCodeListBase(MainWindow().Registry());
    // The callbacks capture this dialog, which owns FPackage. They are set before LoadTaxa so that
    // anything it reports already has somewhere to go.
    FPackage->AddLog = [this](const QString& text) { AddLog(text); };
    FPackage->SetProgressText = [this](const QString& text) { SetProgressText(text); };
    FPackage->SetProgressPercent = [this](int percent) {
        ProgressBar->setValue(percent);
        QCoreApplication::processEvents();
    };
    FPackage->LoadTaxa();
    // Needed before LoadParameters, because ParameterFileName is built from it.
    FDatasetGUID = MainWindow().Db().GetDatasetGUID(FDatasetID);
    setWindowTitle(windowTitle() + QStringLiteral("  [") + FDatasetGUID + QStringLiteral("]"));
    // Without a map the dialog closes, and the stored settings are not loaded.
    if (!viewer || viewer->IsEmpty()) {
        GeneralFunctions::ShowError(QStringLiteral("No maps found"));
        close();
        return;
    }
    LoadParameters();
}

void TformExportVUDAVegetationPackage::FillFieldLists()
{
    // Offers just the header fields that have data in this dataset. DISTINCT is needed because a
    // field turns up once for each plot observation using it; ORDER BY 1 sorts by description.
    auto st = MainWindow().Db().DBMain.Prepare(QStringLiteral(
        "SELECT DISTINCT Fields.Description, Fields.FieldName FROM Fields INNER JOIN "
        "PlotObservationHeaderData ON PlotObservationHeaderData.FieldID = Fields.ID INNER JOIN "
        "PlotObservations ON PlotObservationHeaderData.PlotObservationID = PlotObservations.ID "
        "INNER JOIN Plots ON PlotObservations.PlotID = Plots.ID WHERE Plots.DatasetID = ? ORDER "
        "BY 1"));
    st->Bind_Int(1, FDatasetID);
    cmxWaarnemer->addItem(ObserverNone, QString());
    while (st->Step() == TDISQLite3Statement::StepRow) {
        // All four lists get the same fields. The three type lists have no entry for "none", and
        // Qt selects the first item added to an empty combo box, so they start on the first field.
        for (QComboBox* combo :
             {cmxWaarnemer, cmxLokaalVegtype, cmxLandelijkVegtype1, cmxLandelijkVegtype2})
            combo->addItem(st->Column_Str(0), st->Column_Str(1));
    }
}

QString TformExportVUDAVegetationPackage::ParameterFileName() const
{
    // One settings file per dataset. No separator is put between folder and name, so the folder
    // returned has to end in one.
    return MainWindow().GetFolder(ftVUDA) + FDatasetGUID + QStringLiteral("_VegPackParams.csv");
}

QString TformExportVUDAVegetationPackage::OutputFile(const QString& suffix) const
{
    QString folder = edtOutputFolder->text().trimmed();
    // Folder "D:/uit" and name "Duin" with suffix "-log.csv" give "D:/uit/Duin-log.csv", provided
    // SafeFileName leaves the name as it is. An empty folder would turn into "/", which is why
    // CreatePackage refuses it beforehand.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + vudapackage::SafeFileName(edtNaamKartering->text()) + suffix;
}

void TformExportVUDAVegetationPackage::LoadParameters()
{
    QFile file(ParameterFileName());
    if (!file.exists()) return;
    // A file above 1 MiB (1,048,576 bytes) or one that cannot be opened is passed over silently,
    // and the dialog keeps its starting values.
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly)) return;
    const QList<QStringList> rows = vudapackage::ParseCsv(QString::fromUtf8(file.readAll()));
    // Rows count from 1 and include the caption row, so value(2) is the output folder. Both
    // lookups give an empty string when the row or column is absent, so a short file cannot cause
    // an out-of-range access. The numbers must match the order in SaveParameters; rows 6 and 15
    // are written empty and not read.
    auto value = [&](int row) { return rows.value(row - 1).value(1); };
    edtOutputFolder->setText(value(2));
    edtAccessDatabase->setText(value(3));
    edtNaamKartering->setText(value(4));
    edtOmschrijving->setText(value(5));
    SelectByData(cmxBronhouder, value(7));
    edtGegevensinwinner->setText(value(8));
    SelectIndex(cmxKwaliteit, value(9));
    if (const int protocol = cmxProtocol->findText(value(10)); protocol >= 0)
        cmxProtocol->setCurrentIndex(protocol);
    SelectByData(cmxWaarnemer, value(11));
    SelectByData(cmxLokaalVegtype, value(12));
    SelectByData(cmxLandelijkVegtype1, value(13));
    SelectByData(cmxLandelijkVegtype2, value(14));
    bool whole = false;
    const int version = value(16).trimmed().toInt(&whole);
    // An empty or non-numeric version becomes 1; "7" stays 7.
    edtVersie->setText(QString::number(whole ? version : 1));
    SelectIndex(cmxKlassificatie, value(17));
    SelectIndex(cmxTypeKartering, value(18));
    // Called directly because setCurrentIndex sends no signal when the index does not change. It
    // also comes after the classification has been restored, so the rule for the second mapping
    // type has the last word.
    cmxTypeKarteringChange();
}

void TformExportVUDAVegetationPackage::SaveParameters()
{
    // LoadParameters finds values by position and not by caption, so rows may be appended but not
    // moved or removed; the two empty ones hold their places.
    const QList<QStringList> rows{
        {"Parameter", "Waarde"},
        {"Uitvoerfolder", edtOutputFolder->text().trimmed()},
        {"Accessdatabase", edtAccessDatabase->text().trimmed()},
        {"Naam kartering", edtNaamKartering->text().trimmed()},
        {"Omschrijvingkartering", edtOmschrijving->text().trimmed()},
        {"Karteringsjaar (wordt niet meer gebruikt)", ""},
        {"Bronhouder", cmxBronhouder->currentData().toString().trimmed()},
        {"Gegegevensinwinner", edtGegevensinwinner->text().trimmed()},
        {"Kwaliteit kartering", QString::number(cmxKwaliteit->currentIndex())},
        {"Protocol", cmxProtocol->currentText().trimmed()},
        {"Waarnemer", cmxWaarnemer->currentData().toString()},
        {"Lokaalvegtype", cmxLokaalVegtype->currentData().toString()},
        {"Landelijkvegtype 1", cmxLandelijkVegtype1->currentData().toString()},
        {"Landelijkvegtype 2", cmxLandelijkVegtype2->currentData().toString()},
        {"Bijlagen", ""},
        {"Versie", edtVersie->text().trimmed()},
        {"Klassificatie", QString::number(cmxKlassificatie->currentIndex())},
        {"Type kartering", QString::number(cmxTypeKartering->currentIndex())}};
    QString text;
    for (const QStringList& row : rows) text += exporttext::CsvLine(row) + QStringLiteral("\r\n");
    const QString path = ParameterFileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the target on commit, so a failed write leaves the earlier settings
    // intact. Failure gives a warning and the export continues, since these values are just a
    // convenience for next time.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        GeneralFunctions::ShowWarning(
            QStringLiteral("Unable to save %1: %2").arg(path, file.errorString()));
}

void TformExportVUDAVegetationPackage::cmxTypeKarteringChange()
{
    const int index = cmxTypeKartering->currentIndex();
    // The same edit holds an Access database or an Excel translation table, depending on the type.
    // No choice (-1) is treated like the first type.
    if (index > 0) {
        lblAccessDatabase->setText(QStringLiteral("DARA-vertaaltabel"));
        edtAccessDatabase->setToolTip(
            QStringLiteral("Selecteer de Excel-vertaaltabel met de DARA-classificatie"));
    } else {
        lblAccessDatabase->setText(QStringLiteral("Access-database"));
        edtAccessDatabase->setToolTip(
            QStringLiteral("Selecteer de Access-database met karteringsdata"));
    }
    // This type works with the first classification, rVVN, so it is set and locked, and the
    // national type fields are disabled. Choosing the other type unlocks them but does not bring
    // back an earlier classification.
    if (index == 1) cmxKlassificatie->setCurrentIndex(0);
    for (QWidget* w : {static_cast<QWidget*>(cmxKlassificatie),
                       static_cast<QWidget*>(cmxLandelijkVegtype1),
                       static_cast<QWidget*>(cmxLandelijkVegtype2)})
        w->setEnabled(index != 1);
}

void TformExportVUDAVegetationPackage::edtAccessDatabaseButtonClick()
{
    const bool dara = cmxTypeKartering->currentIndex() > 0;
    const QString filter =
        dara ? QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|")
             : QStringLiteral("Access database 202-2003 (*.mdb)|*.mdb|Access 2007-2016 "
                              "(*.accdb)|*.accdb|");
    // The label doubles as the dialog title and so follows the mapping type. Browsing starts in
    // the folder of the present file.
    const QString file = ui::Dialogs().OpenFileName(lblAccessDatabase->text(), filter,
                                                    QFileInfo(edtAccessDatabase->text()).path());
    if (!file.isEmpty()) edtAccessDatabase->setText(file);
}

void TformExportVUDAVegetationPackage::edtOutputFolderButtonClick()
{
    const QString folder =
        ui::Dialogs().SelectFolder(QStringLiteral("Uitvoerfolder"), edtOutputFolder->text());
    if (!folder.isEmpty()) edtOutputFolder->setText(folder);
}

void TformExportVUDAVegetationPackage::PageControlChange()
{
    // Exporting is possible from the settings page alone; returning there from the log switches it
    // on again.
    actExport->setEnabled(PageControl->currentIndex() == 0);
}

void TformExportVUDAVegetationPackage::ClearLog()
{
    // Row 0 holds the captions and row 1 is the blank row that takes the first message. New items
    // replace old ones, which the table deletes.
    lstLog->setRowCount(2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) lstLog->setItem(r, c, new QTableWidgetItem);
    lstLog->item(0, 1)->setText(QStringLiteral("Categorie"));
    lstLog->item(0, 2)->setText(QStringLiteral("Melding"));
}

void TformExportVUDAVegetationPackage::AddLog(const QString& text)
{
    // A message is a category and a text divided by a tab; without a tab the second column stays
    // empty. It fills the blank last row and a new blank one is added, so after one message there
    // are three rows. Texts starting with exactly "Fout" count as errors.
    const QStringList parts = text.split(QLatin1Char('\t'));
    const int last = lstLog->rowCount() - 1;
    lstLog->item(last, 1)->setText(parts.value(0));
    lstLog->item(last, 2)->setText(parts.value(1));
    lstLog->insertRow(last + 1);
    for (int c = 0; c < 3; ++c) lstLog->setItem(last + 1, c, new QTableWidgetItem);
    if (text.startsWith(QLatin1String("Fout"))) ++FErrors;
}

void TformExportVUDAVegetationPackage::SaveLog(const QString& path)
{
    QString text;
    // Starts at row 0, so the captions become the first line of the file. CreatePackage has
    // already removed the blank last row, which would otherwise be written as an empty entry.
    for (int r = 0; r < lstLog->rowCount(); ++r)
        text += vudapackage::LogCsvLine(lstLog->item(r, 1)->text(), lstLog->item(r, 2)->text()) +
                QStringLiteral("\r\n");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw std::runtime_error(
            QStringLiteral("Unable to save %1: %2").arg(path, file.errorString()).toStdString());
}

void TformExportVUDAVegetationPackage::SetProgressText(const QString& text)
{
    lblProgress->setText(text);
    QCoreApplication::processEvents();
}

bool TformExportVUDAVegetationPackage::WriteXml()
{
    TVudaRunSettings run;
    // Valid because CreatePackage has refused an index of -1. The lists pass on the codes kept as
    // item data, not the captions the user sees.
    run.Kartering = TKartering(cmxTypeKartering->currentIndex());
    run.MappingDatabase = edtAccessDatabase->text().trimmed();
    run.MappingName = edtNaamKartering->text().trimmed();
    run.Description = edtOmschrijving->text().trimmed();
    run.DataCollector = edtGegevensinwinner->text().trimmed();
    run.SourceHolder = cmxBronhouder->currentData().toString();
    run.Protocol = cmxProtocol->currentData().toString();
    run.Classification = cmxKlassificatie->currentData().toString();
    run.Version = edtVersie->text().toInt();
    run.ObserverField = cmxWaarnemer->currentData().toString();
    run.LocalTypeField = cmxLokaalVegtype->currentData().toString();
    run.NationalTypeField1 = cmxLandelijkVegtype1->currentData().toString();
    run.NationalTypeField2 = cmxLandelijkVegtype2->currentData().toString();
    return FPackage->WriteXml(run, FXmlFilename);
}

void TformExportVUDAVegetationPackage::ZipPackage()
{
    QString folder = edtOutputFolder->text().trimmed();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    QStringList files;
    if (QFileInfo::exists(FXmlFilename)) files << FXmlFilename;
    // The archive is named after the dataset GUID, unlike the XML and the log, which carry the
    // mapping name.
    archives::Create(folder + FDatasetGUID + QStringLiteral(".zip"), files, archives::Format::Zip);
}

void TformExportVUDAVegetationPackage::CreatePackage()
{
    if (!FPackage) return;
    if (cmxTypeKartering->currentIndex() < 0) {
        GeneralFunctions::ShowError(QStringLiteral("Selecteer het type kartering"));
        return;
    }
    if (cmxProtocol->currentIndex() < 0) {
        GeneralFunctions::ShowError(QStringLiteral("Selecteer een protocol"));
        return;
    }
    // Without these the document would have no name or land outside the chosen folder.
    if (edtOutputFolder->text().trimmed().isEmpty()) {
        GeneralFunctions::ShowError(QStringLiteral("Selecteer een uitvoerfolder"));
        return;
    }
    if (vudapackage::SafeFileName(edtNaamKartering->text()).isEmpty()) {
        GeneralFunctions::ShowError(QStringLiteral("Vul de naam van de kartering in"));
        return;
    }
    SetProgressText(QStringLiteral("Ogenblik, het XML-bestand wordt aangemaakt..."));
    ClearLog();
    // Reset together with the log, since both describe a single run and FErrors decides below
    // about sending.
    FErrors = 0;
    FXmlFilename = OutputFile(QStringLiteral(".xml"));
    // Done before SaveParameters and WriteXml, so the settings file and the document carry the
    // same new number. With "3" shown it becomes 4; an empty field counts as 0 and becomes 1.
    if (chkSend->isChecked())
        edtVersie->setText(QString::number(edtVersie->text().toInt() + 1));
    QCoreApplication::processEvents();
    SaveParameters();
    ui::WaitCursor wait;
    ProgressBar->setValue(0);
    if (!WriteXml()) {
        SetProgressText(QString());
        return;
    }
    // Drops the blank row AddLog keeps ready. With three messages the table has 1 + 3 + 1 = 5
    // rows, then 4, and subtracting the caption row below gives 3.
    lstLog->removeRow(lstLog->rowCount() - 1);
    chkSend->setEnabled(FErrors == 0);
    bool packed = false;
    if (FErrors == 0 && chkSend->isChecked()) {
        SetProgressText(QStringLiteral("Comprimeren bestand(en) tot een package..."));
        ZipPackage();
        packed = true;
    }
    SetProgressText(QString());
    const int messages = lstLog->rowCount() - 1;
    // A packed run had no errors, so the text is right even if other messages were logged; those
    // stay in the log table and no log file is written.
    if (messages == 0 || packed) {
        SetProgressText(QStringLiteral("Klaar, met 0 fouten"));
        return;
    }
    // Reached when there are messages and nothing was packed, so the log is shown and also saved
    // next to the XML, under the same base name.
    PageControl->setCurrentIndex(1);
    actExport->setEnabled(false);
    SetProgressText(QStringLiteral("%1 meldingen, waarvan %2 fout(en)").arg(messages).arg(FErrors));
    const QString logFile = OutputFile(QStringLiteral("-log.csv"));
    SaveLog(logFile);
    GeneralFunctions::ShowInfo(
        QStringLiteral("Logbestand met fouten e.d. opgeslagen in '%1'").arg(logFile));
}
