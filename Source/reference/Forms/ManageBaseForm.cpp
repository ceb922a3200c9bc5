/*
 * Runs a master and detail editing window: two grids, each over its own SqlTableModel, with
 * navigators, sorting, pick lists, search, export and workbook import. A change travels from
 * PostRow through ApplyUpdates to BeforePost and the set's Post, and a refusal by the database
 * goes to the reconcile handler of that set. BeforePost may hold a change back, so callers test
 * HasPendingChange afterwards before they move, sort or insert. FInsert is shared by both sets and
 * marks that a new row is under way. The tables are opened on the first show, not in the
 * constructor.
 */
#include "ManageBaseForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "dialogs/Forms/PicklistForm.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/FileFilters.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/Workbook.h"

namespace {

// A push button that shows an action's caption and state and runs it.
void BindButton(QPushButton* button, QAction* action)
{
    auto sync = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    };
    // The button is the context object, so the connection ends with the button and sync cannot
    // touch a deleted one.
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // QAction::changed reports later changes only; without this call the button would start with
    // no caption.
    sync();
}

QPushButton* BarButton(QWidget* bar, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, bar);
    b->setObjectName(name);
    // Otherwise Enter in the search box could also press one of these buttons, as a dialog does
    // with auto-default buttons.
    b->setAutoDefault(false);
    return b;
}

bool Contains(const QWidget* outer, const QWidget* w)
{
    // A null widget counts as outside. FocusChanged relies on this, since Qt passes null when
    // focus comes from or goes to another application.
    return w && (w == outer || outer->isAncestorOf(w));
}

}  // namespace

