/*
 * Converts the coordinates in a spreadsheet, a CSV file or a dBase table from one EPSG system into
 * another and draws the results on an embedded map. OpenInputFile leaves at most one source open,
 * either the workbook in FXls or the field names behind FDbf, and FillColumnLists offers its
 * columns in the five lists. ConvertFile gathers the choices into a job for
 * CoordinateFileConverter, draws the returned points and, for a sheet, saves a converted copy.
 * UpdateControls derives the enabled state of the controls from the open source, the input choice
 * and the map's layers, so it has to run after a change to one of them.
 */
#include "CoordinateConverterForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "MapFrame.h"
#include "core/GeneralFunctions.h"
#include "dialogs/Forms/SelectCoordinateSystemForm.h"
#include "maps/CoordinateFileConverter.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"
#include "platform/ui/UserDialogs.h"

namespace {

QComboBox* NewList(const char* name, bool editable = false)
{
    // The box is made without a parent; it gets one when the caller's layout becomes part of the
    // form.
    auto* box = new QComboBox;
    box->setObjectName(QLatin1String(name));
    box->setEditable(editable);
    return box;
}

// The EPSG code typed into the box; an error naming the box otherwise.
int EpsgOf(const QLineEdit* box, const QString& what)
{
    const int code = dialogs::CoordinateSystemOf(box);
    // Zero or less counts as no code at all, so an empty box gives this message rather than an
    // error about an unknown system.
    if (code <= 0)
        throw std::runtime_error(
            QStringLiteral("Type the EPSG code of the %1 coordinate system").arg(what).toStdString());
    gis::CoordinateSystem::FromEpsg(code);  // an unknown code raises here
    return code;
}

}  // namespace

