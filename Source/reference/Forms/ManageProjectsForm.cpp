/*
 * Shows projects in a left grid and the datasets of the current project in a right one. The first
 * show loads the list of datasets for picking and fills the project grid; moving to another
 * project row reloads the right grid from the database. A changed project name or metadata cell
 * goes straight to the database, while dataset rows stay in the grid until SaveProjectDatasets
 * runs. Column 0 of both grids holds the id, and RowID gives -1 for a row without one, which is
 * how a row not yet stored is told apart. FFilling keeps the project grid's handlers quiet while
 * code fills it.
 */
#include "ManageProjectsForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/PickLists.h"
#include "dialogs/Forms/PicklistForm.h"
#include "platform/ui/TableItems.h"
#include "platform/ui/UserDialogs.h"

TformManageProjects::TformManageProjects(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formManageProjects"), parent)
{
    setWindowTitle(Caption);
    resize(800, 480);
    auto* layout = new QVBoxLayout(RzPanel1);
    auto* splitter = new QSplitter(Qt::Horizontal, RzPanel1);
    layout->addWidget(splitter);
    // Builds one half of the splitter and returns its button row. The grid is passed as a
    // reference to the pointer, so the member itself is set here and can be used right after the
    // call.
    auto side = [&](QTableWidget*& grid, const char* name, const QStringList& titles) {
        auto* panel = new QWidget(splitter);
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(0, 0, 0, 0);
        grid = new QTableWidget(0, titles.size(), panel);
        grid->setObjectName(QLatin1String(name));
        grid->setHorizontalHeaderLabels(titles);
        grid->setAlternatingRowColors(true);
        grid->setStyleSheet(QStringLiteral("alternate-background-color: rgb(240, 247, 251);"));
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        v->addWidget(grid, 1);
        auto* buttons = new QHBoxLayout();
        v->addLayout(buttons);
        splitter->addWidget(panel);
        return buttons;
    };
    auto button = [this](QHBoxLayout* row, const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(caption);
        // Push buttons in a dialog are auto-default unless told otherwise, and Return would then
        // click one of them while the user works in a grid.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    QHBoxLayout* left = side(gridProjects, "gridProjects",
                             {QStringLiteral("ID"), QStringLiteral("Project name"),
                              QStringLiteral("Metadata")});
    btnAddProject = button(left, "btnAddProject", QStringLiteral("Add project"));
    btnDeleteProject = button(left, "btnDeleteProject", QStringLiteral("Delete project"));
    QHBoxLayout* right =
        side(gridDatasets, "gridDatasets", {QStringLiteral("ID"), QStringLiteral("Dataset name")});
    btnAddDataset = button(right, "btnAddDataset", QStringLiteral("Add dataset"));
    btnDeleteDataset = button(right, "btnDeleteDataset", QStringLiteral("Delete dataset"));
    btnSave = button(right, "btnSave", QStringLiteral("&Save project"));
    // The id column is hidden but keeps its items, as RowID reads the project id from their text.
    gridProjects->setColumnWidth(0, 0);
    gridProjects->setColumnHidden(0, true);
    gridProjects->setColumnWidth(1, 100);
    gridProjects->horizontalHeader()->setStretchLastSection(true);
    gridDatasets->setColumnWidth(0, 30);
    gridDatasets->horizontalHeader()->setStretchLastSection(true);
    // Rows can be dragged within the grid. SaveProjectDatasets reads the ids from top to bottom,
    // so the order on screen is the order it hands over.
    gridDatasets->setDragDropMode(QAbstractItemView::InternalMove);
    // QSplitter shares out the real width in the ratio of these numbers: of 800 pixels about 464
    // go left and 336 right, margins and handle aside.
    splitter->setSizes({58, 42});

    connect(gridProjects, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { Guarded([&] { ProjectCellChanged(item); }); });
    // A move within the same row is ignored, as reloading would throw away dataset rows that are
    // not saved yet. A row without an id has nothing to load.
    connect(gridProjects, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                if (FFilling || row == previous) return;
                Guarded([&] {
                    const int id = RowID(gridProjects, row, 0);
                    if (id > 0) FillProjectDatasets(id);
                });
            });
    connect(gridDatasets, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == 1) Guarded([&] { PickDataset(row); });
    });
    connect(btnAddProject, &QPushButton::clicked, this, [this] { AddProjectRow(); });
    connect(btnDeleteProject, &QPushButton::clicked, this,
            [this] { Guarded([&] { DeleteProjectRow(); }); });
    connect(btnAddDataset, &QPushButton::clicked, this, [this] { AddDatasetRow(); });
    connect(btnDeleteDataset, &QPushButton::clicked, this,
            [this] { Guarded([&] { DeleteDatasetRow(); }); });
    connect(btnSave, &QPushButton::clicked, this,
            [this] { Guarded([&] { SaveProjectDatasets(); }); });

    // The guard sits in an optional member, so it is made just when the database is open and lasts
    // until the window is destroyed.
    TDISQLite3Database& db = MainWindow().Db().DBMain;
    if (db.Connected()) FForeignKeys.emplace(db);
}