TformManageBase::TformManageBase(MainWindowServices& mainWindow, const QString& name,
                                 bool runBaseCreation, QWidget* parent)
    : TformBase(mainWindow, name, parent)
{
    resize(867, 520);

    // Bottom bar: save, export and import at the left, "Close" at the right.
    actSaveChanges = new QAction(QStringLiteral("&Save changes"), this);
    actSaveChanges->setObjectName(QStringLiteral("actSaveChanges"));
    actImport = new QAction(QStringLiteral("Import"), this);
    actImport->setObjectName(QStringLiteral("actImport"));
    btnSave = BarButton(RzPanel2, QStringLiteral("btnSave"), {});
    btnSaveToExcel =
        BarButton(RzPanel2, QStringLiteral("btnSaveToExcel"), QStringLiteral("E&xport"));
    btnImport = BarButton(RzPanel2, QStringLiteral("btnImport"), {});
    BindButton(btnSave, actSaveChanges);
    BindButton(btnImport, actImport);
    // The cast is unchecked and relies on the base form giving RzPanel2 a horizontal layout.
    // Positions 0 to 2 put the three buttons before what the bar already holds.
    auto* bar = static_cast<QHBoxLayout*>(RzPanel2->layout());
    bar->insertWidget(0, btnSave);
    bar->insertWidget(1, btnSaveToExcel);
    bar->insertWidget(2, btnImport);
    btnSave->hide();

    // Master and detail sides.
    auto* client = new QVBoxLayout(RzPanel1);
    client->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, RzPanel1);
    Splitter->setObjectName(QStringLiteral("Splitter1"));
    Splitter->setChildrenCollapsible(false);
    client->addWidget(Splitter);

    ClientDataSet1 = new ui::SqlTableModel(this);
    ClientDataSet1->setObjectName(QStringLiteral("ClientDataSet1"));
    ClientDataSet2 = new ui::SqlTableModel(this);
    ClientDataSet2->setObjectName(QStringLiteral("ClientDataSet2"));

    panelLeft = new QWidget(Splitter);
    panelLeft->setObjectName(QStringLiteral("panelLeft"));
    auto* left = new QVBoxLayout(panelLeft);
    left->setContentsMargins(0, 0, 0, 0);
    panelCaptionLeft = new QLabel(panelLeft);
    panelCaptionLeft->setObjectName(QStringLiteral("panelCaptionLeft"));
    DBGrid1 = new ui::DataGrid(panelLeft);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetDataModel(ClientDataSet1);
    DBNavigator1 = new ui::DataNavigator(panelLeft);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->SetDataModel(ClientDataSet1);
    DBNavigator1->SetVisibleButtons(
        {ui::NavButton::Insert, ui::NavButton::Delete, ui::NavButton::Post, ui::NavButton::Cancel});
    left->addWidget(panelCaptionLeft);
    left->addWidget(DBGrid1, 1);
    left->addWidget(DBNavigator1);

    panelRight = new QWidget(Splitter);
    panelRight->setObjectName(QStringLiteral("panelRight"));
    auto* right = new QVBoxLayout(panelRight);
    right->setContentsMargins(0, 0, 0, 0);
    panelCaptionRight = new QLabel(panelRight);
    panelCaptionRight->setObjectName(QStringLiteral("panelCaptionRight"));
    DBGrid2 = new ui::DataGrid(panelRight);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->SetDataModel(ClientDataSet2);
    DBNavigator2 = new ui::DataNavigator(panelRight);
    DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
    DBNavigator2->SetDataModel(ClientDataSet2);
    DBNavigator2->SetVisibleButtons({ui::NavButton::First, ui::NavButton::Last,
                                     ui::NavButton::Insert, ui::NavButton::Delete,
                                     ui::NavButton::Post, ui::NavButton::Cancel});
    panelSearch = new QWidget(panelRight);
    panelSearch->setObjectName(QStringLiteral("panelSearch"));
    auto* search = new QHBoxLayout(panelSearch);
    search->setContentsMargins(0, 0, 0, 0);
    search->addWidget(new QLabel(QStringLiteral("Search"), panelSearch));
    cmxFields = new QComboBox(panelSearch);
    cmxFields->setObjectName(QStringLiteral("cmxFields"));
    cmxFields->setMaxVisibleItems(SearchDropDownCount);
    edtSearch = new QLineEdit(panelSearch);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    btnFind = new QToolButton(panelSearch);
    btnFind->setObjectName(QStringLiteral("btnFind"));
    btnFind->setText(QStringLiteral("Find"));
    search->addWidget(cmxFields);
    search->addWidget(edtSearch, 1);
    search->addWidget(btnFind);
    panelSearch->hide();
    auto* navRow = new QHBoxLayout();
    navRow->addWidget(DBNavigator2);
    navRow->addWidget(panelSearch, 1);
    right->addWidget(panelCaptionRight);
    right->addWidget(DBGrid2, 1);
    right->addLayout(navRow);

    Splitter->addWidget(panelLeft);
    Splitter->addWidget(panelRight);
    Splitter->setStretchFactor(1, 1);
    // The left side gets SplitterPosition and the right side the rest of the width set by resize
    // above; on resizing, the stretch factor gives the extra room to the right.
    Splitter->setSizes({SplitterPosition, width() - SplitterPosition});

    // The editing cycle.
    connect(DBNavigator1, &ui::DataNavigator::buttonClicked, this,
            [this](ui::NavButton b) { Guarded([&] { DBNavigator1Click(b); }); });
    connect(DBNavigator2, &ui::DataNavigator::buttonClicked, this,
            [this](ui::NavButton b) { Guarded([&] { DBNavigator2Click(b); }); });
    // Leaving a row stores it. The handlers are plain callbacks that capture this form, which is
    // why the destructor removes them.
    DBGrid1->SetRowLeaveHandler([this] { Guarded([&] { PostRow(*ClientDataSet1); }); });
    DBGrid2->SetRowLeaveHandler([this] { Guarded([&] { PostRow(*ClientDataSet2); }); });
    for (ui::SqlTableModel* set : {ClientDataSet1, ClientDataSet2}) {
        connect(set, &ui::SqlTableModel::editStarted, this, [this] { FIsSaved = true; });
        connect(set, &ui::SqlTableModel::stateChanged, this, &TformManageBase::UpdateActions);
        connect(set, &QAbstractItemModel::modelReset, this, &TformManageBase::UpdateActions);
    }
    connect(ClientDataSet1, &ui::SqlTableModel::beforeScroll, this,
            [this] { Guarded([&] { ClientDataSet1BeforeScroll(); }); });
    connect(ClientDataSet1, &ui::SqlTableModel::afterScroll, this,
            [this] { Guarded([&] { ClientDataSet1AfterScroll(); }); });

    // Titles, keys and pick-list cells.
    connect(DBGrid1, &ui::DataGrid::titleClicked, this,
            [this](int c) { TitleClick(*DBGrid1, *ClientDataSet1, c); });
    connect(DBGrid2, &ui::DataGrid::titleClicked, this,
            [this](int c) { TitleClick(*DBGrid2, *ClientDataSet2, c); });
    connect(DBGrid2, &ui::DataGrid::titleDoubleClicked, this, [this](int c) {
        Guarded([&] {
            ui::WaitCursor wait;
            // Clamped before the narrowing cast: column 300 becomes 255, where a bare cast would
            // wrap it round to 44.
            OpenTables(static_cast<quint8>(std::clamp(c, 0, 255)));
        });
    });
    for (ui::DataGrid* grid : {DBGrid1, DBGrid2})
        connect(grid, &ui::DataGrid::insertKeyPressed, this,
                [this] { DBNavigator2->BtnClick(ui::NavButton::Insert); });
    DBGrid2->SetCellTextHandler(
        [this](int column, const QVariant& value) { return DBGrid2DrawCell(column, value); });
    connect(DBGrid2, &ui::DataGrid::ellipsisClicked, this,
            [this](int c) { Guarded([&] { DBGrid2EllipsClick(c); }); });

    // Bottom bar and search.
    connect(actSaveChanges, &QAction::triggered, this, [this] { Guarded([&] { SaveChanges(); }); });
    connect(btnSaveToExcel, &QPushButton::clicked, this,
            [this] { Guarded([&] { btnSaveToExcelClick(); }); });
    connect(actImport, &QAction::triggered, this, [this] { Guarded([&] { actImportExecute(); }); });
    connect(btnFind, &QToolButton::clicked, this,
            [this] { Guarded([&] { edtSearchButtonClick(); }); });
    connect(edtSearch, &QLineEdit::returnPressed, this,
            [this] { Guarded([&] { edtSearchButtonClick(); }); });
    // The application object reports focus changes of all windows, so FocusChanged has to sort out
    // the ones that concern this form.
    connect(qApp, &QApplication::focusChanged, this, &TformManageBase::FocusChanged);

    // The base creation.
    if (runBaseCreation) {
        TDISQLite3Database& db = Db().DBMain;
        // Set up only on an open connection; without one the member stays empty.
        if (db.Connected()) FForeignKeys.emplace(db);
    }
    btnImport->hide();
    UpdateActions();
}