// Signals are connected after the controls have been built and given their first values, so that
// none of the handlers runs on a half-made form. The UpdateControls at the end sets the first
// enabled states, with no file open yet.
TformCoordinateConverter::TformCoordinateConverter(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, ComponentName, parent)
{
    setWindowTitle(QStringLiteral("Coordinate converter"));
    // Closing the window deletes it, so a plain pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* layout = new QVBoxLayout(RzPanel1);
    FframeMap = new TframeMap(mainWindow, RzPanel1);
    FframeMap->SetParentForm(this);
    layout->addWidget(FframeMap, 1);

    auto* fileRow = new QHBoxLayout;
    edtFile = new QLineEdit;
    edtFile->setObjectName(QStringLiteral("edtFile"));
    edtFile->setReadOnly(true);
    btnFile = new QToolButton;
    btnFile->setObjectName(QStringLiteral("btnFile"));
    btnFile->setText(QStringLiteral("..."));
    cmxSheet = NewList("cmxSheet");
    fileRow->addWidget(new QLabel(QStringLiteral("File with coordinates")));
    fileRow->addWidget(edtFile, 1);
    fileRow->addWidget(btnFile);
    fileRow->addWidget(new QLabel(QStringLiteral("Sheet")));
    fileRow->addWidget(cmxSheet);
    layout->addLayout(fileRow);

    auto* groups = new QHBoxLayout;
    grpInput = new QGroupBox(QStringLiteral("Input"));
    auto* input = new QFormLayout(grpInput);
    edtCSFrom = new QLineEdit;
    edtCSFrom->setObjectName(QStringLiteral("edtCSFrom"));
    edtCSFrom->setPlaceholderText(QStringLiteral("EPSG code"));
    dialogs::AddCoordinateSystemSearch(edtCSFrom, QStringLiteral("Coordinate system"));
    cmxInputX = NewList("cmxInputX");
    cmxInputY = NewList("cmxInputY");
    input->addRow(QStringLiteral("Coordinate system"), edtCSFrom);
    input->addRow(QStringLiteral("Column with X"), cmxInputX);
    input->addRow(QStringLiteral("Column with Y"), cmxInputY);
    grpInputUtm = new QGroupBox(QStringLiteral("Input"));
    auto* utm = new QFormLayout(grpInputUtm);
    cmxInputUtm = NewList("cmxInputUtm");
    utm->addRow(QStringLiteral("Column with UTM"), cmxInputUtm);
    // Two groups titled "Input" take turns: the check box shows one and hides the other. It starts
    // unchecked, so this one starts hidden.
    grpInputUtm->hide();
    chkNatoUTM = new QCheckBox(QStringLiteral("NATO UTM coordinates"));
    chkNatoUTM->setObjectName(QStringLiteral("chkNatoUTM"));
    grpOutput = new QGroupBox(QStringLiteral("Output"));
    auto* output = new QFormLayout(grpOutput);
    edtCSTo = new QLineEdit;
    edtCSTo->setObjectName(QStringLiteral("edtCSTo"));
    // The output system starts as EPSG 4326 (WGS 84 longitude and latitude), so only the input
    // system has to be filled in for the usual case.
    dialogs::ShowCoordinateSystem(edtCSTo, 4326);
    dialogs::AddCoordinateSystemSearch(edtCSTo, QStringLiteral("Coordinate system"));
    // Both output lists accept a typed name, so the result can go to a column that is not in the
    // sheet yet; OpenInputFile takes this away for a dBase table.
    cmxOutputX = NewList("cmxOutputX", true);
    cmxOutputY = NewList("cmxOutputY", true);
    output->addRow(QStringLiteral("Coordinate system"), edtCSTo);
    output->addRow(QStringLiteral("Column with X"), cmxOutputX);
    output->addRow(QStringLiteral("Column with Y"), cmxOutputY);
    groups->addWidget(grpInput);
    groups->addWidget(grpInputUtm);
    groups->addWidget(chkNatoUTM);
    groups->addWidget(grpOutput);
    layout->addLayout(groups);

    btnConvert = new QPushButton(QStringLiteral("Convert"));
    btnConvert->setObjectName(QStringLiteral("btnConvert"));
    // A push button in a dialog is auto-default unless told otherwise, and Enter in an edit box
    // would then start a conversion.
    btnConvert->setAutoDefault(false);
    btnGoogleEarth = new QPushButton(QStringLiteral("Google Earth"));
    btnGoogleEarth->setObjectName(QStringLiteral("btnGoogleEarth"));
    btnGoogleEarth->setToolTip(QStringLiteral("Show distribution in Google Earth"));
    btnGoogleEarth->setAutoDefault(false);
    lblProgress = new QLabel;
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    // Relies on the base form having laid out RzPanel2 with a QHBoxLayout; the three widgets go in
    // front of what it holds already.
    auto* bar = static_cast<QHBoxLayout*>(RzPanel2->layout());
    bar->insertWidget(0, btnConvert);
    bar->insertWidget(1, btnGoogleEarth);
    bar->insertWidget(2, lblProgress, 1);

    connect(btnFile, &QToolButton::clicked, this, [this] { OpenFileDialog(); });
    // The signal "activated" comes only from a choice by the user, so filling the sheet list in
    // OpenInputFile does not refill the column lists; that method calls FillColumnLists itself.
    connect(cmxSheet, &QComboBox::activated, this, [this] { FillColumnLists(); });
    connect(chkNatoUTM, &QCheckBox::toggled, this, [this](bool on) {
        grpInputUtm->setVisible(on);
        grpInput->setVisible(!on);
        UpdateControls();
    });
    connect(edtCSFrom, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(cmxInputUtm, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    connect(btnConvert, &QPushButton::clicked, this, [this] { ConvertFile(); });
    connect(btnGoogleEarth, &QPushButton::clicked, this, [this] {
        // ShowInGoogleEarth throws when no program opens the file, and an exception must not leave
        // a Qt slot, so it ends here as a message.
        try {
            ShowInGoogleEarth();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    });
    // The Google Earth button depends on the point layer being on the map, and that layer can also
    // be removed through the map frame itself.
    connect(FframeMap->GIS, &gis::MapCanvas::LayersChanged, this, [this] { UpdateControls(); });
    UpdateControls();
}

TformCoordinateConverter::~TformCoordinateConverter() = default;

void TformCoordinateConverter::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // A window can get more than one show event; the base maps load at the first. The flag is set
    // before the load because loading handles events, and a second show event arriving then would
    // start it again.
    if (FShown) return;
    FShown = true;
    FframeMap->LoadBaseMapsOnShow();
}

void TformCoordinateConverter::UpdateControls()
{
    const bool open = FXls != nullptr || FDbf;
    for (QWidget* w : {static_cast<QWidget*>(grpInput), static_cast<QWidget*>(grpInputUtm),
                       static_cast<QWidget*>(grpOutput), static_cast<QWidget*>(chkNatoUTM)})
        w->setEnabled(open);
    // A dBase table has no sheets, so the list stays disabled for it.
    cmxSheet->setEnabled(FXls != nullptr);
    btnGoogleEarth->setEnabled(FframeMap->GIS->Get(LayerName) != nullptr);
    // With grid references a chosen UTM column is enough; otherwise the box of the input system
    // must hold some text. Whether that text is a known code is tested in EpsgOf when the
    // conversion starts.
    btnConvert->setEnabled(open && (chkNatoUTM->isChecked() ? cmxInputUtm->currentIndex() >= 0
                                                            : !edtCSFrom->text().trimmed().isEmpty()));
}

void TformCoordinateConverter::ShowInGoogleEarth()
{
    // The cast gives null both for a missing layer and for one that is not a vector layer.
    auto* layer = dynamic_cast<gis::VectorLayer*>(FframeMap->GIS->Get(LayerName));
    if (!layer) return;
    // The name is the same each time, so repeated use does not pile up files in the temporary
    // folder.
    const QString file = QDir(GeneralFunctions::GetTempFolder()).filePath(QStringLiteral("temp.kml"));
    gis::WriteVectorFile(*layer, file, QStringLiteral("KML"));
    if (!ui::Dialogs().OpenDocument(file))
        throw std::runtime_error(
            QStringLiteral("No program opens KML files: '%1'").arg(file).toStdString());
}

void TformCoordinateConverter::OpenFileDialog()
{
    const QString file = ui::Dialogs().OpenFileName(QStringLiteral("File with coordinates"),
                                                    FileFilter, QString());
    if (!file.isEmpty()) OpenInputFile(file);
}

void TformCoordinateConverter::OpenInputFile(const QString& fileName)
{
    // The former source is dropped before the new one is read, so a file that fails to load cannot
    // leave the old data open under the new name.
    cmxSheet->clear();
    FXls.reset();
    FDbf = false;
    FDbfFields.clear();
    edtFile->setText(fileName);
    try {
        // The wait cursor lives in the try block, so it is gone before the warning in the catch is
        // shown.
        ui::WaitCursor wait;
        const bool dbase = CoordinateFileConverter::IsDbf(fileName);
        // Only existing fields of a table can take the output.
        cmxOutputX->setEditable(!dbase);
        cmxOutputY->setEditable(!dbase);
        if (dbase) {
            FDbfFields = CoordinateFileConverter::DbfFieldNames(fileName);
            FDbf = true;
            FillColumnLists();
            return;
        }
        auto book = std::make_unique<workbook::Workbook>(CoordinateFileConverter::Load(fileName));
        if (book->SheetCount() == 0) throw std::runtime_error("The file holds no sheet");
        // The form takes the book only after the sheet test, so an open workbook has at least one
        // sheet and index 0 below is valid.
        FXls = std::move(book);
        for (int i = 0; i < FXls->SheetCount(); ++i) cmxSheet->addItem(FXls->SheetAt(i).Name());
        cmxSheet->setCurrentIndex(0);
    } catch (const std::exception& e) {
        // The failure may come after either source was set, for instance while the column lists
        // are filled, so both are reset and the controls go back to disabled.
        FXls.reset();
        FDbf = false;
        edtFile->clear();
        UpdateControls();
        GeneralFunctions::ShowWarning(QString::fromStdString(e.what()));
        return;
    }
    FillColumnLists();
}

// Offers the same columns in all five lists. The position of an item in a list can differ from the
// column it stands for, so code that needs a sheet's column must use the item data and not
// currentIndex.
void TformCoordinateConverter::FillColumnLists()
{
    const QList<QComboBox*> lists{cmxInputX, cmxInputY, cmxOutputX, cmxOutputY, cmxInputUtm};
    for (QComboBox* list : lists) list->clear();
    if (FDbf) {
        // For a dBase table the item text matters: ConvertFile passes field names and not
        // positions to ConvertDbf.
        for (int i = 0; i < FDbfFields.size(); ++i)
            for (QComboBox* list : lists) list->addItem(FDbfFields[i], i);
    } else if (FXls && cmxSheet->currentIndex() >= 0) {
        // The item data is the column's position, so that unnamed columns in between count.
        for (const auto& column :
             CoordinateFileConverter::ColumnNames(FXls->SheetAt(cmxSheet->currentIndex())))
            for (QComboBox* list : lists) list->addItem(column.Name, column.Index);
    }
    // Each list starts at its first column; an empty one gets -1, which keeps Convert disabled for
    // grid references.
    for (QComboBox* list : lists) list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    UpdateControls();
}

void TformCoordinateConverter::ConvertFile()
{
    if (!FXls && !FDbf) return;
    lblProgress->setText(QStringLiteral("Converting..."));
    // Lets the label paint its text before the conversion occupies the thread.
    QCoreApplication::processEvents();
    const QString input = edtFile->text();
    try {
        ui::WaitCursor wait;
        CoordinateFileConverter::TJob job;
        job.Utm = chkNatoUTM->isChecked();
        // A list without a current item has invalid data, and -1 then stands for no column; toInt
        // alone would give 0, which looks like a real position.
        job.ColX = cmxInputX->currentData().isValid() ? cmxInputX->currentData().toInt() : -1;
        job.ColY = cmxInputY->currentData().isValid() ? cmxInputY->currentData().toInt() : -1;
        job.ColUtm = cmxInputUtm->currentData().isValid() ? cmxInputUtm->currentData().toInt() : -1;
        // The box for the input system is hidden when grid references are converted, so its text
        // is neither tested nor used then.
        if (!job.Utm) job.EpsgFrom = EpsgOf(edtCSFrom, QStringLiteral("input"));
        job.EpsgTo = EpsgOf(edtCSTo, QStringLiteral("output"));
        job.OutX = cmxOutputX->currentText().trimmed();
        job.OutY = cmxOutputY->currentText().trimmed();

        if (FDbf) {
            // The dBase job names its fields, where the sheet job has column positions. ConvertDbf
            // works from the file's path and hands back the name of its output through the last
            // argument.
            CoordinateFileConverter::TDbfJob dbfJob;
            dbfJob.Utm = job.Utm;
            dbfJob.FieldX = cmxInputX->currentText();
            dbfJob.FieldY = cmxInputY->currentText();
            dbfJob.FieldUtm = cmxInputUtm->currentText();
            dbfJob.EpsgFrom = job.EpsgFrom;
            dbfJob.EpsgTo = job.EpsgTo;
            dbfJob.OutX = job.OutX;
            dbfJob.OutY = job.OutY;
            QString output;
            const auto outcome = CoordinateFileConverter::ConvertDbf(input, dbfJob, output);
            // Drawing comes before the test on the count, so a run without results also clears the
            // points of the run before it.
            DrawPoints(outcome.Points, job.EpsgTo);
            if (outcome.Converted == 0) {
                lblProgress->clear();
                GeneralFunctions::ShowWarning(QStringLiteral("No numbers found to convert"));
                return;
            }
            lblProgress->setText(QStringLiteral("Ready. Output in '") + output + QLatin1Char('\''));
            return;
        }

        // The sheet is converted in a copy, so that a failure leaves the opened file as read.
        workbook::Workbook book = *FXls;
        workbook::Sheet& sheet = book.SheetAt(cmxSheet->currentIndex());
        const auto outcome = CoordinateFileConverter::ConvertSheet(sheet, job);

        DrawPoints(outcome.Points, job.EpsgTo);

        // Tested before saving, so that a sheet without usable numbers produces no output file.
        if (outcome.Converted == 0) {
            lblProgress->clear();
            GeneralFunctions::ShowWarning(QStringLiteral("No numbers found to convert"));
            return;
        }
        const QString output = CoordinateFileConverter::ConvertedFileName(input);
        CoordinateFileConverter::Save(book, output);
        lblProgress->setText(QStringLiteral("Ready. Output in '") + output + QLatin1Char('\''));
    } catch (const std::exception& e) {
        // Otherwise "Converting..." would stay on the form after a failure.
        lblProgress->clear();
        GeneralFunctions::ShowWarning(QString::fromStdString(e.what()));
    }
}

// The points are in the output system already, so epsg is given both as their own system and as
// the one to show them in. ShowPoints prefers the map's system when it has one: points in 28992 on
// a map in 4326 are transformed to 4326 for the drawing only.
void TformCoordinateConverter::DrawPoints(const std::vector<std::pair<double, double>>& points,
                                          int epsg)
{
    // A point outside what the map shows is not drawn.
    FframeMap->ShowPoints(LayerName, points, epsg, epsg, true);
}
