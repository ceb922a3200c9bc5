// The command table of the main window: the menus, the index popup and the toolbar in their
// order, each command's caption and shortcut, and every gate over the states of the shell.
#include <gtest/gtest.h>

#include <QSet>

#include "core/ConstantsAndTypes.h"
#include "shell/CommandTable.h"

namespace {

// The captions of a list of entries, "|" for a separator; "&&" shows as "&" in a menu.
QString Captions(const QStringList& entries)
{
    QStringList captions;
    for (const QString& name : entries) {
        // A separator is the name "-" in the entry lists and has no command behind it, so it must
        // be handled before the lookup.
        if (name == "-") {
            captions << "|";
            continue;
        }
        const TCommandEntry* entry = CommandTable::Find(name);
        // A name without a command becomes "?" plus the name, so a misspelt entry shows up
        // readably in the failed comparison and does not crash the test on a null entry.
        captions << (entry ? QString(entry->Caption).replace("&&", "&") : "?" + name);
    }
    // Joining A, a separator and B gives "A, |, B", which the replacement turns into "A | B". A
    // separator at the very start or end has a comma on one side only, is not matched, and so
    // remains visible as a difference.
    return captions.join(", ").replace(", |, ", " | ");
}

TEST(CommandTable, MenusHoldTheirCommandsInOrder)
{
    // The expected menus in their order on the menu bar. Each text fixes the captions, their
    // sequence and the separators between the groups, so moving a command to another group fails
    // as well as removing it.
    const struct {
        QString Menu, Captions;
    } menus[] = {
        {"DATA",
         "Open database, New database, Rename database, Delete database/backup, Reindex "
         "database, (Un) protect database | Backup database, Restore database, Download "
         "database, Optimise database | Export to PostgreSQL database, Export all references | "
         "Metadata, Search, Find duplicates | Expand index, Collapse index | New dataset group, "
         "Delete dataset group | Open dataset, Close data window, New dataset, Delete dataset | "
         "Close application"},
        {"EDIT",
         "Switch to table edit mode | Add plot observation, Edit observation, Add hard copy "
         "vegetation table | Add data field | Delete plot observation, Undelete plot observation "
         "| Add GIS attribute values | Search and replace header data, Search and replace "
         "species data, Convert synonyms to accepted taxon names, Renumber relev\u00e9 numbers | "
         "Set access regime, Set location uncertainty | Check cover layers"},
        {"IMPORT",
         "Reridure2 database, Batch import Reridure2 databases | Reridure Standard XML file, "
         "VegX file, ReridureSD XML file | Vegetation table, Header data table | Plot locations from GIS "
         "file | GBIF species distribution data, Observations for CACTUS"},
        {"SELECT",
         "Build query, Random select plot observations, Select plot observations by Access "
         "regime, Select plots added to the database from the year... ?  | Select all plot "
         "observations, Deselect all plot observations | Move selected plots observations to "
         "another dataset, Remove plot from selection | Load plot observation ID's from file, "
         "Load Reridure2 relev\u00e9 numbers from file | Add to current selection, Load "
         "selection, Save selection, Delete selection, Clear selection"},
        {"EXPORT",
         "Reridure3 database, Reridure2 database, VUDA vegetation package | Reridure Standard "
         "XML file, ReridureSD XML file | Delimited species & header table, Vegetation table, "
         "Plot data sheets, Biblio references, Distribution modelling, Darwin Core Archive, "
         "CORVANE statistics, ITERATIO 2, GIS file, Plot observation ID's, Species occurrences "
         "| Synoptic table, Full table, Distribution map, Ecological indicators, Traits, EStar, "
         "Aster | E-mails to (deputy) custodians, List of (deputy) custodians | sPlot file, "
         "Taxonomic backbone EVA"},
        {"ANALYSE",
         "Ecological indicator values, Diversity index values | Classify plot observations with "
         "CORVANE, Classify plot observations with EXPERT, NDFF species validation"},
        {"MANAGE",
         "Lookup tables, Cover scales, Taxonomies | Data units, Data fields, Data field groups | "
         "Datasets, Dataset groups | Profiles, Users, Custodians, Manually mapped taxa | "
         "Projects | Folders and photo storage, Database version | Quillmere taxon database, "
         "Update taxon cross-links from Quillmere database, NDFF validation adminstration"},
        {"TOOLS",
         "Coordinate converter, Add altitude from GIS files, Import selections from Excel, "
         "Annex I/EUNIS reporting, Add Natura 2000 ID's"},
        {"HELP", "Online Help, Online Help tbv LMF en VUDA, Data model, Style"},
    };
    // Stops the test on a different number of menus, because the loop below uses the same index
    // for both lists.
    ASSERT_EQ(CommandTable::MenuTitles().size(), std::size(menus));
    for (qsizetype i = 0; i < CommandTable::MenuTitles().size(); ++i) {
        EXPECT_EQ(CommandTable::MenuTitles()[i], menus[i].Menu);
        // The entries are looked up by the expected title, and the title is printed on failure
        // since the long caption texts are hard to tell apart.
        EXPECT_EQ(Captions(CommandTable::MenuEntries(menus[i].Menu)), menus[i].Captions)
            << menus[i].Menu.toStdString();
    }
}

TEST(CommandTable, PopupAndToolbarHoldTheirCommandsInOrder)
{
    // The popup is a list of its own and not a copy of the menus: it puts "Merge datasets" among
    // the dataset commands, although no menu above holds it, and it has its own order and
    // grouping.
    EXPECT_EQ(Captions(CommandTable::PopupEntries()),
              "Open database, New database, Rename database, Delete database/backup, (Un) "
              "protect database | Backup database, Restore database | Expand index, Collapse "
              "index | New dataset group, Delete dataset group | Open dataset, New dataset, "
              "Delete dataset, Merge datasets, Close data window | Random select plot "
              "observations, Select all plot observations, Add to current selection, Save "
              "selection, Load selection, Clear selection, Delete selection | Find duplicates");
    EXPECT_EQ(Captions(CommandTable::ToolbarEntries()),
              "Online Help | Expand index, Collapse index | Metadata, Search | Build query, "
              "Random select plot observations | Browse selection, Distribution map, Synoptic "
              "table, Full table, Ecological indicators, Test");
    // The places each command declares are the lists it stands in.
    for (const TCommandEntry& entry : CommandTable::Commands()) {
        // Places is a set of bits, so the masked value is turned into a bool before it is
        // compared. The equality works both ways: a command that declares the popup but is missing
        // from the list fails, and so does one that is listed without declaring it.
        EXPECT_EQ(bool(entry.Places & cpPopup), CommandTable::PopupEntries().contains(entry.Name))
            << entry.Name.toStdString();
        EXPECT_EQ(bool(entry.Places & cpToolbar),
                  CommandTable::ToolbarEntries().contains(entry.Name))
            << entry.Name.toStdString();
    }
}

TEST(CommandTable, EveryCommandOnceWithItsShortcutAndIcon)
{
    QSet<QString> names;
    // Keyed by command and not by shortcut, so two commands may share one: Ctrl+A belongs to both
    // actSelectAll and actSelectAllInDataset.
    QMap<QString, QString> keys;
    for (const TCommandEntry& entry : CommandTable::Commands()) {
        // Checked before the insert, because a set would silently swallow the second occurrence of
        // a name.
        EXPECT_FALSE(names.contains(entry.Name)) << entry.Name.toStdString();
        names.insert(entry.Name);
        // A caption is a text for people, never an internal name.
        EXPECT_FALSE(entry.Caption.startsWith("act")) << entry.Name.toStdString();
        // Commands without a shortcut are left out. Comparing the whole map at the end then also
        // proves that no command has a shortcut beyond those listed.
        if (!entry.Key.isEmpty()) keys[entry.Name] = entry.Key;
        // An icon is demanded only of commands that stand in a menu or the toolbar and are visible
        // in a default state, with nothing open and no flag set. Commands hidden in that state,
        // and those found in the popup alone, may lack one.
        if (entry.Places & (cpMenu | cpToolbar) && entry.Gate(TCommandState{}).Visible)
            EXPECT_FALSE(entry.Icon.isEmpty()) << entry.Name.toStdString();
    }
    EXPECT_EQ(keys, (QMap<QString, QString>{{"actDataSearch", "Ctrl+S"},
                                            {"actDatabaseExpand", "Ctrl+E"},
                                            {"actDatabaseCollapse", "Ctrl+C"},
                                            {"actEditAddObservation", "Ctrl+Ins"},
                                            {"actEditEditObservation", "Ctrl+Return"},
                                            {"actEditDeleteObservation", "Ctrl+D"},
                                            {"actEditUndeleteObservation", "Ctrl+U"},
                                            {"actEditSearchandReplaceHeaderData", "Ctrl+R"},
                                            {"actSelectAll", "Ctrl+A"},
                                            {"actSelectAllInDataset", "Ctrl+A"},
                                            {"actDeselectAll", "Ctrl+H"},
                                            {"actHelpIndex", "F1"}}));
}

// The states of the gate table, one column each.
std::vector<TCommandState> GateStates()
{
    // Builds a state with an open database from the rights of viewer, editor and manager, the
    // level of the focused node and whether there is a selection. Everything not set here keeps
    // its default, so these states belong to no special flavour and have no data window.
    auto open = [](bool v, bool e, bool m, int level, bool selection) {
        TCommandState s;
        s.Open = true;
        s.Viewer = v;
        s.Editor = e;
        s.Manager = m;
        s.Level = level;
        s.Selection = selection;
        s.StoredTaxonList = 1;
        s.CurrentDatabase = "ALPS";
        return s;
    };
    // With nothing open only the level is set; the rights stay at their defaults.
    TCommandState a;  // A: nothing open, a database node focused
    a.Level = itDatabase;
    TCommandState b;  // B: nothing open, a backup focused
    b.Level = itBackup;
    TCommandState i = open(true, true, true, itDataset, true);  // I: a dataset view, row live
    i.DataWindow = i.View = i.ViewOfDataset = i.ViewWithRows = i.RowLive = true;
    i.CurrentDatasetID = 1;
    TCommandState j = open(true, true, true, itSelectedPlotObservations, true);
    j.DataWindow = j.View = j.ViewOfSelection = j.ViewWithRows = j.RowDeleted = true;
    j.CurrentDatasetID = -999;  // J: a selection view, row deleted
    // The order is the column order A to J of the gate table, so a state inserted here shifts
    // every column after it. D, F and G differ in nothing but their rights, so a row that changes
    // between them shows a rule about rights. C and H differ only in the selection.
    return {a,
            b,
            open(true, true, true, itDatabase, false),         // C: private, database node
            open(true, true, true, itDataset, true),           // D: private, dataset, selection
            open(true, true, true, itSavedSelection, false),   // E: private, stored selection
            open(true, false, false, itDataset, true),         // F: shared as guest
            open(true, true, false, itDataset, true),          // G: shared as editor
            open(true, true, true, itDatabase, true),          // H: shared as manager
            i,
            j};
}

// '1' enabled, '0' disabled, '-' hidden, one character per state A to J of GateStates.
TEST(CommandTable, GatesOverTheStatesOfTheShell)
{
    // Each string is read by position. "1010000100" for actDatabaseOpen means enabled in A, C and
    // H, the three states in which a database node is focused, and disabled but visible in the
    // other seven. A row of ten dashes is a command that none of these states shows; some of those
    // are made visible by the flavours in the next test.
    const struct {
        const char* Name;
        const char* Gates;
    } gates[] = {
        // DATA           ABCDEFGHIJ
        {"actDatabaseOpen", "1010000100"},
        {"actDatabaseNew", "1111111111"},
        {"actDatabaseRename", "0010000100"},
        {"actDatabaseDelete", "0110000100"},
        {"actDatabaseReindex", "0011100111"},
        {"actDatabaseUnProtect", "0011111111"},
        {"actDatabaseZip", "1010000100"},
        {"actDataRestore", "1111111111"},
        {"actDatabaseDownload", "1111111111"},
        {"actDatabaseVacuum", "0011100111"},
        {"actDatabaseToServer", "0011100111"},
        {"actDatabaseExportAllReferences", "0011111111"},
        {"actDataShowAllMetadata", "0011011110"},
        {"actDataSearch", "0011111111"},
        {"actDatabaseHuntDuplicates", "0011000110"},
        {"actDatabaseExpand", "0010000100"},
        {"actDatabaseCollapse", "0010000100"},
        {"actDatasetgroupNew", "0011100111"},
        {"actDatasetgroupDelete", "0000000000"},
        {"actDatasetOpen", "0001111011"},
        {"actDatasetClose", "0000000011"},
        {"actDatasetNew", "0011001110"},
        {"actDatasetDelete", "0001000010"},
        {"actDatasetsMerge", "0011000110"},
        {"actClose", "1111111111"},
        // EDIT
        {"actEditSwitchMode", "0000000011"},
        {"actEditAddObservation", "0000000010"},
        {"actEditEditObservation", "0000000010"},
        {"actEditAddTable", "0000000010"},
        {"actManageAddField", "0000000010"},
        {"actEditDeleteObservation", "0000000010"},
        {"actEditUndeleteObservation", "0000000001"},
        {"actEditAddGeoAttrValues", "0001101111"},
        {"actEditCoordinatesToLocations", "0001101111"},
        {"actEditSearchandReplaceHeaderData", "0000000010"},
        {"actEditSearchAndReplaceSpecies", "0001001111"},
        {"actEditSynToAccepted", "0000000010"},
        {"actEditRenumberRelNrs", "0011001110"},
        {"actEditSetAvailability", "0000000011"},
        {"actEditSetLocationUncertainty", "0000000010"},
        {"actEditCheckPlotObs", "0000000010"},
        // IMPORT
        {"actImportReridure2Db", "0011100111"},
        {"actImportReridure2DbBatch", "0011100111"},
        {"actImportXMLStandard", "0000000010"},
        {"actImportVegX", "0000000010"},
        {"actImportReridureXMLSD", "0000000010"},
        {"actImportVegetationTable", "0000000010"},
        {"actImportHeaderDataTable", "0010000110"},
        {"actImportLocations", "0000000010"},
        {"actImportGBIFdata", "0000000010"},
        {"actImportCactusObservations", "----------"},
        // SELECT
        {"actSelectQuery", "0011111111"},
        {"actSelectRandom", "0011111110"},
        {"actSelectAccessregime", "0011011110"},
        {"actSelectNewData", "0011111110"},
        {"actSelectAll", "0011011110"},
        {"actDeselectAll", "0001011111"},
        {"actDatasetSelectionMove", "0000000010"},
        {"actSelectRemoveFromSelection", "0000000001"},
        {"actSelectImportPlotobservationIDs", "0011111111"},
        {"actSelectImportReleveNrs", "0011111111"},
        {"actSelectAddToSelection", "0000000000"},
        {"actSelectLoadSelectedPlotobservations", "0000100000"},
        {"actSelectSave", "0001011111"},
        {"actSelectDelete", "0000100000"},
        {"actSelectClear", "0001011111"},
        {"actSelectAllInDataset", "0000000010"},
        // EXPORT
        {"actExportReridure3", "0001111111"},
        {"actExportReridure2", "0001111111"},
        {"actExportCVDVegetationPackage", "----------"},
        {"actExportXMLStandard", "0001111111"},
        {"actExportXMLReridureSD", "0000000010"},
        {"actExportSimpleDelimitedTable", "0001111111"},
        {"actExportExcel", "0001111111"},
        {"actExportPlotSheets", "0001111111"},
        {"actExportReferences", "0001111111"},
        {"actExportModellingInput", "0001111111"},
        {"actExportDarwinCore", "0001111111"},
        {"actExportCorvaneResults", "----------"},
        {"actExportIteratio", "----------"},
        {"actExportGIS", "0001111111"},
        {"actExportPlotObservationIDs", "0001111111"},
        {"actExportSpeciesOccurrences", "0001111111"},
        {"actExportSynopticTable", "0001111111"},
        {"actExportFullTable", "0001111111"},
        {"actExportDistibution", "0011111111"},
        {"actExportIndicatorValues", "0000000000"},
        {"actExportTraits", "0001111111"},
        {"actExportEStar", "----------"},
        {"actExportAster", "----------"},
        {"actExportCustodians", "----------"},
        {"actExportCustodiansList", "0001111111"},
        {"actExportSPlotFile", "0011111111"},
        {"actExportTaxonomicBackboneEVA", "----------"},
        {"actExportBrowseSelection", "0001111111"},
        // ANALYSE
        {"actEditAddIndicators", "0001101111"},
        {"actEditAddDiversityIndices", "0001101111"},
        {"actEditCorvane", "----------"},
        {"actEditEXPERT", "0000000000"},
        {"actAnalyseNDFFValidation", "----------"},
        // MANAGE
        {"actManageLookupTables", "0011101111"},
        {"actManageCoverScales", "0011100111"},
        {"actManageTaxonlists", "0011101111"},
        {"actManageDataUnits", "0011101111"},
        {"actManageDataFields", "0011101111"},
        {"actManageDataFieldGroups", "0011101111"},
        {"actManageDatasets", "0011101111"},
        {"actManageDatasetgroups", "0011101111"},
        {"actManageProfiles", "0011101111"},
        {"actManageUsers", "1111111111"},
        {"actManageCustodians", "0011100111"},
        {"actManageMappedTaxa", "0011100111"},
        {"actManageProjects", "0011100111"},
        {"actManageDbFolders", "1111111111"},
        {"actManageDbVersion", "0011100111"},
        {"actManageQuillmereSpecies", "0000000000"},
        {"actManageUpdateQMRSpecieslist", "0000000000"},
        {"actAnalyseNDFFAdministration", "----------"},
        // TOOLS
        {"actHelpCoordinateConverter", "1111111111"},
        {"actGISEVAAltitude", "----------"},
        {"actToolsImportSelections", "----------"},
        {"actToolsReporting", "----------"},
        {"actToolsAddN2kID", "----------"},
        // HELP
        {"actHelpIndex", "1111111111"},
        {"actHelpVUDA", "----------"},
        {"actHelpDbModel", "1111111111"},
        {"actHelpStyle", "----------"},
        {"btnTest", "----------"},
    };
    const std::vector<TCommandState> states = GateStates();
    QSet<QString> tested;
    for (const auto& row : gates) {
        const TCommandEntry* entry = CommandTable::Find(row.Name);
        // Ends the test on an unknown name, because the gate is called through this pointer below.
        ASSERT_NE(entry, nullptr) << row.Name;
        tested.insert(row.Name);
        // Grows by one character per state, in the order of GateStates(). The whole row is
        // compared at once, so a failure shows every state that changed.
        QString actual;
        for (const TCommandState& state : states) {
            const TGate gate = entry->Gate(state);
            // Visibility is tested first: a hidden command counts as '-' whatever its Enabled
            // says, so a gate that hides and enables at the same time is not reported as '1'.
            actual += !gate.Visible ? '-' : gate.Enabled ? '1' : '0';
        }
        EXPECT_EQ(actual, row.Gates) << row.Name;
    }
    // Each name in the set was found in the table, so equal sizes mean that no command lacks a
    // row. A new command therefore fails here until its gates are written down. A row entered
    // twice adds nothing to the set and cannot stand in for a missing one.
    EXPECT_EQ(tested.size(), qsizetype(CommandTable::Commands().size()));
}

// The flavours of a database and of the program show and hide commands.
TEST(CommandTable, FlavoursShowTheirCommands)
{
    // Gives the same three characters as the gate table, for one command and one state. The lookup
    // is not checked for null, so the name must be one of the table's commands.
    auto gate = [](const char* name, const TCommandState& s) {
        const TGate g = CommandTable::Find(name)->Gate(s);
        return !g.Visible ? '-' : g.Enabled ? '1' : '0';
    };
    TCommandState dutch;
    // Like state D of the gate table, a focused dataset with full rights and a selection, but with
    // the Dutch flag added.
    dutch.Open = dutch.Viewer = dutch.Editor = dutch.Manager = dutch.Selection = dutch.Dutch = true;
    dutch.Level = itDataset;
    // Dashes in all ten states of the gate table, so it is the flavour that makes this command
    // visible here.
    EXPECT_EQ(gate("actExportCorvaneResults", dutch), '1');
    EXPECT_EQ(gate("actExportIteratio", dutch), '1');
    EXPECT_EQ(gate("actEditCorvane", dutch), '1');
    // Unlike the commands around it this one is visible without the flavour, but disabled: its row
    // in the gate table is all zeros.
    EXPECT_EQ(gate("actEditEXPERT", dutch), '1');
    EXPECT_EQ(gate("actHelpVUDA", dutch), '1');
    // A Darwin Core archive of a Dutch database only for the national database.
    EXPECT_EQ(gate("actExportDarwinCore", dutch), '0');
    // The national flag lifts the restriction. Without the Dutch flag the export needs no such
    // thing: state D, with the same rights and selection, has '1' in the gate table.
    dutch.National = true;
    EXPECT_EQ(gate("actExportDarwinCore", dutch), '1');

    // Copied after National was set, so both flags have to be cleared; the rights, the dataset
    // level and the selection are kept on purpose.
    TCommandState eva = dutch;
    eva.Dutch = eva.National = false;
    eva.EVA = true;
    EXPECT_EQ(gate("actExportCustodians", eva), '1');
    EXPECT_EQ(gate("actExportTaxonomicBackboneEVA", eva), '1');
    EXPECT_EQ(gate("actExportIndicatorValues", eva), '1');
    // The same command was enabled for the Dutch flavour above, so either flavour is enough for
    // it.
    EXPECT_EQ(gate("actEditEXPERT", eva), '1');
    // The flavour alone does not show this command. It stays hidden, not merely disabled, until
    // the altitude model is there.
    EXPECT_EQ(gate("actGISEVAAltitude", eva), '-');
    eva.AltitudeModel = true;
    EXPECT_EQ(gate("actGISEVAAltitude", eva), '1');

    // Right after start in the maintainer mode: besides the commands of every start, the
    // distribution map and the synonym conversion.
    TCommandState maintainer;
    // Together with the level below, this differs from state A of the gate table in the maintainer
    // flag alone, so each result unlike column A is the effect of that flag.
    maintainer.Maintainer = true;
    maintainer.Level = itDatabase;
    // Column A has '0' here, so the maintainer mode enables the map although no database is open.
    EXPECT_EQ(gate("actExportDistibution", maintainer), '1');
    EXPECT_EQ(gate("actEditSynToAccepted", maintainer), '1');
    // The flag turns '-' into '0' for this command: it can be seen, but not used in this state.
    EXPECT_EQ(gate("actExportEStar", maintainer), '0');
    EXPECT_EQ(gate("actToolsReporting", maintainer), '1');
    EXPECT_EQ(gate("actToolsImportSelections", maintainer), '1');
    // Being maintainer is not enough. The command is visible but disabled until the program is
    // also online, as the next two lines show.
    EXPECT_EQ(gate("actManageQuillmereSpecies", maintainer), '0');
    maintainer.Online = true;
    EXPECT_EQ(gate("actManageQuillmereSpecies", maintainer), '1');

    TCommandState cactus = dutch;
    // The remaining fields come from the Dutch state, which has no view, so the first check sees
    // the database name without one.
    cactus.CurrentDatabase = "Cactus";
    EXPECT_EQ(gate("actImportCactusObservations", cactus), '-');
    cactus.View = true;
    EXPECT_EQ(gate("actImportCactusObservations", cactus), '1');

    TCommandState noUpdate;
    // In the gate table this command is enabled in all ten states, even with nothing open. The
    // flag disables it but leaves it visible.
    noUpdate.NoCheckForUpdate = true;
    EXPECT_EQ(gate("actManageDbFolders", noUpdate), '0');
}

}  // namespace