TformManageBase::~TformManageBase()
{
    // The application outlives the form, and focus moves while child widgets are being destroyed.
    // Without this, FocusChanged could run on a form that is partly gone.
    disconnect(qApp, &QApplication::focusChanged, this, &TformManageBase::FocusChanged);
    // The grids let go of the sets before the sets go.
    DBGrid1->SetRowLeaveHandler({});
    // These callbacks would otherwise still point into the form when the base class deletes the
    // grids.
    DBGrid2->SetRowLeaveHandler({});
    DBGrid2->SetCellTextHandler({});
}

TmodDb& TformManageBase::Db() const
{
    return MainWindow().Db();
}

// Handlers run their work through here because Qt does not support exceptions that leave a slot.
void TformManageBase::Guarded(const std::function<void()>& action)
{
    GeneralFunctions::ShowingErrors(action);
}

void TformManageBase::OpenDetails() {}

// Does nothing at this level, so Find and Enter in the search box have no effect unless a form
// brings its own search.
void TformManageBase::FindInDetails() {}

void TformManageBase::HideMaster()
{
    panelLeft->hide();
}

void TformManageBase::OpenSet(ui::SqlTableModel& set, const QString& table, const QString& sql,
                              const QVariantList& params)
{
    OpenSet(Db().DBMain, set, table, sql, params);
}

void TformManageBase::OpenSet(TDISQLite3Database& db, ui::SqlTableModel& set,
                              const QString& table, const QString& sql, const QVariantList& params)
{
    // The fields are known only after opening, so the text sizes are set afterwards and again at
    // each opening.
    set.Open(db, table, sql, params);
    for (int i = 0; i < set.FieldCount(); ++i) {
        ui::TableField& f = set.Field(i);
        if (f.Kind != ui::FieldKind::Text) continue;
        const QString n = f.Name.toLower();
        // Names are compared in lower case, so "URI" and "Description" get 1000 as well; other
        // text fields get 100, and fields of another kind keep their size.
        const bool wide = n == QLatin1String("metadata") || n == QLatin1String("uri") ||
                          n == QLatin1String("description");
        f.Size = wide ? 1000 : 100;
    }
}

// ------------------------------------------------------------------------------ show

void TformManageBase::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // A window gets a show event each time it reappears, but the tables are opened and the titles
    // set just once.
    if (FShown) return;
    FShown = true;
    Guarded([&] { FormShow(); });
}

