/*
 * Holds the commands of the application in one static table and hands out the lists that menus,
 * the popup and the toolbar are made of. Each entry joins a command's name and texts with its
 * menu, its places and a gate, a function that works out from a TCommandState whether the command
 * is enabled and visible. The gates are put together from the small predicates at the top and read
 * nothing but the state they are given, so they can be asked again after any change of state.
 * Menus are filtered out of the table in table order, while the popup and the toolbar have their
 * own lists of names, which must be kept in step with the table by hand.
 */
#include "CommandTable.h"

#include "core/ConstantsAndTypes.h"

namespace {

// Gate pieces. A gate that asks for a level is false when no node is focused.
bool At(const TCommandState& s, std::initializer_list<int> levels)
{
    // Tested before the list is read, so a negative level matches nothing, even if a caller were
    // to list one. After that a single match is enough, and an empty list gives false.
    if (s.Level < 0) return false;
    for (int level : levels)
        if (s.Level == level) return true;
    return false;
}
// The bound itself is excluded: Below(s, itDataset) is false on a dataset node. The test relies on
// the numeric order of the level constants, so renumbering them changes each gate that uses it.
// Without the test for 0, a level of -1 (no node) would count as below everything.
bool Below(const TCommandState& s, int level) { return s.Level >= 0 && s.Level < level; }
bool NotSelectionsOrCurrent(const TCommandState& s)
{
    // Names the two refused levels instead of using a bound, so it does not depend on the order of
    // the constants as Below does. Levels numbered above itSelections can pass here, while
    // Below(s, itSelections) refuses them.
    return s.Level >= 0 && s.Level != itSelections && s.Level != itSelectedPlotObservations;
}
// The common export gate: open, and a selection or a focused stored selection.
bool S(const TCommandState& s) { return s.Open && (s.Selection || s.Level == itSavedSelection); }
// Wider than S, since the node of the currently selected plot observations counts as well as a
// stored selection. It does not look at s.Open, so each gate that uses it has to ask for that
// itself, as those in the table do.
bool SelectionOrSelectionNode(const TCommandState& s)
{
    return s.Selection || At(s, {itSelectedPlotObservations, itSavedSelection});
}
// For commands that stay in view and are merely disabled when they do not apply. The second member
// of the result is the visibility, which is fixed to true here.
TGate On(bool enabled) { return {enabled, true}; }
// For commands that vanish when they do not apply. A hidden command is never left enabled:
// Shown(false, true) gives disabled and hidden, Shown(true, false) gives disabled but visible, and
// only two true arguments give an enabled command.
TGate Shown(bool visible, bool enabled) { return {visible && enabled, visible}; }

using G = TGate (*)(const TCommandState&);
// The places are combined as bits, so the cp constants must not overlap. MenuEntries tests the
// cpMenu bit; an entry with places 0, such as actSelectAllInDataset, is in none of the three and
// can still be found by its name.
constexpr unsigned M = cpMenu;
constexpr unsigned MP = cpMenu | cpPopup;
constexpr unsigned MT = cpMenu | cpToolbar;
constexpr unsigned MPT = cpMenu | cpPopup | cpToolbar;

// clang-format off
const std::vector<TCommandEntry>& Table()
{
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay valid. The order matters: within a menu the commands appear in the order they have
    // here, so a new entry belongs beside its neighbours in the menu. The gates capture nothing,
    // which makes their result depend on the state alone. A gate written with On keeps its command
    // visible; one written with Shown can hide it.
    static const std::vector<TCommandEntry> table = {
    // DATA
    {"actDatabaseOpen", "Open database", "document-open", {}, {}, "DATA", MP,
     [](const TCommandState& s) { return On(At(s, {itDatabase})); }},
    {"actDatabaseNew", "New database", "document-new", {}, {}, "DATA", MP,
     [](const TCommandState&) { return On(true); }},
    {"actDatabaseRename", "Rename database", "accessories-text-editor", {}, {}, "DATA", MP,
     [](const TCommandState& s) { return On(s.Manager && At(s, {itDatabase})); }},
    {"actDatabaseDelete", "Delete database/backup", "edit-delete", {}, {}, "DATA", MP,
     [](const TCommandState& s) {
         // One command serves two kinds of node under different rules: a database needs manager
         // rights, a backup does not. Neither case asks for an open database, so a node can be
         // deleted while s.Open is false.
         return On((s.Manager && At(s, {itDatabase})) || At(s, {itBackup}));
     }},
    {"actDatabaseReindex", "Reindex database", "view-refresh", {}, {}, "DATA", M,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actDatabaseUnProtect", "(Un) protect database", "system-lock-screen", {}, {}, "DATA", MP,
     [](const TCommandState& s) { return On(s.Open); }},
    {"actDatabaseZip", "Backup database", "package-x-generic", {}, {}, "DATA", MP,
     [](const TCommandState& s) { return On(At(s, {itDatabase})); }},
    {"actDataRestore", "Restore database", "edit-undo", {}, {}, "DATA", MP,
     [](const TCommandState&) { return On(true); }},
    {"actDatabaseDownload", "Download database", "go-down", {}, {}, "DATA", M,
     [](const TCommandState&) { return On(true); }},
    {"actDatabaseVacuum", "Optimise database", "edit-clear", {}, {}, "DATA", M,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actDatabaseToServer", "Export to PostgreSQL database", "network-server", {}, {}, "DATA", M,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actDatabaseExportAllReferences", "Export all references", "x-office-address-book", {}, {},
     "DATA", M, [](const TCommandState& s) { return On(s.Open); }},
    {"actDataShowAllMetadata", "Metadata", "document-properties", {},
     "Show metadata of all datasets", "DATA", MT,
     [](const TCommandState& s) { return On(s.Open && Below(s, itSelections)); }},
    {"actDataSearch", "Search", "system-search", "Ctrl+S", "Search specific plot observation",
     "DATA", MT, [](const TCommandState& s) { return On(s.Open); }, true},
    {"actDatabaseHuntDuplicates", "Find duplicates", "edit-copy", {}, {}, "DATA", MP,
     [](const TCommandState& s) { return On(s.Open && s.Manager && Below(s, itSelections)); }},
    {"actDatabaseExpand", "Expand index", "list-add", "Ctrl+E", {}, "DATA", MPT,
     [](const TCommandState& s) { return On(s.Open && Below(s, itDataset)); }},
    {"actDatabaseCollapse", "Collapse index", "list-remove", "Ctrl+C", {}, "DATA", MPT,
     [](const TCommandState& s) { return On(s.Open && Below(s, itDataset)); }},
    {"actDatasetgroupNew", "New dataset group", "folder-new", {}, {}, "DATA", MP,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actDatasetgroupDelete", "Delete dataset group", "user-trash", {}, {}, "DATA", MP,
     [](const TCommandState& s) { return On(At(s, {itDatasetGroup}) && s.Manager); }},
    {"actDatasetOpen", "Open dataset", "folder-open", {}, {}, "DATA", MP,
     [](const TCommandState& s) {
         // A dataset, the current selection and a stored selection are all opened by this command,
         // so its gate lists the three levels. On any other node, or with none focused, it is
         // disabled. No editor or manager right is asked for.
         return On(At(s, {itDataset, itSelectedPlotObservations, itSavedSelection}));
     }},
    {"actDatasetClose", "Close data window", "process-stop", {}, {}, "DATA", MP,
     [](const TCommandState& s) { return On(s.DataWindow); }},
    {"actDatasetNew", "New dataset", "window-new", {}, "Create a new dataset", "DATA", MP,
     [](const TCommandState& s) { return On(s.Open && s.Editor && Below(s, itSelections)); }},
    {"actDatasetDelete", "Delete dataset", "edit-delete", {}, {}, "DATA", MP,
     [](const TCommandState& s) { return On(At(s, {itDataset}) && s.Manager); }},
    {"actDatasetsMerge", "Merge datasets", "edit-paste", {}, {}, {}, cpPopup,
     [](const TCommandState& s) { return On(s.Open && s.Manager && Below(s, itSelections)); }},
    {"actClose", "Close application", "system-log-out", {}, {}, "DATA", M,
     [](const TCommandState&) { return On(true); }},

    // EDIT
    {"actEditSwitchMode", "Switch to table edit mode", "x-office-spreadsheet", {}, {}, "EDIT", M,
     [](const TCommandState& s) { return On(s.View && s.Editor); }},
    {"actEditAddObservation", "Add plot observation", "list-add", "Ctrl+Ins",
     "Add a plot observation", "EDIT", M,
     [](const TCommandState& s) { return On(s.ViewOfDataset && s.Editor); }},
    {"actEditEditObservation", "Edit observation", "accessories-text-editor", "Ctrl+Return",
     "Edit a plot observation", "EDIT", M,
     [](const TCommandState& s) { return On(s.View && s.ViewWithRows && s.RowLive && s.Editor); }},
    {"actEditAddTable", "Add hard copy vegetation table", "x-office-spreadsheet-template", {}, {},
     "EDIT", M, [](const TCommandState& s) { return On(s.ViewOfDataset && s.Editor); }},
    {"actManageAddField", "Add data field", "add", {}, {}, "EDIT", M,
     [](const TCommandState& s) { return On(s.ViewOfDataset && s.Manager); }},
    {"actEditDeleteObservation", "Delete plot observation", "edit-delete", "Ctrl+D",
     "Delete a plot observation", "EDIT", M,
     [](const TCommandState& s) { return On(s.Editor && s.View && s.ViewWithRows && s.RowLive); }},
    {"actEditUndeleteObservation", "Undelete plot observation", "edit-undo", "Ctrl+U",
     "Undelete a plot observation", "EDIT", M,
     [](const TCommandState& s) {
         // The same conditions as for actEditDeleteObservation, except that RowDeleted takes the
         // place of RowLive. The state of the row thus decides which of the two commands is
         // offered, and a change to the rights of one will usually be wanted in the other.
         return On(s.Editor && s.View && s.ViewWithRows && s.RowDeleted);
     }},
    {"actEditCoordinatesToLocations", "Header coordinates to plot locations", {}, {}, {}, {}, 0,
     [](const TCommandState& s) { return On(s.Open && s.Editor && SelectionOrSelectionNode(s)); }},
    {"actEditAddGeoAttrValues", "Add GIS attribute values", "network-workgroup", {}, {}, "EDIT", M,
     [](const TCommandState& s) { return On(s.Open && s.Editor && SelectionOrSelectionNode(s)); }},
    {"actEditSearchandReplaceHeaderData", "Search and replace header data", "edit-find-replace",
     "Ctrl+R", {}, "EDIT", M,
     [](const TCommandState& s) { return On(s.ViewOfDataset && s.Selection && s.Editor); }},
    {"actEditSearchAndReplaceSpecies", "Search and replace species data", "edit-find-replace", {},
     {}, "EDIT", M, [](const TCommandState& s) { return On(s.Selection && s.Editor); }},
    {"actEditSynToAccepted", "Convert synonyms to accepted taxon names", "go-jump", {}, {}, "EDIT",
     M,
     [](const TCommandState& s) {
         // For a maintainer the first flag is enough: no view, node or editor right is asked for.
         // Everyone else needs all three conditions together, a view, a focused dataset node and
         // the editor right.
         return On(s.Maintainer || (s.View && At(s, {itDataset}) && s.Editor));
     }},
    {"actEditRenumberRelNrs", "Renumber relev\u00e9 numbers", "format-indent-more", {}, {}, "EDIT",
     M,
     [](const TCommandState& s) {
         // The levels are listed rather than given as a bound, so only these three kinds of node
         // enable the command. Selection nodes and backups leave it disabled even for an editor
         // with an open database.
         return On(s.Open && s.Editor && At(s, {itDatabase, itDatasetGroup, itDataset}));
     }},
    {"actEditSetAvailability", "Set access regime", "emblem-readonly", {}, {}, "EDIT", M,
     [](const TCommandState& s) {
         // Any view with rows will do here, so the command also works in a view that is not of a
         // dataset, as long as something is selected. The next command is stricter on this point.
         return On(s.View && s.ViewWithRows && s.Selection && s.Editor);
     }},
    {"actEditSetLocationUncertainty", "Set location uncertainty", "go-home", {}, {}, "EDIT", M,
     [](const TCommandState& s) {
         // Asks for ViewOfDataset where the access regime command above asks only for View; the
         // other three conditions are the same.
         return On(s.ViewOfDataset && s.ViewWithRows && s.Selection && s.Editor);
     }},
    {"actEditCheckPlotObs", "Check cover layers", "edit-select-all", {}, {}, "EDIT", M,
     [](const TCommandState& s) { return On(s.View && At(s, {itDataset})); }},

    // IMPORT
    {"actImportReridure2Db", "Reridure2 database", "drive-harddisk", {}, {}, "IMPORT", M,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actImportReridure2DbBatch", "Batch import Reridure2 databases", "folder", {}, {}, "IMPORT", M,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actImportXMLStandard", "Reridure Standard XML file", "text-html", {}, {}, "IMPORT", M,
     [](const TCommandState& s) { return On(s.ViewOfDataset && s.Manager); }},
    {"actImportVegX", "VegX file", "text-x-generic-template", {}, {}, "IMPORT", M,
     [](const TCommandState& s) { return On(s.ViewOfDataset && s.Manager); }},
    {"actImportReridureXMLSD", "ReridureSD XML file", "text-x-generic", {}, {}, "IMPORT", M,
     [](const TCommandState& s) { return On(s.ViewOfDataset && s.Manager); }},
    {"actImportVegetationTable", "Vegetation table", "x-office-spreadsheet", {}, {}, "IMPORT", M,
     [](const TCommandState& s) { return On(s.ViewOfDataset && s.Manager); }},
    {"actImportHeaderDataTable", "Header data table", "x-office-spreadsheet-template", {}, {},
     "IMPORT", M,
     [](const TCommandState& s) {
         // Decides the maintainer's case completely: the rule below is not tried for a maintainer,
         // so the focused node and the kind of view play no part. An open database and manager
         // rights are what count.
         if (s.Maintainer) return On(s.Open && s.Manager);
         // For other users there are two ways in. With a database node focused an open database is
         // enough, without manager rights; otherwise a view of a dataset is needed, together with
         // those rights.
         return On((s.Open && At(s, {itDatabase})) || (s.ViewOfDataset && s.Manager));
     }},
    {"actImportLocations", "Plot locations from GIS file", "internet-web-browser", {}, {},
     "IMPORT", M, [](const TCommandState& s) { return On(s.ViewOfDataset && s.Manager); }},
    {"actImportGBIFdata", "GBIF species distribution data", "applications-internet", {}, {},
     "IMPORT", M, [](const TCommandState& s) { return On(s.ViewOfDataset && s.Manager); }},
    {"actImportCactusObservations", "Observations for CACTUS", "weather-clear", {}, {}, "IMPORT", M,
     [](const TCommandState& s) {
         // The name is compared in upper case, so "Cactus" and "cactus" match as well, but the
         // whole name has to match: "CACTUS2" does not. With no database open, the name is not
         // looked at.
         const bool cactus = s.Open && s.CurrentDatabase.toUpper() == QLatin1String("CACTUS");
         // The conditions are all in the first argument, so the command is either visible and
         // enabled or not there at all. Outside such a database, or without a view, it is hidden
         // rather than disabled.
         return Shown(cactus && s.View, true);
     }},

    // SELECT
    {"actSelectQuery", "Build query", "edit-find", {},
     "Select plot observations by defining criteria", "SELECT", MT,
     [](const TCommandState& s) { return On(s.Open); }},
    {"actSelectRandom", "Random select plot observations", "media-seek-forward", {}, {}, "SELECT",
     MPT, [](const TCommandState& s) { return On(s.Open && NotSelectionsOrCurrent(s)); }},
    {"actSelectAccessregime", "Select plot observations by Access regime", "emblem-readonly", {},
     {}, "SELECT", M, [](const TCommandState& s) { return On(s.Open && Below(s, itSelections)); }},
    {"actSelectNewData", "Select plots added to the database from the year... ? ",
     "office-calendar", {}, {}, "SELECT", M,
     [](const TCommandState& s) { return On(s.Open && NotSelectionsOrCurrent(s)); }},
    {"actSelectAll", "Select all plot observations", "edit-select-all", "Ctrl+A", {}, "SELECT", MP,
     [](const TCommandState& s) { return On(s.Open && Below(s, itSelections)); }},
    {"actDeselectAll", "Deselect all plot observations", "edit-clear", "Ctrl+H", {}, "SELECT", M,
     [](const TCommandState& s) { return On(s.Open && s.Selection); }},
    {"actDatasetSelectionMove", "Move selected plots observations to another dataset", "go-next",
     {}, {}, "SELECT", M,
     [](const TCommandState& s) {
         // An id of 0 or less counts as no current dataset. The gate goes by that id and not by
         // the focused node, so moving focus within the tree does not by itself disable the
         // command while the id stays set.
         return On(s.CurrentDatasetID > 0 && s.Selection && s.Manager);
     }},
    {"actSelectRemoveFromSelection", "Remove plot from selection", "list-remove", {}, {}, "SELECT",
     M, [](const TCommandState& s) { return On(s.ViewOfSelection); }},
    {"actSelectImportPlotobservationIDs", "Load plot observation ID's from file", "document-open",
     {}, {}, "SELECT", M, [](const TCommandState& s) { return On(s.Open); }},
    {"actSelectImportReleveNrs", "Load Reridure2 relev\u00e9 numbers from file", "document-open",
     {}, {}, "SELECT", M, [](const TCommandState& s) { return On(s.Open); }},
    {"actSelectAddToSelection", "Add to current selection", "list-add", {}, {}, "SELECT", MP,
     [](const TCommandState& s) { return On(At(s, {itSavedSelection}) && s.Selection); }},
    {"actSelectLoadSelectedPlotobservations", "Load selection", "folder-open", {}, {}, "SELECT", MP,
     [](const TCommandState& s) { return On(At(s, {itSavedSelection})); }},
    {"actSelectSave", "Save selection", "document-save", {}, {}, "SELECT", MP,
     [](const TCommandState& s) { return On(s.Selection); }},
    {"actSelectDelete", "Delete selection", "edit-delete", {}, {}, "SELECT", MP,
     [](const TCommandState& s) { return On(At(s, {itSavedSelection})); }},
    {"actSelectClear", "Clear selection", "edit-clear", {}, {}, "SELECT", MP,
     [](const TCommandState& s) { return On(s.Selection); }},
    {"actSelectAllInDataset", "Select all plot observations", {}, "Ctrl+A", {}, {}, 0,
     [](const TCommandState& s) { return On(s.ViewOfDataset && s.ViewWithRows); }},

    // EXPORT
    {"actExportReridure3", "Reridure3 database", "drive-harddisk", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(At(s, {itSavedSelection}) || (s.Open && s.Selection)); }},
    {"actExportReridure2", "Reridure2 database", "drive-harddisk", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(S(s)); }},
    {"actExportCVDVegetationPackage", "VUDA vegetation package", "package-x-generic", {}, {},
     "EXPORT", M,
     [](const TCommandState& s) {
         // Of the two arguments the first hides the command outside a mapping project, and the
         // second disables it unless a dataset node is focused and a view is there. The selection
         // plays no part, in contrast to the exports around it that use S.
         return Shown(s.MappingProject, At(s, {itDataset}) && s.View);
     }},
    {"actExportXMLStandard", "Reridure Standard XML file", "text-html", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(S(s)); }},
    {"actExportXMLReridureSD", "ReridureSD XML file", "text-x-generic", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(s.ViewOfDataset); }},
    {"actExportSimpleDelimitedTable", "Delimited species && header table", "txt", {}, {},
     "EXPORT", M, [](const TCommandState& s) { return On(S(s)); }},
    {"actExportExcel", "Vegetation table", "x-office-spreadsheet", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(S(s)); }},
    {"actExportPlotSheets", "Plot data sheets", "document-print", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(S(s) && s.StoredTaxonList > 0); }},
    {"actExportReferences", "Biblio references", "x-office-address-book", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(S(s)); }},
    {"actExportModellingInput", "Distribution modelling", "applications-other", {}, {},
     "EXPORT", M, [](const TCommandState& s) { return On(S(s)); }},
    {"actExportDarwinCore", "Darwin Core Archive", "zip", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(S(s) && !(s.Dutch && !s.National)); }},
    {"actExportCorvaneResults", "CORVANE statistics", "x-office-spreadsheet", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return Shown(s.Open && s.Dutch, s.Open && s.Selection); }},
    {"actExportIteratio", "ITERATIO 2", "text-x-generic", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return Shown(s.Dutch, S(s)); }},
    {"actExportGIS", "GIS file", "internet-web-browser", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(S(s)); }},
    {"actExportPlotObservationIDs", "Plot observation ID's", "text-x-generic", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(S(s)); }},
    {"actExportSpeciesOccurrences", "Species occurrences", "x-office-spreadsheet", {}, {}, "EXPORT",
     M, [](const TCommandState& s) { return On(S(s) && s.StoredTaxonList > 0); }},
    {"actExportSynopticTable", "Synoptic table", "x-office-spreadsheet", {},
     "Summarise selection in a synoptic table", "EXPORT", MT,
     [](const TCommandState& s) { return On(S(s)); }},
    {"actExportFullTable", "Full table", "x-office-spreadsheet-template", {},
     "Show selected plot observations in a table", "EXPORT", MT,
     [](const TCommandState& s) { return On(S(s)); }},
    {"actExportDistibution", "Distribution map", "internet-web-browser", {},
     "Export to distribution map", "EXPORT", MT,
     [](const TCommandState& s) { return On(s.Open || s.Maintainer); }},
    {"actExportIndicatorValues", "Ecological indicators", "utilities-system-monitor", {},
     "Summarise selection by means of ecological indicators", "EXPORT", MT,
     [](const TCommandState& s) {
         // Asks for the same as S, an open database and a selection or a stored selection node,
         // and on top of that for one of two sources, EVA or the trait tables. With neither the
         // command stays visible but disabled.
         return On(s.Open && (s.EVA || s.TraitTables) &&
                   (s.Selection || At(s, {itSavedSelection})));
     }},
    {"actExportTraits", "Traits", "x-office-spreadsheet", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(s.Selection || At(s, {itSavedSelection})); }},
    {"actExportEStar", "EStar", "text-x-generic", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return Shown(s.Maintainer, S(s)); }},
    {"actExportAster", "Aster", "text-x-generic", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return Shown(s.Maintainer, S(s)); }},
    {"actExportCustodians", "E-mails to (deputy) custodians", "internet-mail", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return Shown(s.EVA, S(s)); }},
    {"actExportCustodiansList", "List of (deputy) custodians", "x-office-address-book", {}, {},
     "EXPORT", M, [](const TCommandState& s) { return On(S(s)); }},
    {"actExportSPlotFile", "sPlot file", "x-office-spreadsheet", {}, {}, "EXPORT", M,
     [](const TCommandState& s) { return On(s.Open); }},
    {"actExportTaxonomicBackboneEVA", "Taxonomic backbone EVA", "x-office-spreadsheet", {}, {},
     "EXPORT", M, [](const TCommandState& s) { return Shown(s.Open && s.EVA, true); }},
    {"actExportBrowseSelection", "Browse selection", "edit-find", {}, "Browse selection", {},
     cpToolbar, [](const TCommandState& s) { return On(S(s)); }},

    // ANALYSE
    {"actEditAddIndicators", "Ecological indicator values", "utilities-system-monitor", {}, {},
     "ANALYSE", M,
     [](const TCommandState& s) {
         // An administrator without the editor right is admitted here, which the diversity index
         // and classification commands after this one do not allow. The open database and the
         // selection are needed in both cases.
         return On(s.Open && (s.Editor || s.Administrator) && SelectionOrSelectionNode(s));
     }},
    {"actEditAddDiversityIndices", "Diversity index values", "accessories-calculator", {}, {},
     "ANALYSE", M,
     [](const TCommandState& s) { return On(s.Open && s.Editor && SelectionOrSelectionNode(s)); }},
    {"actEditCorvane", "Classify plot observations with CORVANE", "applications-other", {}, {},
     "ANALYSE", M,
     [](const TCommandState& s) {
         // Without s.Dutch the command is hidden. With it the command is visible throughout and
         // enabled only for an editor with an open database and a selection, so losing the
         // selection disables it but does not remove it from the menu.
         return Shown(s.Dutch, s.Open && s.Editor && SelectionOrSelectionNode(s));
     }},
    {"actEditEXPERT", "Classify plot observations with EXPERT", "applications-development", {}, {},
     "ANALYSE", M,
     [](const TCommandState& s) {
         // Here s.Dutch or s.EVA is a condition for being enabled, not for being visible. The
         // command therefore stays in the menu when both are false, while its neighbour for
         // CORVANE disappears without s.Dutch.
         return On(s.Open && s.Editor && (s.Dutch || s.EVA) && SelectionOrSelectionNode(s));
     }},
    {"actAnalyseNDFFValidation", "NDFF species validation", "emblem-important", {}, {},
     "ANALYSE", M,
     [](const TCommandState& s) { return Shown(s.ValidationTable, s.Selection && s.DataWindow); }},

    // MANAGE
    {"actManageLookupTables", "Lookup tables", "x-office-address-book", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && (s.Manager || s.Editor)); }},
    {"actManageCoverScales", "Cover scales", "format-justify-fill", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actManageTaxonlists", "Taxonomies", "applications-accessories", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && (s.Manager || s.Editor)); }},
    {"actManageDataUnits", "Data units", "accessories-calculator", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && (s.Manager || s.Editor)); }},
    {"actManageDataFields", "Data fields", "text-x-generic-template", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && (s.Manager || s.Editor)); }},
    {"actManageDataFieldGroups", "Data field groups", "folder", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && (s.Manager || s.Editor)); }},
    {"actManageDatasets", "Datasets", "x-office-spreadsheet", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && (s.Manager || s.Editor)); }},
    {"actManageDatasetgroups", "Dataset groups", "folder", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && (s.Manager || s.Editor)); }},
    {"actManageProfiles", "Profiles", "preferences-desktop", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && (s.Manager || s.Editor)); }},
    {"actManageUsers", "Users", "system-users", {}, {}, "MANAGE", M,
     [](const TCommandState&) { return On(true); }},
    {"actManageCustodians", "Custodians", "config-users", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actManageMappedTaxa", "Manually mapped taxa", "go-jump", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actManageProjects", "Projects", "applications-office", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actManageDbFolders", "Folders and photo storage", "preferences-system", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(!s.NoCheckForUpdate); }},
    {"actManageDbVersion", "Database version", "dialog-information", {}, {}, "MANAGE", M,
     [](const TCommandState& s) { return On(s.Open && s.Manager); }},
    {"actManageQuillmereSpecies", "Quillmere taxon database", "network-server", {}, {}, "MANAGE",
     M, [](const TCommandState& s) { return On(s.Online && s.Maintainer); }},
    {"actManageUpdateQMRSpecieslist", "Update taxon cross-links from Quillmere database",
     "software-update-available", {}, {}, "MANAGE", M,
     [](const TCommandState& s) {
         // All four conditions must hold, and the failure of any one disables the command without
         // hiding it. The last one leaves it disabled when the taxon lists have no mapping to QMR,
         // even for a manager who is online.
         return On(s.Open && s.Online && s.Manager && s.TaxonListsMappedToQMR);
     }},
    {"actAnalyseNDFFAdministration", "NDFF validation adminstration", "preferences-system", {}, {},
     "MANAGE", M,
     [](const TCommandState& s) { return Shown(s.ValidationTable, s.DataWindow); }},

    // TOOLS
    {"actHelpCoordinateConverter", "Coordinate converter", "accessories-calculator", {}, {},
     "TOOLS", M, [](const TCommandState&) { return On(true); }},
    {"actGISEVAAltitude", "Add altitude from GIS files", "go-up", {}, {}, "TOOLS", M,
     [](const TCommandState& s) {
         // The selection is part of the visibility too, so the command comes and goes with it.
         // With s.Open, s.EVA and s.AltitudeModel true but nothing selected, the result is hidden
         // and disabled, not merely disabled.
         return Shown(s.Open && s.EVA && s.Selection && s.AltitudeModel, true);
     }},
    {"actToolsImportSelections", "Import selections from Excel", "x-office-spreadsheet", {}, {},
     "TOOLS", M, [](const TCommandState& s) { return Shown(s.Maintainer, true); }},
    {"actToolsReporting", "Annex I/EUNIS reporting", "x-office-document", {}, {}, "TOOLS", M,
     [](const TCommandState& s) { return Shown(s.Maintainer, true); }},
    {"actToolsAddN2kID", "Add Natura 2000 ID's", "emblem-favorite", {}, {}, "TOOLS", M,
     [](const TCommandState& s) { return Shown(s.Open && s.Dutch && s.Natura2000Layer, true); }},

    // HELP
    {"actHelpIndex", "Online Help", "help-browser", "F1", "Online help", "HELP", MT,
     [](const TCommandState&) { return On(true); }},
    {"actHelpVUDA", "Online Help tbv LMF en VUDA", "help-browser", {}, {}, "HELP", M,
     [](const TCommandState& s) { return Shown(s.Dutch, true); }},
    {"actHelpDbModel", "Data model", "x-office-drawing", {}, {}, "HELP", M,
     [](const TCommandState&) { return On(true); }},
    {"actHelpStyle", "Style", {}, {}, {}, "HELP", M,
     [](const TCommandState&) { return Shown(false, false); }},

    // The toolbar's hidden test button.
    {"btnTest", "Test", {}, {}, {}, {}, cpToolbar,
     [](const TCommandState&) { return Shown(false, false); }},
    };
    return table;
}
// clang-format on

}  // namespace