TformManageProjects::~TformManageProjects() = default;

// Slots that reach the database run their work through here, because Qt does not support
// exceptions that leave a handler and enter its event loop.
void TformManageProjects::Guarded(const std::function<void()>& action)
{
    GeneralFunctions::ShowingErrors(action);
}

// A show event also comes when a minimised window is restored; FShown limits the loading to the
// first one, so edits in the grids survive. FDatasets must be filled before PickDataset can offer
// or name a dataset.
void TformManageProjects::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    if (FShown) return;
    FShown = true;
    Guarded([&] {
        FDatasets.clear();
        MainWindow().Db().GetAllDatasets(FDatasets);
        FillProjects();
    });
}

// A row of -1 (no current row), a cell without an item and a text that is no number all end as -1,
// so callers just test for an id above 0.
int TformManageProjects::RowID(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = row >= 0 ? grid->item(row, column) : nullptr;
    bool ok = false;
    const int id = item ? item->text().toInt(&ok) : -1;
    return ok ? id : -1;
}

// Rebuilds the grid from the database and makes the first project current. The row handler is
// silenced meanwhile, which is why the datasets of row 0 are loaded explicitly at the end.
void TformManageProjects::FillProjects()
{
    FFilling = true;
    TOwnedList<TProject> projects;
    MainWindow().Db().GetProjects(projects);
    gridProjects->setRowCount(0);
    for (const auto& p : projects) {
        const int r = gridProjects->rowCount();
        gridProjects->insertRow(r);
        gridProjects->setItem(r, 0, ui::TextItem(QString::number(p->ID), false));
        gridProjects->setItem(r, 1, ui::TextItem(p->Name, true));
        gridProjects->setItem(r, 2, ui::TextItem(p->MetaData, true));
    }
    // With no projects there is still one blank row to type the first name in.
    if (gridProjects->rowCount() == 0) gridProjects->setRowCount(1);
    gridProjects->setCurrentCell(0, 1);
    FFilling = false;
    gridProjects->setFocus();
    const int id = RowID(gridProjects, 0, 0);
    if (id > 0)
        FillProjectDatasets(id);
    else
        gridDatasets->setRowCount(2);
}

void TformManageProjects::FillProjectDatasets(int projectID)
{
    TOwnedList<TDataset_> datasets;
    MainWindow().Db().GetProjectDatasets(datasets, projectID);
    gridDatasets->clearContents();
    gridDatasets->setRowCount(0);
    for (const auto& d : datasets) {
        const int r = gridDatasets->rowCount();
        gridDatasets->insertRow(r);
        gridDatasets->setItem(r, 0, ui::TextItem(QString::number(d->ID), false));
        gridDatasets->setItem(r, 1, ui::TextItem(d->Name, false));
    }
    // Pads the grid to two rows: a project with one dataset shows it in row 0 and leaves row 1
    // blank for a double click. Blank rows have no id and are skipped on saving.
    if (gridDatasets->rowCount() < 2) gridDatasets->setRowCount(2);
}

// A name is compared with the other rows without regard to case or outer spaces, so "alps " is
// refused beside "Alps". An empty name skips the comparison and is turned down by SaveProjectRow.
void TformManageProjects::ProjectCellChanged(QTableWidgetItem* item)
{
    if (FFilling || item->column() == 0) return;
    if (item->column() == 1) {
        const QString name = item->text().trimmed();
        for (int r = 0; !name.isEmpty() && r < gridProjects->rowCount(); ++r) {
            const QTableWidgetItem* other = gridProjects->item(r, 1);
            if (r == item->row() || !other) continue;
            if (other->text().trimmed().toUpper() == name.toUpper()) {
                GeneralFunctions::ShowWarning(NameInUse);
                // Clearing the refused name changes the item again; without the flag this handler
                // would be entered a second time.
                FFilling = true;
                item->setText(QString());
                FFilling = false;
                return;
            }
        }
    }
    // SaveProjectRow works on the current row, which need not be the one that changed.
    gridProjects->setCurrentCell(item->row(), item->column());
    SaveProjectRow();
}