void TformManageBase::FormShow()
{
    {
        ui::WaitCursor wait;
        OpenTables(0);
    }
    // Has to follow OpenTables, because it reads the columns of the opened detail set.
    ApplyDetailTitles();
}

void TformManageBase::ApplyDetailTitles()
{
    const int count = DBGrid2->ColumnCount();
    if (count < 3) return;
    // Column 0 is passed over: it keeps its title and is not offered for searching.
    for (int c = 1; c < count; ++c) {
        QString name = DBGrid2->FieldName(c);
        // "countryid" is shown as "country", while "GUID" keeps its full name although it ends in
        // the same two letters.
        if (name.right(2).compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 &&
            name != QLatin1String("GUID")) {
            // The column is looked up by its full field name, so this has to come before name is
            // shortened.
            DBGrid2->Column(name).Title = name.left(name.size() - 2);
            name = name.left(name.size() - 2);
        }
        // The search list receives the shortened text, so a search has to allow for the missing
        // "id". Entries are appended; a second call would list the fields twice.
        cmxFields->addItem(name);
    }
    DBGrid2->ApplyColumns();
}

// ------------------------------------------------------------------------------ editing cycle

void TformManageBase::UpdateActions()
{
    // Runs at each state change or reset of either set, so a setting made by hand, as in
    // SaveChanges, lasts until the next such signal.
    actSaveChanges->setEnabled(ClientDataSet1->HasPendingChange() ||
                               ClientDataSet2->HasPendingChange());
    actImport->setEnabled(ClientDataSet2->IsOpen());
}

// Returns the number of refused changes, 0 or 1. Zero does not prove that something was stored: it
// also stands for nothing pending and for a change held back by BeforePost.
int TformManageBase::ApplyUpdates(ui::SqlTableModel& set)
{
    if (!set.HasPendingChange()) return 0;
    if (!BeforePost(set)) return 0;
    try {
        set.Post();
    } catch (const ui::RefusedChange& e) {
        // The handlers cancel the change and tell the user, so a refused change is no longer
        // pending when this returns.
        if (&set == ClientDataSet1)
            ClientDataSet1ReconcileError(e);
        else
            ClientDataSet2ReconcileError(e);
        return 1;
    }
    return 0;
}

QString TformManageBase::RefusalText(const ui::RefusedChange& e, bool withDatabaseText)
{
    // Takes the column from SQLite's message, with or without a table in front: "NOT NULL
    // constraint failed: taxa.name" yields "name", which goes into the text that a value is
    // required.
    static const QRegularExpression notNull(
        QStringLiteral("NOT NULL constraint failed: (?:[^.\\s]+\\.)?(\\S+)"));
    if (const QRegularExpressionMatch m = notNull.match(e.Message()); m.hasMatch())
        return ValueRequired.arg(m.captured(1));
    const QString& text = e.Kind() == ui::ChangeKind::Modify   ? ModifyRefused
                          : e.Kind() == ui::ChangeKind::Insert ? InsertRefused
                                                               : DeleteRefused;
    return withDatabaseText ? text + QStringLiteral("\n\n") + e.Message() : text;
}

void TformManageBase::ClientDataSet1ReconcileError(const ui::RefusedChange& e)
{
    // Cancelled before the warning, since the message box takes the focus and a row still pending
    // could be posted again meanwhile.
    ClientDataSet1->Cancel();
    GeneralFunctions::ShowWarning(RefusalText(e, false));
}

void TformManageBase::ClientDataSet2ReconcileError(const ui::RefusedChange& e)
{
    ClientDataSet2->Cancel();
    GeneralFunctions::ShowWarning(RefusalText(e, true));
    // The details are reread after a refusal so that the grid shows what the database holds.
    ClientDataSet2->Refresh();
}

void TformManageBase::InsertRow(ui::SqlTableModel& set)
{
    if (!set.IsOpen()) return;
    // The row in hand is stored first. If BeforePost keeps it pending, no new row is started, as
    // that would lose the held change.
    PostRow(set);
    if (set.HasPendingChange()) return;
    // Tells the later PostRow to reread the set and go to its last row, where the new record is
    // looked for.
    FInsert = true;
    set.Insert();
    FIsSaved = true;
    ui::DataGrid* grid = &set == ClientDataSet1 ? DBGrid1 : DBGrid2;
    // Puts the cursor in the first column that is visible and can be edited, so typing can start
    // at once; hidden keys and read-only columns are skipped.
    for (int c = 0; c < grid->ColumnCount(); ++c)
        if (!grid->isColumnHidden(c) && !grid->IsColumnReadOnly(c)) {
            grid->SetCurrentColumn(c);
            break;
        }
    grid->setFocus();
}

