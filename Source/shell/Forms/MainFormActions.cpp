// The main window's commands: one action per entry of the command table, the main menu, the
// index popup and the toolbar built from it, the gates evaluated whenever the shell's state
// changes, and the table of the commands that the program carries out.
#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

#include "IndexTree.h"
#include "MainForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "dataset/Forms/DatasetFrame.h"
#include "platform/ui/Mnemonics.h"

namespace {

// An empty name or a name without a picture in the resources gives a null icon, so a table entry
// may name an icon that does not exist and its command simply shows without one.
QIcon CommandIcon(const QString& name)
{
    if (name.isEmpty()) return {};
    const QString path = QStringLiteral(":/icons/") + name + QStringLiteral(".png");
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}

// Each command of a menu is reached by a letter of its own; a command whose caption changed
// takes a letter that is still free.
void MarkMenu(QMenu* menu)
{
    // The menu pointers start as null and UpdateActions calls this for menuData, so a call made
    // before the menus exist must do nothing.
    if (menu == nullptr) return;
    const QList<QAction*> entries = menu->actions();
    // Separators put their text in the list too, so that captions[k] still belongs to entries[k]
    // after the letters are dealt out.
    QStringList captions;
    for (const QAction* entry : entries) captions << entry->text();
    captions = ui::WithMnemonics(captions);
    // Only a text that differs is set, so a menu whose letters are already right causes no change
    // signals.
    for (qsizetype k = 0; k < entries.size(); ++k)
        if (!entries[k]->isSeparator() && entries[k]->text() != captions[k])
            entries[k]->setText(captions[k]);
}

}  // namespace

// Builds the actions from the command table and files each under its name in FActions. It has to
// run before CreateMenus, which looks up its entries there and adds them without checking for
// null.
void TformMain::CreateActions()
{
    for (const TCommandEntry& entry : CommandTable::Commands()) {
        auto* action = new QAction(CommandIcon(entry.Icon), entry.Caption, this);
        action->setObjectName(entry.Name);
        if (!entry.Hint.isEmpty()) {
            action->setToolTip(entry.Hint);
            action->setStatusTip(entry.Hint);
        }
        if (!entry.Key.isEmpty()) action->setShortcut(QKeySequence(entry.Key));
        action->setCheckable(entry.Checkable);
        // Nothing can be triggered until UpdateActions has evaluated the gates for the first time.
        action->setEnabled(false);
        // Every shortcut works also for a command that stands in no menu.
        addAction(action);
        // The copy is captured by value, so the connection does not depend on the loop's entry.
        // RunAction looks the handler up by this name at the moment of triggering, which is why
        // the handlers may be registered after the connections are made.
        const QString name = entry.Name;
        connect(action, &QAction::triggered, this, [this, name] { RunAction(name); });
        FActions[entry.Name] = action;
    }
    // The index commands whose keys are those of copying and saving in grids act only where
    // the index has the focus: Ctrl+E, Ctrl+C and Ctrl+S in the dataset view's grids remain
    // theirs.
    for (const char* name : {"actDatabaseExpand", "actDatabaseCollapse", "actDataSearch"}) {
        QAction* action = Action(QString::fromLatin1(name));
        // With this shortcut context the keys work in the widget that holds the action and in its
        // children. Left on the window, that would include the grids; CreateMenus adds these
        // actions to the index panel instead.
        removeAction(action);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    RegisterHandlers();
}

void TformMain::CreateMenus()
{
    // An entry "-" becomes a separator, which menu and toolbar each add through their own method;
    // any other entry is a command name.
    auto fill = [this](QWidget* target, const QStringList& entries) {
        for (const QString& entry : entries) {
            if (entry == QLatin1String("-")) {
                if (auto* menu = qobject_cast<QMenu*>(target))
                    menu->addSeparator();
                else if (auto* bar = qobject_cast<QToolBar*>(target))
                    bar->addSeparator();
                continue;
            }
            // Menus, toolbar and popup share the same action object, so a change of caption, icon
            // or enabled state shows in all of them at once.
            target->addAction(Action(entry));
        }
    };
    // The order must follow CommandTable::MenuTitles, because titles and menus are paired by
    // position; a title more than there are menus here would index past the end.
    const QList<QMenu*> menus{menuData,   menuEdit,    menuImport, menuSelect, menuExport,
                              menuAnalyse, menuManage, menuTools,  menuHelp};
    const QStringList& titles = CommandTable::MenuTitles();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        fill(menus[i], CommandTable::MenuEntries(titles[i]));
        MarkMenu(menus[i]);
        // The gates are up to date whenever a menu opens.
        connect(menus[i], &QMenu::aboutToShow, this, &TformMain::UpdateActions);
        // A caption changed meanwhile (the edit mode's command) gets a free letter again.
        QMenu* menu = menus[i];
        // Qt calls slots in the order they were connected, so this runs after UpdateActions and
        // deals the letters over the captions that it has just set.
        connect(menu, &QMenu::aboutToShow, this, [menu] { MarkMenu(menu); });
    }
    fill(ToolBar, CommandTable::ToolbarEntries());

    popupIndex = new QMenu(this);
    popupIndex->setObjectName(QStringLiteral("popupIndex"));
    fill(popupIndex, CommandTable::PopupEntries());
    connect(popupIndex, &QMenu::aboutToShow, this, &TformMain::UpdateActions);
    VTIndex->setContextMenuPolicy(Qt::CustomContextMenu);
    // The node under the pointer gets the focus before the popup opens, because the gates
    // evaluated on aboutToShow read the level of the focused node. A click beside the nodes keeps
    // the focus where it was, and the popup then applies to that node.
    connect(VTIndex, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = VTIndex->indexAt(position);
        if (index.isValid()) VTIndex->FocusIndexNode(index);
        popupIndex->popup(VTIndex->viewport()->mapToGlobal(position));
    });

    // The index panel's own shortcuts.
    QWidget* indexPanel = VTIndex->parentWidget();
    for (const char* name : {"actDatabaseExpand", "actDatabaseCollapse", "actDataSearch"})
        indexPanel->addAction(Action(QString::fromLatin1(name)));
}

