/*
 * Copies values from a GIS layer into a header data field of the plot observations. A layer added
 * to the map frame fills the attribute list, the user picks an attribute and a field, and
 * RunSpatialQueries looks up the value at each location and commits them together. AutoImport
 * drives the same routine from the rows of a workbook, setting the members that the combo boxes
 * would otherwise set. The chosen field lives in FFieldID, FFieldType, FFieldDecimals and
 * FFieldValues, which have to be set together before a run.
 */
#include "EditAddGeoAttrValuesForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/FileDropFilter.h"
#include "core/GeneralFunctions.h"
#include "core/HeaderValueStore.h"
#include "core/MainWindowServices.h"
#include "maps/Forms/MapFrame.h"
#include "maps/GeoAttributeJoin.h"
#include "platform/gis/Layer.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Reader.h"
#include "reference/Forms/AddFieldForm.h"

namespace {

// Lets labels repaint and clicks arrive while a long loop holds the user interface thread.
void ProcessMessages()
{
    QCoreApplication::processEvents();
}

}  // namespace

TformEditAddGeoAttrValues::TformEditAddGeoAttrValues(MainWindowServices& mainWindow,
                                                     QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formEditAddGeoAttrValues"), parent)
{
    setWindowTitle(Caption);
    auto* layout = new QVBoxLayout(RzPanel1);

    auto* controls = new QFormLayout;
    cmxAttributes = new QComboBox;
    cmxAttributes->setObjectName(QStringLiteral("cmxAttributes"));
    cmxAttributes->setMaxVisibleItems(25);
    // Stays disabled until LayerAdd meets a vector layer; a raster has no attribute to choose.
    cmxAttributes->setEnabled(false);
    cmxFields = new QComboBox;
    cmxFields->setObjectName(QStringLiteral("cmxFields"));
    cmxFields->setMaxVisibleItems(25);
    edtBuffer = new QSpinBox;
    edtBuffer->setObjectName(QStringLiteral("edtBuffer"));
    edtBuffer->setRange(0, 1000000);
    edtBuffer->setValue(0);
    btnAutoImport = new QPushButton(QStringLiteral("Auto import"));
    btnAutoImport->setObjectName(QStringLiteral("btnAutoImport"));
    btnAutoImport->setAutoDefault(false);
    btnAutoImport->setVisible(mainWindow.Db().IsEVADb());
    lblMessage = new QLabel;
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    controls->addRow(QStringLiteral("GIS attribute"), cmxAttributes);
    controls->addRow(QStringLiteral("Database field"), cmxFields);
    auto* buffer = new QHBoxLayout;
    buffer->addWidget(edtBuffer);
    buffer->addStretch(1);
    buffer->addWidget(btnAutoImport);
    controls->addRow(QStringLiteral("Buffer (m)"), buffer);
    controls->addRow(lblMessage);

    FframeMap = new TframeMap(mainWindow, RzPanel1);
    FframeMap->SetParentForm(this);
    FframeMap->btnDownloadMap->setEnabled(false);
    FframeMap->cmxScopes->setEnabled(false);
    FframeMap->chkRender->setEnabled(false);
    FframeMap->btnRaster->setEnabled(false);
    layout->addWidget(FframeMap, 1);
    layout->addLayout(controls);

    actSave = new QAction(QStringLiteral("Add data"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    SetSaveAction(actSave);

    LoadFields();

    connect(FframeMap->GIS, &gis::MapCanvas::LayerAdded, this,
            [this](gis::Layer* layer) { LayerAdd(layer); });
    connect(FframeMap->GIS, &gis::MapCanvas::LayersChanged, this, [this] { UpdateActions(); });
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so refilling
    // or resetting the lists in code does not run these handlers.
    connect(cmxAttributes, &QComboBox::activated, this, [this](int i) { AttributeChosen(i); });
    connect(cmxFields, &QComboBox::activated, this, [this](int i) { FieldChosen(i); });
    connect(actSave, &QAction::triggered, this, [this] {
        const bool stored = RunSpatialQueries();
        // The dialog closes either way; the result code tells the caller whether values were
        // committed.
        done(stored ? QDialog::Accepted : QDialog::Rejected);
    });
    connect(btnAutoImport, &QPushButton::clicked, this, [this] {
        try {
            AutoImport();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    });
    new TFileDropFilter(this, [this](const TFileCatcher& files) {
        for (int i = 0; i < files.FileCount(); ++i) {
            // Caught per file, so one file that cannot be loaded does not stop the rest of the
            // drop.
            try {
                FframeMap->AddLayer(files.GetFile(i), true);
            } catch (const std::exception& e) {
                GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
            }
        }
    });
    UpdateActions();
}

TformEditAddGeoAttrValues::~TformEditAddGeoAttrValues() = default;

void TformEditAddGeoAttrValues::SetMessage(const QString& text)
{
    lblMessage->setText(text);
    ProcessMessages();
}

gis::Layer* TformEditAddGeoAttrValues::FirstLayer() const
{
    return FframeMap->GIS->IsEmpty() ? nullptr : FframeMap->GIS->LayerAt(0);
}

void TformEditAddGeoAttrValues::LayerAdd(gis::Layer* layer)
{
    // AutoImport sets FAttributeName before it adds the layer, and the clearing below would wipe
    // it.
    if (FAutoImporting) return;
    if (auto* vector = dynamic_cast<gis::VectorLayer*>(layer)) {
        cmxAttributes->setEnabled(true);
        cmxAttributes->clear();
        cmxAttributes->addItem(QString());
        for (int i = 0; i < vector->FieldCount(); ++i) cmxAttributes->addItem(vector->Field(i).Name);
        // Index -1 means nothing chosen yet and keeps the save action disabled. The blank entry at
        // index 0 does count as a choice, with an empty attribute name.
        cmxAttributes->setCurrentIndex(-1);
        FAttributeName.clear();
    } else if (layer->IsRaster()) {
        cmxAttributes->setEnabled(false);
    } else {
        GeneralFunctions::ShowWarning(NotVectorOrPixel);
    }
    UpdateActions();
}

void TformEditAddGeoAttrValues::LoadFields()
{
    FFields.Clear();
    MainWindow().Db().GetFields(FFields, 0, false);
    cmxFields->clear();
    // Sits at index 0, where FieldChosen recognises it, and carries -1 in place of a field ID. The
    // fields follow from index 1.
    cmxFields->addItem(AddNewFieldEntry, -1);
    for (int i = 0; i < FFields.Count(); ++i)
        cmxFields->addItem(FFields[i]->Description, FFields[i]->ID);
    cmxFields->setCurrentIndex(-1);
}

void TformEditAddGeoAttrValues::AttributeChosen(int index)
{
    FAttributeName = index >= 0 ? cmxAttributes->itemText(index) : QString();
    UpdateActions();
}

void TformEditAddGeoAttrValues::FieldChosen(int index)
{
    const gis::Layer* first = FirstLayer();
    // A field can be chosen once its source is known: an attribute has been picked, or the first
    // layer is a raster.
    const bool ready = cmxAttributes->currentIndex() >= 0 || (first && first->IsRaster());
    if (!ready || index < 0) return;
    if (index == 0) {
        AddNewField();
        return;
    }
    const int id = cmxFields->itemData(index).toInt();
    for (int i = 0; i < FFields.Count(); ++i) {
        if (FFields[i]->ID != id) continue;
        FFieldID = id;
        FFieldType = FFields[i]->FieldType;
        FFieldDecimals = FFields[i]->Decimals;
        // Drops what an earlier new field left behind, because RunSpatialQueries combines
        // FFieldValues with FFieldType and FFieldDecimals.
        FFieldValues = TFieldValues{};
    }
}

void TformEditAddGeoAttrValues::AddNewField()
{
    TformAddField form(MainWindow(), this);
    const PIndex node = MainWindow().CurrentIndexData();
    form.SetStoreInProfile(node && node->Level == itDataset);
    form.SetProfileID(node ? node->ProfileID : 0);
    form.cmxUnit->setEnabled(false);
    if (const gis::Layer* first = FirstLayer()) {
        QString name = QFileInfo(first->Name()).completeBaseName();
        // Removes just the six characters of the marker: "soil_split.shp" proposes "GIS_soil", and
        // "soil_split_2.shp" proposes "GIS_soil_2".
        const int split = name.indexOf(QLatin1String("_split"), 0, Qt::CaseInsensitive);
        if (split >= 0) name.remove(split, 6);
        form.SetFieldDescription(QStringLiteral("GIS_") + name);
    }
    form.exec();
    // Taken over whatever way the dialog was closed. An ID of -1 leaves the field list without a
    // selection and makes RunSpatialQueries refuse to start.
    FFieldID = form.FieldID();
    FFieldValues = form.FieldValues();
    // Cleared first, so that the type of the previous field does not remain when the new ID is not
    // found in the reloaded list.
    FFieldType.clear();
    FFieldDecimals = 0;
    // A field matched by its description brings its own type.
    LoadFields();
    for (int i = 0; i < FFields.Count(); ++i)
        if (FFields[i]->ID == FFieldID) {
            FFieldType = FFields[i]->FieldType;
            FFieldDecimals = FFields[i]->Decimals;
        }
    SelectFieldEntry(FFieldID);
}

void TformEditAddGeoAttrValues::SelectFieldEntry(int fieldID)
{
    // A negative ID is handled apart, because findData(-1) would find the entry for adding a
    // field. An ID that is not in the list gives -1 and also clears the selection.
    cmxFields->setCurrentIndex(fieldID < 0 ? -1 : cmxFields->findData(fieldID));
}

void TformEditAddGeoAttrValues::UpdateActions()
{
    const gis::Layer* first = FirstLayer();
    // Exactly one layer is required, since the query reads just the first one. The empty canvas
    // has no first layer, hence the null test.
    actSave->setEnabled(FframeMap->GIS->LayerCount() == 1 &&
                        (cmxAttributes->currentIndex() >= 0 || (first && first->IsRaster())));
}

// Returns true only after a commit. Standard exceptions from the work on the database and the
// layer are shown here and end in false, so callers see a failure through the result and not
// through a throw.
bool TformEditAddGeoAttrValues::RunSpatialQueries()
{
    if (FFieldID == -1) {
        GeneralFunctions::ShowWarning(NoField);
        return false;
    }
    gis::Layer* layer = FirstLayer();
    if (!layer) return false;
    SetMessage(QStringLiteral("Preparing..."));
    TmodDb& db = MainWindow().Db();
    bool committed = false;
    try {
        TOwnedList<TCoordinate> locations;
        db.GetLocations(locations);
        if (locations.empty()) {
            SetMessage(QString());
            return false;
        }
        TGeoAttributeJoin join(*layer, layer->IsVector() ? FAttributeName : QString());
        // FFieldValues describes a field that was just made and the other two members one read
        // from the database; either can make the target text or give it decimals. A listed field
        // with 2 decimals has FFieldValues reset, and FFieldDecimals decides.
        const TGeoTargetField target{
            FFieldID, FFieldValues.FieldType == QLatin1String("C") || FFieldType == QLatin1String("C"),
            FFieldValues.Decimals > 0 || FFieldDecimals != 0};

        THeaderValueStore store(db);
        // The old values stay in the history; no plot observation keeps two current ones. With a
        // selection every selected plot observation loses its old value, located or not;
        // without one, the located plot observations that are queried.
        if (db.TempCount() > 0) {
            store.RetireSelection(FFieldID);
        } else {
            std::vector<qint64> ids;
            ids.reserve(locations.size());
            for (const auto& location : locations) ids.push_back(location->PlotObservationID);
            store.Retire(FFieldID, ids);
        }

        SetMessage(QStringLiteral("Running spatial queries..."));
        // Matched by SetCancel(false) both after the loop and in the catch block, so a failure
        // does not leave it switched on.
        SetCancel(true);
        bool stopped = false;
        const int count = int(locations.size());
        for (int i = 0; i < count; ++i) {
            const double buffer = edtBuffer->value();
            // Tested before each lookup; ProcessMessages below gives the user the chance to
            // cancel. A stopped run skips the commit, including for the locations already done.
            if (Cancelled()) {
                stopped = true;
                break;
            }
            FframeMap->UpdateProgress(i + 1, count);
            ProcessMessages();
            const TCoordinate& location = *locations[std::size_t(i)];
            bool met = false;
            const QString text = join.Lookup(location, buffer, met);
            // A raster result is stored whether or not met was set. A vector layer without a hit
            // stores FOutside if there is one, and otherwise nothing, although the old value was
            // retired above.
            if (met || layer->IsRaster()) {
                StoreGeoValue(store, location.PlotObservationID, target, text);
            } else if (!FOutside.isEmpty()) {
                store.StoreText(location.PlotObservationID, FFieldID, FOutside);
            }
        }
        SetCancel(false);
        if (!stopped) {
            SetMessage(QStringLiteral("Saving data to database..."));
            store.Commit();
            committed = true;
        }
    } catch (const std::exception& e) {
        SetCancel(false);
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    SetMessage(QString());
    return committed;
}

// Handles one layer and one field per row. Counted from 0, the columns are 1 layer file, 2
// attribute, 3 field name, 4 type, 5 description, 6 width, 7 value for locations without a hit and
// 8 buffer; column 0 just has to be filled.
void TformEditAddGeoAttrValues::AutoImport()
{
    QString path = QDir(MainWindow().ApplicationFolder()).filePath(AutoImportFile);
    // The file in the application folder goes first; the user is asked only when it is missing,
    // and cancelling ends the import with nothing changed.
    if (!QFileInfo::exists(path)) {
        path = ui::Dialogs().OpenFileName(
            QStringLiteral("Open"),
            QStringLiteral("Excel 2010-2019 (*.xlsx);;Excel 97-2007 (*.xls)"), QString());
        if (path.isEmpty()) return;
    }
    std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(path);
    reader->OpenSheet(0);
    FAutoImporting = true;
    // Clears the flag on every way out, also when a row throws; otherwise LayerAdd would go on
    // ignoring layers the user adds later.
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{FAutoImporting};

    int row = 0;
    std::vector<workbook::Cell> cells;
    // Reads the current row through the reference, and a row shorter than the column asked for
    // gives empty text.
    auto text = [&cells](int column) {
        return column < int(cells.size()) ? cells[std::size_t(column)].Display() : QString();
    };
    TmodDb& db = MainWindow().Db();
    while (reader->NextRow(row, cells)) {
        if (row == 0) continue;  // headings
        if (text(0).trimmed().isEmpty() || text(1).trimmed().isEmpty()) continue;
        const workbook::Cell bufferCell = cells.size() > 8 ? cells[8] : workbook::Cell();
        // Stays 0 when the cell holds no number. A cell of 250.7 gives 250.
        std::optional<qint64> buffer = 0;
        // Fractions of a metre have always been cut off; a number no int holds (5e9, inf
        // from a damaged file) has no buffer to cut off to and refuses the row.
        if (bufferCell.Type() == workbook::CellType::Number)
            buffer = workbook::Cell::FromNumber(std::trunc(bufferCell.Number())).Integer();
        if (!buffer)
            throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value (row %2)")
                                         .arg(text(8))
                                         .arg(row + 1)
                                         .toStdString());
        // The spin box holds the value within its range of 0 to 1000000, so -5 becomes 0.
        // RunSpatialQueries reads the buffer back from this box.
        edtBuffer->setValue(int(*buffer));
        FAttributeName = text(2);
        bool ok = false;
        const int width = text(6).trimmed().toInt(&ok);
        // An empty width fails as well. The throw ends the whole import, while rows handled before
        // it keep what their own runs committed.
        if (!ok)
            throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value (row %2)")
                                         .arg(text(6))
                                         .arg(row + 1)
                                         .toStdString());
        FFieldValues = TFieldValues{};
        FFieldValues.Width = width;
        FFieldValues.FieldName = text(3).trimmed();
        FFieldValues.FieldType = text(4).trimmed();
        FFieldValues.Description = text(5).trimmed();
        FOutside = text(7).trimmed();
        FFieldType = FFieldValues.FieldType;
        FFieldDecimals = 0;

        double valMin = 0, valMax = 0;
        QString valIn;
        // A numeric field of no decimals holds integers.
        const TKSDataType type =
            FFieldValues.FieldType == QLatin1String("C") ? dtText : dtInteger;
        FFieldID = int(db.StoreFieldRecord(doHeaderData, 0, 0, width, 0, FFieldValues.FieldName,
                                           FFieldValues.FieldType, FFieldValues.Description, type,
                                           valMin, valMax, valIn, QString(), 0, QString()));
        // Empties the canvas first, because RunSpatialQueries takes the layer at index 0 and must
        // find the one of this row.
        while (!FframeMap->GIS->IsEmpty())
            FframeMap->RemoveLayer(FframeMap->GIS->LayerAt(0)->Name());
        FframeMap->AddLayer(text(1).trimmed(), false);
        FframeMap->GIS->FullExtent();
        // The result is not used: a row that fails has shown its message, and the import goes on
        // with the next one.
        RunSpatialQueries();
    }
    // Cleared so that a later run started by hand does not write the last row's value at locations
    // without a hit.
    FOutside.clear();
    accept();
}
