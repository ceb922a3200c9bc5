/*
 * Pairs taxa in an upper grid of replacements and a lower grid of unmatched names, and hands both
 * to SpeciesReplace::Replace as plain lists. The grids are the working store: ids sit in hidden
 * columns, where Replace reads them back together with the source names. SetTaxonListID has to run
 * before the form is used, because it fills the layer list behind LayerName, installs the cell
 * delegates and loads the lower grid. FSuccess tells the caller whether the last run got through
 * without an exception.
 */
#include "EditSearchAndReplaceSpeciesForm.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "TaxonCellDelegates.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "dataset/SearchReplace.h"
#include "platform/ui/UserDialogs.h"

namespace {

// The order has to follow the column enum: index 2 is colFromName, index 6 is colToName, and index
// 0 is the narrow blank column in front.
const QStringList Headers = {"",        "SpeciesID", "Species name (from)", "StratumID",
                             "Stratum", "SpeciesID", "Species name (to)",   "StratumID",
                             "Stratum"};

// A missing item, an empty cell and text that is no integer all give -1, the form's mark for "no
// id". The empty variant that SetReplacement stores for -1 is therefore read back as -1.
int IntegerCell(QTableWidget* grid, int row, int column)
{
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) return -1;
    bool ok = false;
    const int v = item->data(Qt::DisplayRole).toString().toInt(&ok);
    return ok ? v : -1;
}

QString TextCell(QTableWidget* grid, int row, int column)
{
    QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Cells of a QTableWidget have no item until one is set, so it is created on first use; the grid
// then owns it.
void SetCell(QTableWidget* grid, int row, int column, const QVariant& value)
{
    auto* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setData(Qt::DisplayRole, value);
}

}  // namespace