void TformManageBase::PostRow(ui::SqlTableModel& set)
{
    if (!set.HasPendingChange()) return;
    ApplyUpdates(set);
    // A change that BeforePost held back stays in the row.
    if (set.HasPendingChange()) return;
    // The master set is reread after each post, the detail set only after an insert, so editing an
    // existing detail row keeps its place. A refused change also comes this far, because its
    // handler has cancelled it.
    if (&set == ClientDataSet1) {
        set.Refresh();
        if (FInsert) set.Last();
        FInsert = false;
    } else if (FInsert) {
        set.Refresh();
        set.Last();
        FInsert = false;
    }
}

void TformManageBase::DeleteRow(ui::SqlTableModel& set)
{
    if (!set.IsOpen() || set.IsEmpty()) return;
    // A row that was never posted is not in the database, so dropping it needs neither
    // BeforeDelete nor a delete statement.
    if (set.State() == ui::RowState::Insert) {
        set.Cancel();
        FInsert = false;
        return;
    }
    if (!BeforeDelete(set)) return;
    // Remembered because the refusal handler of the details rereads the set, which can move the
    // current row; after a refusal the user is put back on the row that could not be deleted.
    FBookmark = set.CurrentRow();
    int refused = 0;
    try {
        set.Delete();
    } catch (const ui::RefusedChange& e) {
        if (&set == ClientDataSet1)
            ClientDataSet1ReconcileError(e);
        else
            ClientDataSet2ReconcileError(e);
        refused = 1;
    }
    FIsSaved = true;
    if (refused > 0) set.SetCurrentRow(FBookmark);
}

void TformManageBase::NavigatorClick(ui::SqlTableModel& set, ui::NavButton button)
{
    switch (button) {
        case ui::NavButton::Insert:
            InsertRow(set);
            break;
        case ui::NavButton::Delete:
            DeleteRow(set);
            break;
        case ui::NavButton::Post:
            PostRow(set);
            break;
        case ui::NavButton::Cancel:
            set.Cancel();
            break;
        default:
            // Moving away first stores the row, and a change held back by BeforePost keeps the
            // user where they are.
            PostRow(set);
            if (set.HasPendingChange()) break;
            if (button == ui::NavButton::First) set.First();
            if (button == ui::NavButton::Last) set.Last();
            if (button == ui::NavButton::Prior) set.SetCurrentRow(set.CurrentRow() - 1);
            if (button == ui::NavButton::Next) set.SetCurrentRow(set.CurrentRow() + 1);
            break;
    }
}

void TformManageBase::DBNavigator1Click(ui::NavButton button)
{
    NavigatorClick(*ClientDataSet1, button);
}

void TformManageBase::DBNavigator2Click(ui::NavButton button)
{
    ui::SqlTableModel& set = *ClientDataSet2;
    NavigatorClick(set, button);
    // Clears the mark once the new detail row is really gone. If it stayed set, the next ordinary
    // post would reread the set and jump to the last row.
    if (button == ui::NavButton::Cancel && FInsert && set.State() == ui::RowState::Browse)
        FInsert = false;
}

void TformManageBase::ClientDataSet1BeforeScroll()
{
    ui::SqlTableModel& details = *ClientDataSet2;
    // Pending details belong to the master row that is being left, so they are stored or dropped
    // before the details of another row can take their place.
    if (!details.HasPendingChange()) return;
    if (GeneralFunctions::AskYesNo(SaveDetailsQuestion))
        ApplyUpdates(details);
    else
        details.Cancel();
    // Rereads the set after either answer, so that the grid shows stored values.
    if (details.IsOpen()) details.Refresh();
}

void TformManageBase::FocusChanged(QWidget* old, QWidget* now)
{
    // Leaving the master grid for another control of this window saves.
    if (!Contains(DBGrid1, old) || Contains(DBGrid1, now) || !Contains(this, now)) return;
    Guarded([&] { SaveChanges(); });
}