QAction* TformMain::Action(const QString& name) const
{
    // Looking up with find keeps an unknown name from adding a null action to the map, which
    // operator[] would do.
    const auto found = FActions.find(name);
    return found == FActions.end() ? nullptr : found->second;
}

void TformMain::RunAction(const QString& name)
{
    const auto handler = FHandlers.find(name);
    if (handler == FHandlers.end()) return;
    RunCommand(handler->second);
    // A command may have changed the state that the gates read. RunCommand does not pass errors
    // on, so the gates are evaluated after a failed command too.
    UpdateActions();
}

// Takes a snapshot of what the gates read. Fields that do not apply, such as those of the view
// when no data window is open, keep the defaults of TCommandState.
TCommandState TformMain::CommandState() const
{
    TCommandState state;
    const bool open = FDb && FDb->IsOpen();
    state.Open = open;
    state.Viewer = FAccessRoles.Contains(arViewer);
    state.Editor = FAccessRoles.Contains(arEditor);
    state.Manager = FAccessRoles.Contains(arManager);
    state.Administrator = FAccessRoles.Contains(arAdministrator);
    if (const PIndex node = VTIndex->CurrentIndexData()) state.Level = node->Level;
    // The count is asked only of an open database; the test of open short-circuits the call, also
    // while FDb is still null.
    state.Selection = open && FDb->TempPlotObsCount() > 0;
    state.CurrentDatasetID = FCurrentDatasetID;
    if (const TframeDataset* view = ActiveDatasetFrame()) {
        state.DataWindow = state.View = true;
        state.ViewOfDataset = view->IsDatasetView();
        state.ViewOfSelection = view->IsSelectionView();
        state.ViewWithRows = view->HasRows();
        // Without a focused row both RowLive and RowDeleted stay false; with one, exactly one of
        // them is true.
        const bool focused = view->HasFocusedRow();
        state.RowLive = focused && !view->FocusedRowDeleted();
        state.RowDeleted = focused && view->FocusedRowDeleted();
    }
    state.Maintainer = FIsDeveloper;
    state.Online = FConnectedToInternet;
    state.NoCheckForUpdate = FParams.contains(QStringLiteral("nocheckforupdate"));
    state.StoredTaxonList = FCurrentTaxonListID;
    // FOpenDatabaseFacts and FCurrentDatabase are passed on only while a database is open, so
    // values remaining from an earlier one cannot open a gate.
    if (open) {
        state.Dutch = FDb->IsDutchDb();
        state.EVA = FDb->IsEVADb();
        state.National = FIsTarnelDb;
        state.MappingProject = FDb->IsVUDAMappingProject();
        state.CurrentDatabase = FCurrentDatabase;
        state.TraitTables = FOpenDatabaseFacts.TraitTables;
        state.ValidationTable = FOpenDatabaseFacts.ValidationTable;
        state.TaxonListsMappedToQMR = FOpenDatabaseFacts.TaxonListsMappedToQMR;
        // The path is joined without a separator, so FMapsFolder must end in a slash: "C:/Maps/"
        // gives "C:/Maps/Europe/DEM/EU_dem_100m.tif". The disk is asked at each evaluation, so a
        // file added during the run is noticed.
        state.AltitudeModel = QFileInfo::exists(FMapsFolder + QStringLiteral("Europe/DEM/EU_dem_100m.tif"));
        state.Natura2000Layer =
            QFileInfo::exists(FMapsFolder + QStringLiteral("Netherlands/Natura2000.shp"));
    }
    return state;
}

