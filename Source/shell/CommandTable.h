#pragma once
// Every command of the main window in one table: name, caption, icon, shortcut, hint, where it
// is placed (main menu, index popup, toolbar) and its gate, the rule that makes it enabled or
// visible from the state of the shell. The main window builds its actions, menus, popup and
// toolbar from this table and evaluates every gate whenever the state changes.

#include <QString>
#include <QStringList>
#include <vector>

// What the gates read of the shell.
struct TCommandState {
    bool Open = false;           // a project database is open
    bool Viewer = false;         // the access roles of the open database
    bool Editor = false;
    bool Manager = false;
    bool Administrator = false;
    int Level = -1;              // the focused index node's level (TIndexType); -1: none focused
    bool Selection = false;      // the current selection holds at least one plot observation
    bool DataWindow = false;     // a data window is shown in the content panel
    bool View = false;           // ... and it is a dataset view
    bool ViewOfDataset = false;  // ... opened from a dataset node
    bool ViewOfSelection = false;  // ... opened from the current or a stored selection
    bool ViewWithRows = false;   // its plot-observation list has rows
    bool RowLive = false;        // the plot observation at its cursor is present
    bool RowDeleted = false;     // ... is marked deleted
    int CurrentDatasetID = -1;   // -1 no data window, -999 a selection view
    bool Maintainer = false;
    bool Online = false;
    bool Dutch = false;
    bool EVA = false;
    bool National = false;
    bool MappingProject = false;    // a national vegetation mapping project
    bool NoCheckForUpdate = false;  // "nocheckforupdate" among the program's arguments
    bool TraitTables = false;       // the database has a table "Traits" or "TraitData"
    bool ValidationTable = false;   // the database has a table "_verspreidingsatlas"
    bool TaxonListsMappedToQMR = false;
    int StoredTaxonList = 0;        // the raw stored current taxon list
    bool AltitudeModel = false;     // maps folder + "Europe/DEM/EU_dem_100m.tif" exists
    bool Natura2000Layer = false;   // maps folder + "Netherlands/Natura2000.shp" exists
    QString CurrentDatabase;        // the open database's name as the index shows it
};

struct TGate {
    bool Enabled = false;
    bool Visible = true;
};

// Where a command is placed besides its main menu.
enum TCommandPlace : unsigned { cpMenu = 1, cpPopup = 2, cpToolbar = 4 };

struct TCommandEntry {
    QString Name;      // the action's object name ("actDatabaseOpen")
    QString Caption;   // as the menu shows it ("&&" shows one ampersand)
    QString Icon;      // freedesktop icon name of the shipped icon set; empty: none
    QString Key;       // portable shortcut text ("Ctrl+E"); empty: none
    QString Hint;      // tool-tip and status tip; empty: none
    QString Menu;      // title of its main menu ("DATA"); empty: in no menu
    unsigned Places = cpMenu;
    TGate (*Gate)(const TCommandState&) = nullptr;
    bool Checkable = false;
};

namespace CommandTable {

// Every command, each once, in the order of their main menus.
const std::vector<TCommandEntry>& Commands();
// The command of that name; null when there is none.
const TCommandEntry* Find(const QString& name);
// The titles of the main menus in order.
const QStringList& MenuTitles();
// The entries of a main menu, of the index popup and of the toolbar in order; "-" stands for
// a separator.
QStringList MenuEntries(const QString& title);
const QStringList& PopupEntries();
const QStringList& ToolbarEntries();

// The hint of a command whose window is not part of the program yet.
inline const QString NotBuiltHint = QStringLiteral("Not built yet");

}  // namespace CommandTable