TformEditSearchAndReplaceSpecies::TformEditSearchAndReplaceSpecies(MainWindowServices& mainWindow,
                                                                   QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formEditSearchAndReplaceSpecies"), parent)
{
    setWindowTitle(QStringLiteral("Search and replace species"));
    resize(900, 600);
    auto* layout = new QVBoxLayout(RzPanel1);
    // With EntryRows at 59 this makes 60 rows: the hidden row 0 and the entries in rows 1 to 59.
    // Loops over the entries therefore start at 1.
    Grid1 = new QTableWidget(EntryRows + 1, ColumnCount, RzPanel1);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    layout->addWidget(Grid1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Non-matching taxa"), RzPanel1));
    Grid2 = new QTableWidget(1, ColumnCount, RzPanel1);
    Grid2->setObjectName(QStringLiteral("Grid2"));
    layout->addWidget(Grid2, 2);
    for (QTableWidget* grid : {Grid1, Grid2}) {
        grid->setHorizontalHeaderLabels(Headers);
        grid->verticalHeader()->setVisible(false);
        grid->setColumnWidth(0, 16);
        for (int c : {int(colFromID), int(colFromLayerID), int(colToID), int(colToLayerID)})
            grid->setColumnHidden(c, true);
        grid->setColumnWidth(colFromName, 250);
        grid->setColumnWidth(colToName, 250);
        grid->setRowHidden(0, true);  // row 0 holds the captions in the grids of the text
    }
    Grid2->setColumnHidden(colFromLayer, true);
    Grid2->setColumnHidden(colToLayer, true);

    actReplace = new QAction(QStringLiteral("Replace"), this);
    SetSaveAction(actReplace);
    actExport = new QAction(QStringLiteral("Export"), this);
    actExport->setToolTip(QStringLiteral("Export to non-matching taxa to Excel file"));
    auto* exportButton = new QPushButton(QStringLiteral("Export"), RzPanel2);
    exportButton->setObjectName(QStringLiteral("btnExport"));
    // The cast relies on the base form having given RzPanel2 a box layout.
    static_cast<QBoxLayout*>(RzPanel2->layout())->insertWidget(1, exportButton);
    connect(exportButton, &QPushButton::clicked, actExport, &QAction::trigger);
    // A QPushButton does not follow a QAction by itself, so the enabled state that
    // LoadNonMatchingTaxa sets on the action is copied to the button.
    connect(actExport, &QAction::changed, exportButton,
            [this, exportButton] { exportButton->setEnabled(actExport->isEnabled()); });
    connect(actReplace, &QAction::triggered, this, [this] {
        if (Replace()) accept();
    });
    // ExportNames throws when the file cannot be written. The exception is turned into a message
    // here because Qt does not support exceptions leaving a slot.
    connect(actExport, &QAction::triggered, this, [this] {
        try {
            ExportNames();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    });
}

TformEditSearchAndReplaceSpecies::~TformEditSearchAndReplaceSpecies() = default;

void TformEditSearchAndReplaceSpecies::SetTaxonListID(int id)
{
    FTaxonListID = id;
    TmodDb& db = MainWindow().Db();
    TCaptionList<TIdName> layers;
    db.GetVegetationLayers(layers);
    // Cleared first so that a second call does not list the layers twice; entries without an
    // object have no id to store and are passed over.
    FLayers.clear();
    for (const auto& l : layers)
        if (l.Object) FLayers.push_back({l.Object->ID, l.Caption});
    // A view does not take ownership of its delegates, so the grid is passed as their parent to
    // free them.
    for (int c : {int(colFromName), int(colToName)})
        Grid1->setItemDelegateForColumn(c, new TTaxonCellDelegate(db, id, Grid1));
    Grid2->setItemDelegateForColumn(colToName, new TTaxonCellDelegate(db, id, Grid2));
    for (int c : {int(colFromLayer), int(colToLayer)})
        Grid1->setItemDelegateForColumn(c, new TListCellDelegate(FLayers, false, Grid1));
    LoadNonMatchingTaxa();
}

void TformEditSearchAndReplaceSpecies::LoadNonMatchingTaxa()
{
    ui::WaitCursor wait;
    QStringList names;
    MainWindow().Db().GetNonMatchingTaxa(names);
    QStringList unique;
    // Names are compared trimmed and in lower case, and the first spelling wins: "Poa annua"
    // followed by " poa annua " yields the single row "Poa annua".
    QSet<QString> seen;  // names in lower case: one row per name regardless of letter case
    for (const QString& name : names) {
        const QString n = name.trimmed();
        if (!seen.contains(n.toLower())) {
            seen.insert(n.toLower());
            unique << n;
        }
    }
    std::sort(unique.begin(), unique.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    Grid2->setRowCount(unique.size() + 1);
    for (int i = 0; i < unique.size(); ++i) {
        auto* item = new QTableWidgetItem(unique[i]);
        // The name is read-only because Replace passes this cell's text on as the key of the link;
        // an edited name would no longer be the one that was loaded.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        item->setForeground(QColor(139, 0, 0));
        Grid2->setItem(i + 1, colFromName, item);
    }
    Grid2->setEnabled(!unique.isEmpty());
    actExport->setEnabled(!unique.isEmpty());
}

// An id that is not in FLayers, -1 included, gives an empty caption, so a row without a layer
// shows a blank stratum.
QString TformEditSearchAndReplaceSpecies::LayerName(int id) const
{
    for (const auto& l : FLayers)
        if (l.first == id) return l.second;
    return {};
}

void TformEditSearchAndReplaceSpecies::SetReplacement(int row, int fromTaxonID,
                                                      const QString& fromName, int fromLayerID,
                                                      int toTaxonID, const QString& toName,
                                                      int toLayerID)
{
    // -1 becomes an empty variant, which keeps the number out of the cell while IntegerCell still
    // returns -1 for it.
    auto id = [](int v) { return v == -1 ? QVariant() : QVariant(v); };
    SetCell(Grid1, row, colFromID, id(fromTaxonID));
    SetCell(Grid1, row, colFromName, fromName);
    SetCell(Grid1, row, colFromLayerID, id(fromLayerID));
    SetCell(Grid1, row, colFromLayer, LayerName(fromLayerID));
    SetCell(Grid1, row, colToID, id(toTaxonID));
    SetCell(Grid1, row, colToName, toName);
    SetCell(Grid1, row, colToLayerID, id(toLayerID));
    SetCell(Grid1, row, colToLayer, LayerName(toLayerID));
}

void TformEditSearchAndReplaceSpecies::SetLink(int row, int taxonID, const QString& name)
{
    SetCell(Grid2, row, colToID, taxonID);
    SetCell(Grid2, row, colToName, name);
}

bool TformEditSearchAndReplaceSpecies::Replace()
{
    // Reset before anything can fail, so a failed second run does not keep the success of an
    // earlier one.
    FSuccess = false;
    try {
        std::vector<TTaxonReplacement> rows;
        for (int r = 1; r <= EntryRows; ++r) {
            TTaxonReplacement t;
            t.FromName = TextCell(Grid1, r, colFromName);
            t.FromTaxonID = IntegerCell(Grid1, r, colFromID);
            t.FromLayerID = IntegerCell(Grid1, r, colFromLayerID);
            t.ToTaxonID = IntegerCell(Grid1, r, colToID);
            t.ToLayerID = IntegerCell(Grid1, r, colToLayerID);
            // A row counts only when both taxa are known: from 12 to 40 is taken, from 12 to -1 is
            // ignored without a message. The layers may stay -1.
            if (t.FromTaxonID != -1 && t.ToTaxonID != -1) rows.push_back(t);
        }
        std::vector<TConceptLink> links;
        for (int r = 1; r < Grid2->rowCount(); ++r) {
            const int taxon = IntegerCell(Grid2, r, colToID);
            if (taxon != -1) links.push_back({TextCell(Grid2, r, colFromName).trimmed(), taxon});
        }
        TmodDb& db = MainWindow().Db();
        QStringList skipped;
        int updates = 0;
        {
            // The inner scope ends the wait cursor before the messages below are shown.
            ui::WaitCursor wait;
            updates = SpeciesReplace::Replace(db, db.TempPlotObservatoinIDsToCommaString(), rows,
                                              links, skipped);
        }
        for (const QString& message : skipped) GeneralFunctions::ShowWarning(message);
        GeneralFunctions::ShowInfo(QStringLiteral("# of updates: %1").arg(updates));
        MainWindow().LastUpdated();
        // Set only after the last step, so an exception anywhere above leaves it false and the
        // window open.
        FSuccess = true;
        return true;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        GeneralFunctions::ShowWarning(QStringLiteral("Update failed"));
        return false;
    }
}

void TformEditSearchAndReplaceSpecies::ExportNames()
{
    QString file = ui::Dialogs().SaveFileName(QStringLiteral("Export"),
                                              QStringLiteral("Text files (*.txt)|*.txt"),
                                              QStringLiteral("non-matching taxa.txt"));
    if (file.isEmpty()) return;
    // An extension is added when the chosen name lacks it: "names" becomes "names.txt", while
    // "names.TXT" stays as it is.
    if (!file.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)) file += QStringLiteral(".txt");
    // QSaveFile writes to a temporary file and puts it in place on commit. When an exception
    // leaves this method earlier, an existing file keeps its content.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot write '%1': %2").arg(file, out.errorString()).toStdString());
    for (int r = 1; r < Grid2->rowCount(); ++r) {
        const QString name = TextCell(Grid2, r, colFromName);
        if (!name.isEmpty()) out.write((name + QStringLiteral("\r\n")).toUtf8());
    }
    // Write errors from the loop surface here too, since commit fails after a failed write.
    if (!out.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot write '%1': %2").arg(file, out.errorString()).toStdString());
}