void TformMain::UpdateActions()
{
    // Changes made below can lead back here; the flag turns such a nested call into a no-op.
    // Before CreateActions there is nothing to update, and the lookups further down would give
    // null.
    if (FUpdatingActions || FActions.empty()) return;
    FUpdatingActions = true;
    TCommandState state;
    try {
        state = CommandState();
    } catch (...) {
        // A state that cannot be read offers only what needs no database.
        state = TCommandState{};
    }
    for (const TCommandEntry& entry : CommandTable::Commands()) {
        QAction* action = Action(entry.Name);
        const TGate gate = entry.Gate(state);
        const bool built = HasHandler(entry.Name);
        action->setVisible(gate.Visible);
        // A command needs both an open gate and a handler. One with an open gate but no handler
        // stays visible but grey and carries the hint that it is not built.
        action->setEnabled(gate.Enabled && built);
        if (!built && gate.Visible) {
            action->setToolTip(CommandTable::NotBuiltHint);
            action->setStatusTip(CommandTable::NotBuiltHint);
        }
    }
    // The protection command names what it will do.
    if (QAction* protect = Action(QStringLiteral("actDatabaseUnProtect")); protect->isEnabled()) {
        const bool shared = FOpenDatabaseFacts.SharedMark;
        const QString caption =
            shared ? QStringLiteral("Unprotect database") : QStringLiteral("Protect database");
        // The action's text may contain the "&" of its letter, so it is compared without it;
        // otherwise the caption would seem changed at every evaluation. Setting the plain caption
        // loses the letter, hence MarkMenu afterwards.
        if (ui::WithoutMnemonic(protect->text()) != caption) {
            protect->setText(caption);
            MarkMenu(menuData);
        }
        protect->setIcon(CommandIcon(shared ? QStringLiteral("emblem-readonly")
                                            : QStringLiteral("system-lock-screen")));
    } else if (const QString caption = QStringLiteral("(Un) protect database");
               ui::WithoutMnemonic(protect->text()) != caption) {
        // While the command is disabled it returns to the neutral caption, since there is then no
        // protection state to name.
        protect->setText(caption);
        MarkMenu(menuData);
    }
    // Ctrl+A belongs to two commands: to "Select all plot observations" of the SELECT menu
    // while that is enabled, otherwise to selecting all rows of the dataset view.
    QAction* selectAll = Action(QStringLiteral("actSelectAll"));
    QAction* selectAllInDataset = Action(QStringLiteral("actSelectAllInDataset"));
    const QKeySequence ctrlA(QStringLiteral("Ctrl+A"));
    // If both actions held the key, Qt would find it ambiguous and trigger neither, so it is taken
    // from one before the other gets it. With "Select all" disabled and the dataset command
    // enabled, the key goes to the dataset; with both disabled it goes back to "Select all".
    if (selectAll->isEnabled() || !selectAllInDataset->isEnabled()) {
        selectAllInDataset->setShortcut({});
        selectAll->setShortcut(ctrlA);
    } else {
        selectAll->setShortcut({});
        selectAllInDataset->setShortcut(ctrlA);
    }
    // The search command's check mark follows the search panel.
    Action(QStringLiteral("actDataSearch"))->setChecked(!panelSearch->isHidden());
    FUpdatingActions = false;
}

