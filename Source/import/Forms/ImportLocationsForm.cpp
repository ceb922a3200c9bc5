/*
 * Lets the user pick a GIS file, one of its attributes and the dataset field to match it with,
 * then hands these choices to GisLocations::Import(). Choosing a file reads its attribute names
 * into cmxSourceField, and every change of the path or of either combo re-evaluates whether Import
 * is enabled. ImportLocations() relies on that state instead of checking the inputs again. The
 * dataset is not chosen here: SetDatasetID() must be called before the import runs.
 */
#include "ImportLocationsForm.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "import/GisLocationImport.h"
#include "platform/ui/UserDialogs.h"

TformImportLocations::TformImportLocations(MainWindowServices& mainWindow, QWidget* parent)
    : TImportForm(mainWindow, QStringLiteral("formImportLocations"), parent)
{
    setWindowTitle(Caption);
    setWindowFlag(Qt::Tool);
    auto* layout = new QVBoxLayout(RzPanel1);
    auto* form = new QFormLayout;
    auto* fileRow = new QHBoxLayout;
    edtShapefile = new QLineEdit(RzPanel1);
    btnBrowse = new QPushButton(QStringLiteral("..."), RzPanel1);
    fileRow->addWidget(edtShapefile, 1);
    fileRow->addWidget(btnBrowse);
    form->addRow(QStringLiteral("GIS file"), fileRow);
    edtLocationUncertainty = new QSpinBox(RzPanel1);
    edtLocationUncertainty->setRange(0, 100000000);
    edtLocationUncertainty->setSingleStep(5);
    edtLocationUncertainty->setValue(0);
    form->addRow(QStringLiteral("Location uncertainty (m)"), edtLocationUncertainty);
    layout->addLayout(form);
    auto* linking = new QGroupBox(QStringLiteral("Linking"), RzPanel1);
    auto* linkForm = new QFormLayout(linking);
    cmxSourceField = new QComboBox(linking);
    linkForm->addRow(QStringLiteral("Attribute in GIS file"), cmxSourceField);
    cmxTargetField = new QComboBox(linking);
    cmxTargetField->addItems({LinkPlotID, LinkReleveNr});
    // Adding items to an empty combo selects the first one, so the choice is taken back; Import
    // stays disabled until the user picks the link field on purpose.
    cmxTargetField->setCurrentIndex(-1);
    linkForm->addRow(QStringLiteral("Field in dataset"), cmxTargetField);
    layout->addWidget(linking);
    QHBoxLayout* bottom = NewStatusRow(RzPanel1);
    layout->addLayout(bottom);
    layout->addStretch();

    actImport = new QAction(QStringLiteral("Import"), this);
    SetSaveAction(actImport);
    connect(actImport, &QAction::triggered, this, [this] { ImportLocations(); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { Browse(); });
    // Attributes are read when editing ends, not at each keystroke, because reading opens the
    // file; the cheaper button check does follow each change of the text.
    connect(edtShapefile, &QLineEdit::editingFinished, this, [this] { LoadAttributes(); });
    connect(edtShapefile, &QLineEdit::textChanged, this, [this] { UpdateImportAction(); });
    connect(cmxSourceField, &QComboBox::currentIndexChanged, this, [this] { UpdateImportAction(); });
    connect(cmxTargetField, &QComboBox::currentIndexChanged, this, [this] { UpdateImportAction(); });
    UpdateImportAction();
}

TformImportLocations::~TformImportLocations() = default;

void TformImportLocations::UpdateImportAction()
{
    // Index -1 means that nothing is chosen, so a file without attributes keeps Import disabled.
    actImport->setEnabled(!FBusy && !edtShapefile->text().isEmpty() &&
                          cmxSourceField->currentIndex() >= 0 &&
                          cmxTargetField->currentIndex() >= 0);
}

void TformImportLocations::Browse()
{
    const QString file = ui::Dialogs().OpenFileName(
        QStringLiteral("Open"),
        QStringLiteral("ESRI shapefile (*.shp)|*.shp|GeoPackage (*.gpkg)|*.gpkg|GeoJSON "
                       "(*.geojson)|*.geojson|Google Earth Keyhole Markup Language (*.kml)|*.kml|"
                       "Google Earth Keyhole Markup Language (*.kmz)|*.kmz|GPS Exchange Format "
                       "(*.gpx)|*.gpx"),
        QStringLiteral("*.shp"));
    if (file.isEmpty()) return;
    edtShapefile->setText(file);
    // Setting the text from code does not emit editingFinished, so the attributes of the chosen
    // file have to be loaded here.
    LoadAttributes();
}

void TformImportLocations::LoadAttributes()
{
    // The old names go first, so that an empty path or an unreadable file leaves no attribute of
    // the previous file to import by.
    cmxSourceField->clear();
    const QString path = edtShapefile->text().trimmed();
    if (path.isEmpty()) return;
    QStringList names;
    try {
        names = GisLocations::LoadAttributes(path);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        UpdateImportAction();
        return;
    }
    cmxSourceField->addItems(names);
    cmxSourceField->setCurrentIndex(names.isEmpty() ? -1 : 0);
    UpdateImportAction();
}

void TformImportLocations::ImportLocations()
{
    // The enabled state stands for a filled path and two chosen fields, which is why the values
    // below are used unchecked.
    if (FBusy || !actImport->isEnabled()) return;
    FBusy = true;
    SetCancel(true);
    ShowProgress(QStringLiteral("Importing locations..."));
    try {
        GisLocations::TSettings s;
        s.Path = edtShapefile->text().trimmed();
        s.Attribute = cmxSourceField->currentText();
        // The link is recognised by its caption, so the combo must be filled from the same
        // constants; any text other than LinkReleveNr means the plot id.
        s.Link = cmxTargetField->currentText() == LinkReleveNr ? GisLocations::TLink::ReleveNr
                                                               : GisLocations::TLink::PlotID;
        s.DatasetID = FDatasetID;
        s.LocationUncertainty = edtLocationUncertainty->value();
        // The cursor object lives inside the try block, so it is gone before the handler shows its
        // warning.
        ui::WaitCursor wait;
        GisLocations::Import(MainWindow().Db(), s, Progress());
        MainWindow().LastUpdated();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    ShowProgress({});
    SetCancel(false);
    FBusy = false;
    accept();
}