void TformManageBase::SaveChanges()
{
    ui::WaitCursor wait;
    int masterRefused = 0;
    int detailRefused = 0;
    bool stored = false;
    bool failed = false;
    bool held = false;
    try {
        // A change that BeforePost held back is still pending: not stored, and kept.
        if (ClientDataSet1->IsOpen() && ClientDataSet1->HasPendingChange()) {
            // A refusal and a held change are told apart by what is left: a refused change has
            // been cancelled, a held one is still pending.
            masterRefused = ApplyUpdates(*ClientDataSet1);
            if (ClientDataSet1->HasPendingChange()) {
                held = true;
            } else {
                stored = masterRefused == 0;
                ClientDataSet1->Refresh();
                // Refresh rereads the rows, and the master set then stands on its last one, also
                // when an existing row was edited.
                ClientDataSet1->Last();
            }
        }
        if (ClientDataSet2->HasPendingChange()) {
            detailRefused = ApplyUpdates(*ClientDataSet2);
            if (ClientDataSet2->HasPendingChange())
                held = true;
            else
                stored = stored || detailRefused == 0;
        }
        // If the master is refused and the detail is stored, masterRefused is 1 and stored is
        // true: failed becomes true, Save stays enabled, and LastUpdated is still called for the
        // stored detail.
        failed = masterRefused > 0 || detailRefused > 0 || held;
        FIsSaved = true;
    } catch (const std::exception& e) {
        // The refused changes have been reported; what is left of them is dropped. Any other
        // failure is reported here, and its change stays pending for another try.
        failed = true;
        if (masterRefused > 0) ClientDataSet1->Cancel();
        if (detailRefused > 0) ClientDataSet2->Cancel();
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    // Save stays available after a failure; the database is stamped when something was
    // stored, and also after a save that had nothing to do.
    actSaveChanges->setEnabled(failed);
    if (stored || !failed) MainWindow().LastUpdated();
}

// ------------------------------------------------------------------------------ sorting

void TformManageBase::TitleClick(ui::DataGrid& grid, ui::SqlTableModel& set, int column)
{
    // The grid column is used directly as field index, so columns and fields must be in the same
    // order; a column outside the fields is ignored.
    if (!set.IsOpen() || column < 0 || column >= set.FieldCount()) return;
    Guarded([&] {
        ui::WaitCursor wait;
        grid.setUpdatesEnabled(false);
        try {
            SortDataSet(set, set.Field(column).Name, 0);
        } catch (...) {
            // Painting is switched on again before the error is passed on; otherwise the grid
            // would stay frozen behind the message.
            grid.setUpdatesEnabled(true);
            throw;
        }
        grid.setUpdatesEnabled(true);
    });
}

void TformManageBase::SortDataSet(ui::SqlTableModel& set, const QString& fieldName, int mode)
{
    // Bit 1 of mode forces ascending and bit 2 descending; if both are set, ascending wins. With
    // 0, as from a title click, sorting again on the same field reverses the order and another
    // field starts ascending.
    const int field = set.FieldIndex(fieldName);
    if (field < 0)
        throw std::invalid_argument(
            QStringLiteral("Field '%1' not found").arg(fieldName).toStdString());
    // A pending row is settled before the rows change places; if it is held back, the old order
    // stays.
    PostRow(set);
    if (set.HasPendingChange()) return;
    // The old sort field is kept by name, and an index below 0 means that the set was not sorted.
    const QString oldField = set.SortField() >= 0 ? set.Field(set.SortField()).Name : QString();
    const bool oldDescending = set.SortDescending();
    bool descending = false;
    if (mode & 1)
        descending = false;
    else if (mode & 2)
        descending = true;
    else if (oldField == set.Field(field).Name)
        descending = !oldDescending;
    set.SetSort(field, descending);
    set.First();
}

// ------------------------------------------------------------------------------ pick lists

TPickList* TformManageBase::PickListOf(int column) const
{
    const ui::GridColumn* col = DBGrid2->ColumnAt(column);
    // Only columns with a button editor can have a pick list; null tells both callers to treat the
    // cell as an ordinary one.
    if (!col || col->Editor != ui::EditorKind::Button) return nullptr;
    const QString name = DBGrid2->FieldName(column);
    if (name.size() < 2) return nullptr;
    // The list is found by replacing the last two letters of the field name with "s": "countryid"
    // looks for "countrys". A field must follow this pattern for its list to be found.
    return FPickLists.GetList(name.left(name.size() - 2) + QLatin1Char('s'));
}

std::optional<QString> TformManageBase::DBGrid2DrawCell(int column, const QVariant& value)
{
    const TPickList* list = PickListOf(column);
    // No value means that the column has no pick list, unlike the empty text below, which is what
    // an unfilled pick-list cell shows.
    if (!list) return std::nullopt;
    // Tested before the conversion, since toInt would turn an empty cell into 0 and look up a
    // caption for that id.
    if (value.isNull() || value.toString().isEmpty()) return QString();
    return list->GetCaption(value.toInt());
}

void TformManageBase::DBGrid2EllipsClick(int column)
{
    const TPickList* list = PickListOf(column);
    if (!list) return;
    qint64 id = -1;
    {
        // The block destroys the dialog before the row is edited and posted.
        TformPickList pick(MainWindow(), this);
        pick.Fill(*list);
        pick.exec();
        id = pick.SelectedValue();
    }
    // Minus 1 stands for no choice, and the cell then keeps its value.
    if (id == -1) return;
    ui::SqlTableModel& set = *ClientDataSet2;
    set.Edit();
    set.SetFieldValue(column, id);
    // A picked value is stored at once together with other pending changes in the row, without
    // waiting for the row to be left.
    PostRow(set);
}

void TformManageBase::edtSearchButtonClick()
{
    FindInDetails();
}

// ------------------------------------------------------------------------------ export

QString TformManageBase::ProposedExportName() const
{
    QString name;
    if (ClientDataSet1->IsOpen()) {
        for (const char* field : {"description1", "description", "name"}) {
            // The first of the three fields that exists decides, even if its value is empty;
            // "name" is not tried when "description" is there.
            if (ClientDataSet1->FieldIndex(QString::fromLatin1(field)) < 0) continue;
            name = ClientDataSet1->CurrentValue(QString::fromLatin1(field)).toString();
            break;
        }
        // Path separators would turn part of the name into a folder: "Salt/brackish" becomes
        // "Saltbrackish".
        name.remove(QLatin1Char('\\'));
        name.remove(QLatin1Char('/'));
    } else {
        name = windowTitle();
        // Without an open master set the window title serves: "Manage Lookup Tables" becomes
        // "Lookup tables".
        name.remove(QStringLiteral("Manage "), Qt::CaseInsensitive);
        name = name.left(1).toUpper() + name.mid(1).toLower();
    }
    return name;
}

void TformManageBase::ExportDetailsToExcel()
{
    const QString fileName = ui::Dialogs().SaveFileName(QStringLiteral("Export"),
                                                        workbook::WritableFilter(WorkbookFilter),
                                                        ProposedExportName() + DefaultExtension);
    if (fileName.isEmpty()) return;

    ui::SqlTableModel& set = *ClientDataSet2;
    int fields = set.FieldCount();
    // A set with a "document" field loses its last two fields in the export, so 7 fields give 5
    // columns; the lower bound keeps a set of one field from giving a negative count.
    if (set.FieldIndex(QStringLiteral("document")) >= 0) fields = std::max(0, fields - 2);

    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    DBGrid2->setUpdatesEnabled(false);
    struct Resume {
        ui::DataGrid* Grid;
        // Switches painting on again at each way out, including an exception and the early return
        // after a failed save.
        ~Resume() { Grid->setUpdatesEnabled(true); }
    } resume{DBGrid2};
    // Row 0 takes the field names, so record r lands in sheet row r + 1.
    for (int f = 0; f < fields; ++f) sheet.SetText(0, f, set.Field(f).Name);
    for (int r = 0; r < set.RecordCount(); ++r) {
        for (int f = 0; f < fields; ++f) {
            const QVariant v = set.Value(r, f);
            const ui::TableField& field = set.Field(f);
            if (v.isNull() || !v.isValid()) {
                sheet.SetText(r + 1, f, QString());
                continue;
            }
            bool ok = false;
            const double number = v.toDouble(&ok);
            const bool numeric =
                field.Kind == ui::FieldKind::Integer || field.Kind == ui::FieldKind::Real;
            // The kind of the field decides, not the look of the value: "007" in a text field
            // stays text. Text in a numeric field, which SQLite allows, fails the conversion and
            // is written as text too.
            if (numeric && ok && v.typeId() != QMetaType::QByteArray)
                sheet.SetNumber(r + 1, f, number);
            else if (v.typeId() == QMetaType::QByteArray)
                sheet.SetText(r + 1, f, QString());
            else
                sheet.SetText(r + 1, f, ui::SqlTableModel::DisplayText(v));
        }
    }
    // Moves only when no row is being edited or inserted, so the export leaves an unfinished
    // change alone.
    if (set.State() == ui::RowState::Browse) set.First();
    sheet.FitColumns(ExportWidthFactor);
    // The message that the export is done appears only if the file was really written.
    if (!GeneralFunctions::SaveWorkbook(book, fileName, QString())) return;
    GeneralFunctions::ShowInfo(ExportedMessage.arg(fileName));
}

// ------------------------------------------------------------------------------ import

void TformManageBase::ImportLookupItemsFromExcel()
{
    const QString description =
        ClientDataSet1->CurrentValue(QStringLiteral("Description")).toString();
    if (!GeneralFunctions::AskYesNo(ImportQuestion.arg(description))) return;
    const QString fileName =
        ui::Dialogs().OpenFileName(QStringLiteral("Import"), WorkbookFilter, QString());
    if (fileName.isEmpty()) return;
    // Read once before the loop, so all rows go into the table that was current when the file was
    // chosen.
    const int lookupTableID = ClientDataSet1->CurrentValue(QStringLiteral("id")).toInt();
    try {
        ui::WaitCursor wait;
        // The file is opened before the transaction begins, so an unreadable workbook fails
        // without touching the database.
        std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
        reader->OpenSheet(0);
        sqlite::Transaction transaction(Db().DBMain);

        int row = -1;
        std::vector<workbook::Cell> cells;
        int codeCol = -1;
        int descCol[4] = {-1, -1, -1, -1};
        bool more = reader->NextRow(row, cells);
        // Titles count only in the very first row of the sheet. If the first used row lies lower,
        // no column is recognised and the import stops below.
        if (more && row == 0) {
            // Titles are recognised up to column 255.
            const int last = std::min(static_cast<int>(cells.size()), 255);
            for (int c = 0; c < last; ++c) {
                const QString title = cells[static_cast<size_t>(c)].Display().trimmed().toLower();
                // Titles are matched trimmed and in lower case, in any order: " Description1"
                // fills descCol[0]. When a title occurs twice, the last column wins.
                if (title == QLatin1String("code")) codeCol = c;
                for (int d = 0; d < 4; ++d)
                    if (title == QStringLiteral("description%1").arg(d + 1)) descCol[d] = c;
            }
            more = reader->NextRow(row, cells);
        }
        // Code and the first description are required; the other three descriptions may be
        // missing.
        if (codeCol < 0 || descCol[0] < 0)
            throw std::runtime_error(ImportTitlesMissing.toStdString());

        auto text = [&](int col) {
            // A row may hold fewer cells than the title row, and an absent column has index -1;
            // both cases give empty text.
            return col >= 0 && col < static_cast<int>(cells.size())
                       ? cells[static_cast<size_t>(col)].Display()
                       : QString();
        };
        int imported = 0;
        int discarded = 0;
        int expected = 1;  // the next row (from 0) of the sheet
        for (; more; more = reader->NextRow(row, cells)) {
            // A row without any cell between used rows has an empty code.
            if (row > expected)
                throw std::runtime_error(ImportEmptyCells.arg(expected + 1).toStdString());
            // After row index 1 this is 2. If index 3 comes next, the test above reports 2 + 1 =
            // 3, the number of the blank row as counted from 1 in the workbook.
            expected = row + 1;
            const QString code = text(codeCol);
            TDescriptions descriptions;
            for (int d = 0; d < 4; ++d) descriptions << text(descCol[d]);
            if (code.isEmpty() || descriptions[0].isEmpty())
                throw std::runtime_error(ImportEmptyCells.arg(row + 1).toStdString());
            // A result of 0 or less is counted as discarded and does not stop the import, unlike
            // an empty cell.
            if (Db().StoreLookupDataRecord(lookupTableID, code, descriptions, QString()) > 0)
                ++imported;
            else
                ++discarded;
        }
        // Reached only when all rows have passed; an exception leaves the block before this, so a
        // faulty row aborts the import as a whole.
        transaction.Commit();
        GeneralFunctions::ShowInfo(ImportResult.arg(imported).arg(discarded));
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()) + QLatin1Char('\n') +
                                      ImportAborted);
    }
}