// Fills FHandlers, keyed by the names of the command table. A name that does not match its table
// entry leaves that command disabled, and registering a name twice keeps the later handler.
void TformMain::RegisterHandlers()
{
    auto on = [this](const char* name, std::function<void()> handler) {
        FHandlers[QString::fromLatin1(name)] = std::move(handler);
    };
    // DATA
    on("actDatabaseOpen", [this] { OpenDatabase(nullptr, false); });
    on("actDatabaseNew", [this] { NewDatabase(); });
    on("actDatabaseRename", [this] { RenameDatabase(); });
    on("actDatabaseDelete", [this] { DeleteDatabaseOrBackup(); });
    on("actDatabaseReindex", [this] { ReindexDatabase(); });
    on("actDatabaseUnProtect", [this] { ToggleProtection(); });
    on("actDatabaseVacuum", [this] { OptimiseDatabase(); });
    on("actDataSearch", [this] {
        // isHidden tells whether the panel itself was hidden, whereas isVisible would also be
        // false while the window is not shown. The check mark is set from the same test in
        // UpdateActions, which RunAction calls next.
        panelSearch->setVisible(panelSearch->isHidden());
        if (!panelSearch->isHidden()) edtSearch->setFocus();
    });
    on("actDatabaseExpand", [this] { ExpandCollapseIndex(true); });
    on("actDatabaseCollapse", [this] { ExpandCollapseIndex(false); });
    on("actClose", [this] { actCloseExecute(); });
    // SELECT
    on("actSelectRandom", [this] { SelectRandom(); });
    on("actSelectAccessregime", [this] { SelectByAccessRegime(); });
    on("actSelectNewData", [this] { SelectPlotsAddedInYear(); });
    on("actSelectAll", [this] { SelectAllPlotObservations(); });
    on("actDeselectAll", [this] { DeselectAllPlotObservations(); });
    on("actSelectImportPlotobservationIDs", [this] { LoadPlotObservationIDsFromFile(); });
    on("actSelectImportReleveNrs", [this] { LoadReleveNumbersFromFile(); });
    on("actSelectAddToSelection", [this] { AddToCurrentSelection(); });
    on("actSelectLoadSelectedPlotobservations", [this] { LoadStoredSelection(); });
    on("actSelectSave", [this] { SaveSelection(); });
    on("actSelectDelete", [this] { DeleteStoredSelection(); });
    on("actSelectClear", [this] { ClearSelection(); });
    on("actToolsImportSelections", [this] { ImportSelectionsFromWorkbook(); });
    RegisterWindowHandlers();
    RegisterDataWindowHandlers();
    RegisterDatasetToolHandlers();
    RegisterExportHandlers();
    RegisterHelpHandlers();
    RegisterBackupHandlers();
}