bool TformManageProjects::SaveProjectRow()
{
    const int row = gridProjects->currentRow();
    if (row < 0) return false;
    auto text = [&](int c) {
        const QTableWidgetItem* item = gridProjects->item(row, c);
        return item ? item->text().trimmed() : QString();
    };
    const QString name = text(1);
    if (name.isEmpty()) return false;
    TmodDb& db = MainWindow().Db();
    int id = RowID(gridProjects, row, 0);
    // A row without an id is inserted and gets the new id in column 0, so the next edit of that
    // row takes the update branch instead of adding a second project.
    if (id <= 0) {
        id = db.StoreProjectRecord(name, text(2));
        if (id <= 0) return false;
        FFilling = true;
        gridProjects->setItem(row, 0, ui::TextItem(QString::number(id), false));
        FFilling = false;
    } else {
        db.UpdateProjectRecord(id, name, text(2));
    }
    FIsSaved = true;
    MainWindow().LastUpdated();
    FillProjectDatasets(id);
    return true;
}

// Passes on the ids in grid order, leaving out blank rows. A project row that is not stored yet
// has no id to link to, so nothing happens.
void TformManageProjects::SaveProjectDatasets()
{
    const int project = RowID(gridProjects, gridProjects->currentRow(), 0);
    if (project <= 0) return;
    std::vector<int> datasets;
    for (int r = 0; r < gridDatasets->rowCount(); ++r) {
        const int id = RowID(gridDatasets, r, 0);
        if (id > 0) datasets.push_back(id);
    }
    // Caught here rather than in Guarded to give the message its own text. The wait cursor object
    // is gone before the warning opens, and FIsSaved stays as it was.
    try {
        ui::WaitCursor wait;
        MainWindow().Db().StoreProjectDatasets(project, datasets);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(SaveFailed.arg(QString::fromUtf8(e.what())));
        return;
    }
    FIsSaved = true;
    MainWindow().LastUpdated();
}

void TformManageProjects::PickDataset(int row, int datasetID)
{
    if (row < 0 || row >= gridDatasets->rowCount()) return;
    QString name;
    if (datasetID < 0) {
        TPickList list;
        for (const auto& d : FDatasets) list.Add(std::make_unique<TPickItem>(d->ID, d->Name));
        TformPickList pick(MainWindow(), this);
        pick.Fill(list);
        pick.exec();
        if (pick.SelectedValue() == -1) return;
        datasetID = static_cast<int>(pick.SelectedValue());
    }
    for (const auto& d : FDatasets)
        if (d->ID == datasetID) name = d->Name;
    // An id that is not in FDatasets finds no name and leaves the row alone.
    if (name.isEmpty()) return;
    bool taken = false;
    for (int r = 0; r < gridDatasets->rowCount(); ++r) {
        const QTableWidgetItem* other = gridDatasets->item(r, 1);
        // The row being filled is left out of the comparison, so picking its present dataset again
        // is accepted.
        if (r == row || !other || other->text().toUpper() != name.toUpper()) continue;
        GeneralFunctions::ShowWarning(AlreadySelected.arg(name));
        taken = true;
    }
    if (taken) return;
    gridDatasets->setItem(row, 0, ui::TextItem(QString::number(datasetID), false));
    gridDatasets->setItem(row, 1, ui::TextItem(name, false));
}

// The new row has no items and reaches the database once a name has been entered.
void TformManageProjects::AddProjectRow()
{
    const int r = gridProjects->rowCount();
    gridProjects->insertRow(r);
    gridProjects->setCurrentCell(r, 1);
    gridProjects->setFocus();
}

void TformManageProjects::DeleteProjectRow()
{
    const int row = gridProjects->currentRow();
    const int id = RowID(gridProjects, row, 0);
    // A row without an id is not in the database, so refilling the grid is enough to drop it.
    if (id <= 0) {
        FillProjects();
        return;
    }
    const QTableWidgetItem* item = gridProjects->item(row, 1);
    if (!GeneralFunctions::AskYesNo(DeleteQuestion.arg(item ? item->text() : QString()))) return;
    if (MainWindow().Db().DeleteProject(id)) {
        FIsSaved = true;
        MainWindow().LastUpdated();
        FillProjects();
    } else {
        GeneralFunctions::ShowWarning(DeleteRefused);
    }
}

void TformManageProjects::AddDatasetRow()
{
    const int r = gridDatasets->rowCount();
    gridDatasets->insertRow(r);
    gridDatasets->setCurrentCell(r, 1);
    gridDatasets->setFocus();
}

// Takes the row out of the grid; the database follows when SaveProjectDatasets next passes on the
// remaining ids.
void TformManageProjects::DeleteDatasetRow()
{
    const int row = gridDatasets->currentRow();
    if (row < 0) return;
    const QTableWidgetItem* item = gridDatasets->item(row, 1);
    if (!GeneralFunctions::AskYesNo(DeleteDatasetQuestion.arg(item ? item->text() : QString())))
        return;
    gridDatasets->removeRow(row);
}