namespace CommandTable {

// Gives the table itself, not a copy, with all entries whatever their places, so it also reaches
// commands that the three lists below leave out, such as actEditCoordinatesToLocations. The gates
// are not evaluated: a caller that wants to know whether a command applies now has to call them
// with the current state.
const std::vector<TCommandEntry>& Commands()
{
    return Table();
}

// A linear search with a case-sensitive comparison; if a name were entered twice, the first entry
// would win. The pointer stays valid until the program ends, because the table is static and
// handed out as const.
const TCommandEntry* Find(const QString& name)
{
    // The loop variable has to be a reference: with a copy the returned address would point to an
    // object that is gone after the return.
    for (const TCommandEntry& entry : Table())
        if (entry.Name == name) return &entry;
    // Also the answer for "-", which the lists below use as a separator and which is no command.
    // Callers that go through those lists must treat it apart or test for null before they use the
    // entry.
    return nullptr;
}

// The titles must be spelled exactly as in the menu field of the entries, since MenuEntries
// compares them as they stand. A new menu needs its title here as well as in its entries;
// otherwise a caller that goes through these titles never asks for it.
const QStringList& MenuTitles()
{
    static const QStringList titles{"DATA",   "EDIT",    "IMPORT", "SELECT", "EXPORT",
                                    "ANALYSE", "MANAGE", "TOOLS",  "HELP"};
    return titles;
}

// Walks the table once and puts "-" after each command that ends a group. For "ANALYSE" this gives
// actEditAddIndicators, actEditAddDiversityIndices, "-", actEditCorvane, actEditEXPERT,
// actAnalyseNDFFValidation. An unknown title gives an empty list. The gates are not asked, so
// commands hidden at the moment are listed too, and a separator stays even if the command before
// it is hidden.
QStringList MenuEntries(const QString& title)
{
    // The separators stand after these commands.
    static const QStringList groupEnds{
        // DATA
        "actDatabaseUnProtect", "actDatabaseVacuum", "actDatabaseExportAllReferences",
        "actDatabaseHuntDuplicates", "actDatabaseCollapse", "actDatasetgroupDelete",
        "actDatasetDelete",
        // EDIT
        "actEditSwitchMode", "actEditAddTable", "actManageAddField", "actEditUndeleteObservation",
        "actEditAddGeoAttrValues", "actEditRenumberRelNrs", "actEditSetLocationUncertainty",
        // IMPORT
        "actImportReridure2DbBatch", "actImportReridureXMLSD", "actImportHeaderDataTable",
        "actImportLocations",
        // SELECT
        "actSelectNewData", "actDeselectAll", "actSelectRemoveFromSelection",
        "actSelectImportReleveNrs",
        // EXPORT
        "actExportCVDVegetationPackage", "actExportXMLReridureSD", "actExportSpeciesOccurrences",
        "actExportAster", "actExportCustodiansList",
        // ANALYSE
        "actEditAddDiversityIndices",
        // MANAGE
        "actManageTaxonlists", "actManageDataFieldGroups", "actManageDatasetgroups",
        "actManageMappedTaxa", "actManageProjects", "actManageDbVersion"};
    // None of the names above is the last of its menu, so no menu closes with a separator. Keep
    // this in mind when commands are added, moved or removed at the end of a menu. TOOLS and HELP
    // have no group ends and so come out as plain runs of commands.
    QStringList entries;
    for (const TCommandEntry& entry : Table()) {
        // Both tests count: the title must be equal, letter case included, and the entry must have
        // the cpMenu bit. An entry that had a title but no such bit would be left out.
        if (entry.Menu != title || !(entry.Places & cpMenu)) continue;
        entries << entry.Name;
        // The groups hang on names and not on positions, so a command keeps its separator when it
        // moves within the table. If it is renamed in the table only, the separator disappears
        // without any error.
        if (groupEnds.contains(entry.Name)) entries << QStringLiteral("-");
    }
    return entries;
}

// The order and grouping differ from the menus, so they are written out rather than filtered from
// the table. The names here are those of the entries with the cpPopup bit; this function does not
// look at that bit, so a change of places in the table must be repeated here.
const QStringList& PopupEntries()
{
    // actDatasetsMerge is reached through this list and not through a menu, since its entry has
    // the popup as its only place.
    static const QStringList entries{
        "actDatabaseOpen", "actDatabaseNew", "actDatabaseRename", "actDatabaseDelete",
        "actDatabaseUnProtect", "-", "actDatabaseZip", "actDataRestore", "-",
        "actDatabaseExpand", "actDatabaseCollapse", "-", "actDatasetgroupNew",
        "actDatasetgroupDelete", "-", "actDatasetOpen", "actDatasetNew", "actDatasetDelete",
        "actDatasetsMerge", "actDatasetClose", "-", "actSelectRandom", "actSelectAll",
        "actSelectAddToSelection", "actSelectSave", "actSelectLoadSelectedPlotobservations",
        "actSelectClear", "actSelectDelete", "-", "actDatabaseHuntDuplicates"};
    return entries;
}

// Written out by hand like the popup list, and matching the entries with the cpToolbar bit. Names
// must be spelled as in the table, because Find gives null for anything else. "-" stands for a
// separator here too.
const QStringList& ToolbarEntries()
{
    // The last name, btnTest, has a gate that always answers hidden and disabled, so its presence
    // in the list does not by itself bring it into view.
    static const QStringList entries{
        "actHelpIndex", "-", "actDatabaseExpand", "actDatabaseCollapse", "-",
        "actDataShowAllMetadata", "actDataSearch", "-", "actSelectQuery", "actSelectRandom", "-",
        "actExportBrowseSelection", "actExportDistibution", "actExportSynopticTable",
        "actExportFullTable", "actExportIndicatorValues", "btnTest"};
    return entries;
}

}  // namespace CommandTable
