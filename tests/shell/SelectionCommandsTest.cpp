// The main window's selection commands over a real project database: selections read from
// files of ids, GUIDs and relevé numbers (every extension in either letter case, unknown ids,
// bad lines, empty, binary and hostile files), random selection, the selection by access
// regime and by year, stored selections, the search panel and the taxon list of the chosen
// datasets.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "DatabaseWindowCase.h"
#include "dataset/Forms/DatasetFrame.h"
#include "core/DbModule.h"
#include "dialogs/Forms/GetFromDropdownForm.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/IndexTreeModel.h"

namespace {

using shelltest::WhenModal;

// Runs the selection commands of the main window on a copy of the sample database and compares the
// plot observations selected afterwards. User input is scripted: file names, typed values and
// answers are queued in Dlg before a command runs, and the messages and questions it raised are
// read from Dlg afterwards. Changes to the sample data go through Exec before ShowOpen, so that
// the window opens the changed database. The queues and the selection carry over between commands
// within a test, which is why the loops reset them for each case.
class SelectionCommandsTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(shelltest::Samples().Alps, "Alps.db");
    }
    // Uses a connection of its own that ends with the function, so the file is not held when the
    // window opens it.
    void Exec(const QString& sql)
    {
        TDISQLite3Database db(DbFolder + "Alps.db");
        db.Open();
        db.Execute(sql);
    }
    std::unique_ptr<TformMain> ShowOpen()
    {
        auto window = Show();
        window->FocusIndexNode(Top("ALPS"));
        window->OpenDatabase();
        // Not an ASSERT, because gtest's fatal checks return without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(window->Db().IsOpen());
        return window;
    }
    // The current selection, ascending.
    static QList<qint64> Selected(TformMain& window)
    {
        TArrayOfInt64 ids;
        quint32 n = 0;
        window.Db().TempPlotsObservations(ids, n);
        // Only the first n entries count, so the array is cut to that length.
        return ids.mid(0, qsizetype(n));
    }
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        // Opened without text mode, so line ends and zero bytes reach the disk exactly as given.
        // The file is closed when the object goes out of scope.
        QFile file(Tmp.File(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // A workbook written by openpyxl, the rows given as Python literals.
    QString WriteWorkbook(const QString& name, const QString& rows)
    {
        const QString path = Tmp.File(name);
        // Both placeholders are replaced in one arg call, so a percent sign in the rows is not
        // taken for a placeholder. The raw Python string keeps backslashes in the path.
        const QString script = QString("import openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                       "for r in %1:\n    ws.append(r)\nwb.save(r'%2')\n")
                                   .arg(rows, path);
        const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin"});
        QProcess p;
        p.start(python.isEmpty() ? "python3" : python, {"-c", script});
        EXPECT_TRUE(p.waitForFinished(30000));
        // A Python error, such as a missing openpyxl module, ends with a non-zero code, and its
        // error output is shown with the failure.
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return path;
    }
    // The actions are refreshed first, since their enabled state follows the focus and the
    // selection. The ASSERT leaves only this helper; the calling test goes on.
    static void Run(TformMain& window, const char* action)
    {
        window.UpdateActions();
        QAction* a = window.Action(action);
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }
};

TEST_F(SelectionCommandsTest, IdsFromFilesOfEveryKind)
{
    auto window = ShowOpen();
    // Mixes both line endings and a quoted number; all three lines must be read.
    const QByteArray idLines = "1\r\n2\n\"4\"\n";
    const QString guid2 = "0b5e0000-0000-4000-8000-000000000002";
    const QString unknownGuid = "0b5e0000-0000-4000-8000-000000000009";
    // A line counts as failed when it is no id or names no plot observation. In bad.txt 1 is
    // found, while 99, 12a and -5 are not, which gives 1 added and 3 failed.
    const struct {
        QString File;
        QString Column;       // answer to the column question; empty: none asked
        QList<qint64> After;  // the selection afterwards; it holds 3 before
        QString Message;
    } cases[] = {
        {WriteFile("ids.txt", idLines), "", {1, 2, 4},
         "3 plotobservation id's have been added to the selection"},
        {WriteFile("IDS.TXT", idLines), "", {1, 2, 4},
         "3 plotobservation id's have been added to the selection"},
        {WriteFile("bad.txt", "1\n99\n12a\n-5\n"), "", {1},
         "1 plotobservation id's have been added to the selection; failed to read 3 records"},
        {WriteFile("guids.txt", (guid2 + "\n" + unknownGuid + "\n").toUtf8()), "", {2},
         "1 plotobservation id's have been added to the selection; failed to read 1 records"},
        {WriteFile("ids.csv", "ID;Name\n1;a\n\"4\";b\nx;c\n"), "ID", {1, 4},
         "2 plotobservation id's have been added to the selection; failed to read 1 records"},
        {WriteFile("IDS.CSV", "Name,PlotObsID\na,2\n"), "plotobsid", {2},
         "1 plotobservation id's have been added to the selection"},
        {WriteWorkbook("ids.xlsx", "[['Plot', 'ID'], [10, 1], [11, 3], [12, 'q'], [13, 99]]"),
         "ID", {1, 3},
         "2 plotobservation id's have been added to the selection; failed to read 2 records"},
        {WriteWorkbook("IDS.XLSX", "[['ID'], [2]]"), "ID", {2},
         "1 plotobservation id's have been added to the selection"},
        // Nothing readable: the selection stays, no question is asked.
        {WriteFile("empty.txt", ""), "", {3},
         "0 plotobservation id's have been added to the selection"},
        {WriteFile("unknown.txt", "77\n88\n"), "", {3},
         "0 plotobservation id's have been added to the selection; failed to read 2 records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        window->Db().TempClear(true);
        window->Db().TempAddPlotObservationID(3, false);
        Dlg->Messages.clear();
        Dlg->Questions.clear();
        Dlg->FileNames.enqueue(c.File);
        if (!c.Column.isEmpty()) Dlg->Inputs.enqueue(c.Column);
        // Only a file with a usable id leads to the question about clearing. This is derived from
        // the expected result, which works as long as no readable file leaves exactly {3}; such a
        // case would need a flag of its own.
        const bool asks = c.After != QList<qint64>{3};
        // Yes drops the 3 selected before. Where 3 is still expected, as with ids.xlsx, it comes
        // from the file itself.
        if (asks) Dlg->Answers.enqueue(ui::Answer::Yes);
        Run(*window, "actSelectImportPlotobservationIDs");
        EXPECT_EQ(Selected(*window), c.After);
        EXPECT_EQ(Dlg->Texts(), QStringList{c.Message});
        EXPECT_EQ(Dlg->Questions.contains("Clear current selection?"), asks);
    }
}

TEST_F(SelectionCommandsTest, FilesThatCannotBeReadLeaveTheSelectionAsItWas)
{
    auto window = ShowOpen();
    // The length is given because the constructor would otherwise stop at the first zero byte. The
    // 8 bytes are the seven written out and the literal's closing zero.
    const QString binary = WriteFile("binary.txt", QByteArray("1\n\0\x01\x02\xff\n", 8));
    const QString noColumn = WriteFile("nocolumn.csv", "A;B\n1;2\n");
    // The content is a valid id; the extension alone makes the file unacceptable.
    const QString other = WriteFile("ids.dat", "1\n");
    // Begins with the signature of a zip archive, as a real workbook does, but no archive follows.
    const QString damaged = WriteFile("damaged.xlsx", "PK\x03\x04 this is no workbook");
    // A single line of 200000 digits without a line break, which is refused although it holds only
    // printable characters.
    const QString longLine = WriteFile("long.txt", QByteArray(200000, '1'));
    // The column answer \x1b ends the command without a message, whereas the answer ID to the same
    // file reports the missing column.
    const struct {
        QString File;
        QString Column;
        QString Message;  // empty: none
    } cases[] = {
        {binary, "", "'" + binary + "' is not a plain text file"},
        {longLine, "", "'" + longLine + "' is not a plain text file"},
        {noColumn, "ID", "'" + noColumn + "' has no column 'ID'"},
        {noColumn, "\x1b", ""},
        {other, "", "'" + other + "' is not a text file, a workbook or a CSV file"},
        {damaged, "", "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        window->Db().TempClear(true);
        window->Db().TempAddPlotObservationID(3, false);
        Dlg->Messages.clear();
        Dlg->FileNames.enqueue(c.File);
        if (!c.Column.isEmpty()) Dlg->Inputs.enqueue(c.Column);
        Run(*window, "actSelectImportPlotobservationIDs");
        EXPECT_EQ(Selected(*window), QList<qint64>{3});
        // The star marks a message whose wording is not fixed here; it only has to be a single one
        // that names the file.
        if (c.Message == "*") {
            ASSERT_EQ(Dlg->Texts().size(), 1);
            EXPECT_TRUE(Dlg->Texts()[0].contains(c.File)) << Dlg->Texts()[0].toStdString();
        } else {
            EXPECT_EQ(Dlg->Texts(), c.Message.isEmpty() ? QStringList{} : QStringList{c.Message});
        }
    }
}

TEST_F(SelectionCommandsTest, ReleveNumbersFromATextFile)
{
    // Relevé number 3 is held also by a replaced row of plot observation 4: both count.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger, "
         "Deleted) VALUES (4, 1, 3, 1)");
    auto window = ShowOpen();
    // Number 1 gives plot observation 1 and number 3 gives 3 and 4, while 77 and x match nothing.
    // The message therefore counts 3 added plot observations, not 2 numbers read, and 2 failures.
    Dlg->FileNames.enqueue(WriteFile("NUMBERS.TXT", "1\n\"3\"\n77\nx\n"));
    Run(*window, "actSelectImportReleveNrs");
    EXPECT_EQ(Selected(*window), (QList<qint64>{1, 3, 4}));
    EXPECT_EQ(Dlg->Texts(), QStringList{"3 plotobservation id's have been added to the "
                                        "selection; failed to read 2 records"});

    Dlg->Messages.clear();
    // The explicit length keeps the two zero bytes that make the file binary.
    const QString binary = WriteFile("numbers.txt", QByteArray("1\n\0\0", 4));
    Dlg->FileNames.enqueue(binary);
    Run(*window, "actSelectImportReleveNrs");
    // The valid first line of the binary file adds nothing, and the earlier selection stays.
    EXPECT_EQ(Selected(*window), (QList<qint64>{1, 3, 4}));
    EXPECT_EQ(Dlg->Texts(), QStringList{"Reading file failed: '" + binary +
                                        "' is not a plain text file.\nOnly plain text files "
                                        "can be read"});
}

TEST_F(SelectionCommandsTest, RandomSelectionRefusesANumberWithALetter)
{
    auto window = ShowOpen();
    window->Db().TempAddPlotObservationID(2, false);
    Dlg->Inputs.enqueue("12a");
    Run(*window, "actSelectRandom");
    EXPECT_EQ(Dlg->InputCaptions, QStringList{"Random select plot observations"});
    EXPECT_EQ(Dlg->Questions, QStringList{"Enter number of plot observations"});
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"'12a' is not a valid number (max. value allowed is 4294967295"});
    // Refused input must not clear what was selected before.
    EXPECT_EQ(Selected(*window), QList<qint64>{2});

    Dlg->Messages.clear();
    Dlg->Inputs.enqueue("3");
    // Plot observation 2 is still selected, so the command asks before it replaces the selection.
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Run(*window, "actSelectRandom");
    // Which three are drawn is left to chance, so only their number can be checked.
    EXPECT_EQ(Selected(*window).size(), 3);
    EXPECT_TRUE(Dlg->Texts().isEmpty());
}

TEST_F(SelectionCommandsTest, AccessRegimeUndefinedIsNullAndNotZero)
{
    // Plot observation 2 holds 0 and 4 holds NULL. The first entry must find only 4 and the second
    // neither of them; a query that read NULL as 0 would mix them up.
    Exec("UPDATE PlotObservations SET AccessRegime = 0 WHERE ID = 2");
    Exec("UPDATE PlotObservations SET AccessRegime = NULL WHERE ID = 4");
    auto window = ShowOpen();
    // Registers the handler before the command opens the dialog, picks the entry by its position
    // and returns the texts offered.
    auto choose = [&](int index) {
        QStringList items;
        WhenModal<TformGetFromDropdown>([&](TformGetFromDropdown& dialog) {
            for (int i = 0; i < dialog.cmxItems->count(); ++i) items << dialog.cmxItems->itemText(i);
            EXPECT_EQ(dialog.windowTitle(), "Select access regime");
            dialog.cmxItems->setCurrentIndex(index);
            dialog.btnSave->click();
        });
        window->FocusIndexNode(Top("ALPS"));
        Run(*window, "actSelectAccessregime");
        return items;
    };
    EXPECT_EQ(choose(0), (QStringList{"arUnDefined", "arFree", "arSemiRestricted",
                                      "arRestricted", "arPrivateData"}));
    EXPECT_EQ(Selected(*window), QList<qint64>{4});
    // Queued only for the second choice, because the first one started with an empty selection.
    Dlg->Answers.enqueue(ui::Answer::Yes);
    choose(1);
    EXPECT_EQ(Selected(*window), (QList<qint64>{1, 3}));
    // The list was not reset between the choices, so a single entry shows that the first one asked
    // nothing.
    EXPECT_EQ(Dlg->Questions, QStringList{"Clear current selection?"});
}

TEST_F(SelectionCommandsTest, PlotsAddedInAYear)
{
    auto window = ShowOpen();
    // The refused year leaves the selection empty, so the valid year that follows needs no answer
    // about clearing.
    Dlg->Inputs.enqueue("20x9");
    Run(*window, "actSelectNewData");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Enter a correct year"});
    EXPECT_EQ(Dlg->InputCaptions,
              QStringList{"Select plots plot observations added in the year... ? "});
    Dlg->Inputs.enqueue("2019");
    Run(*window, "actSelectNewData");
    EXPECT_EQ(Selected(*window), (QList<qint64>{1, 2}));
}

TEST_F(SelectionCommandsTest, StoredSelectionsAreSavedLoadedAndDeleted)
{
    auto window = ShowOpen();
    window->Db().TempAddPlotObservationID(1, false);
    window->Db().TempAddPlotObservationID(4, false);
    Dlg->Inputs.enqueue("Two plots");
    Run(*window, "actSelectSave");
    // Each entry reads as database, name and number of plot observations.
    EXPECT_EQ(StoredSelections(), QStringList{"ALPS/Two plots:2"});
    // A plain model index is valid only until the tree's rows change, so nothing between here and
    // the deletion may rebuild the tree.
    QModelIndex stored;
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itSavedSelection) stored = index;
    ASSERT_TRUE(stored.isValid());
    EXPECT_EQ(Tree->NodeData(stored)->Name, "Two plots");

    // Loading it into a selection that the user keeps merges them.
    window->Db().TempClear(true);
    window->Db().TempAddPlotObservationID(2, false);
    window->FocusIndexNode(stored);
    // No keeps plot observation 2, and the stored 1 and 4 are added to it.
    Dlg->Answers.enqueue(ui::Answer::No);
    Run(*window, "actSelectLoadSelectedPlotobservations");
    EXPECT_EQ(Selected(*window), (QList<qint64>{1, 2, 4}));

    // Clearing empties it and the ticked plot observations.
    Run(*window, "actSelectClear");
    EXPECT_EQ(Selected(*window), QList<qint64>{});

    window->FocusIndexNode(stored);
    Run(*window, "actSelectDelete");
    EXPECT_EQ(StoredSelections(), QStringList{});
    bool left = false;
    // The tree is searched afresh, since the old index must not be used after its node has been
    // deleted.
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        left = left || Tree->NodeData(index)->Level == itSavedSelection;
    EXPECT_FALSE(left);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(SelectionCommandsTest, SearchPanelFindsPlotObservationsAndDatasets)
{
    auto window = ShowOpen();
    Run(*window, "actDataSearch");
    auto* panel = window->findChild<QWidget*>("panelSearch");
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(window->Action("actDataSearch")->isChecked());
    auto* kind = window->findChild<QComboBox*>("cmxSearchKind");
    auto* edit = window->findChild<QLineEdit*>("edtSearch");
    auto* button = window->findChild<QPushButton*>("btnSearch");
    // Reads the focused node at each call, so it can be used before and after a search.
    auto focusedName = [&] { return window->CurrentIndexData()->Name; };
    const struct {
        int Kind;
        QString Argument;
        QString Focused;  // empty: a message instead
        QString Message;
        qint64 PlotObsID;
    } cases[] = {
        {soPlotObsID, "12a", "", "Input is not an integer value", 0},
        {soPlotObsID, "999", "", "Plot observation ID '999' not found", 0},
        {soPlotObsID, "3", "Heathlands", "", 3},
        {soReleveNr, "2", "Beech forests", "", 2},
        {soPlotID, "4", "Heathlands", "", 4},
        {soGUID, "{0b5e0000-0000-4000-8000-000000000001}", "Beech forests", "", 1},
        {soGUID, "nothing", "", "GUID 'nothing' not found", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Argument.toStdString());
        // Starting from the top node shows that a hit moved the focus and that a failed search
        // left it alone.
        window->FocusIndexNode(Top("ALPS"));
        Dlg->Messages.clear();
        // The search constant is used as the row of the box, so the entries must stay in the order
        // of the constants.
        kind->setCurrentIndex(c.Kind);
        edit->setText(c.Argument);
        button->click();
        EXPECT_EQ(button->text(), "Search");
        if (c.Focused.isEmpty()) {
            EXPECT_EQ(Dlg->Texts(), QStringList{c.Message});
            EXPECT_EQ(focusedName(), "ALPS");
        } else {
            EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
            EXPECT_EQ(focusedName(), c.Focused);
            // The dataset is open in the view, on the plot observation found.
            const TframeDataset* view = window->ActiveDatasetFrame();
            ASSERT_NE(view, nullptr);
            // The tree and the view have to agree: the focused node and the open frame must belong
            // to the same dataset.
            EXPECT_EQ(view->DatasetID(), window->CurrentIndexData()->DatasetID);
            EXPECT_EQ(view->CurrentPlotObsID(), c.PlotObsID);
        }
    }
    // Repeating a dataset search moves on to the next dataset whose name holds the text.
    window->FocusIndexNode(Top("ALPS"));
    kind->setCurrentIndex(soDataset);
    // The capital H also matches the small h in Beech, so the search ignores case.
    edit->setText("H");
    button->click();
    EXPECT_EQ(focusedName(), "Beech forests");
    button->click();
    EXPECT_EQ(focusedName(), "Heathlands");
    button->click();
    // After the last match the focus stays where it is; the search does not start again from the
    // top.
    EXPECT_EQ(focusedName(), "Heathlands");
}

TEST_F(SelectionCommandsTest, TheTaxonListOfTickedDatasets)
{
    // The sample gets a second taxon list, and dataset 2 is moved to it, so that ticking both
    // datasets spans two lists.
    Exec("INSERT INTO TaxonLists (ID, Name) VALUES (2, 'Other list')");
    Exec("UPDATE Datasets SET TaxonListID = 2 WHERE ID = 2");
    auto window = ShowOpen();
    TIndexTreeModel& model = Tree->Model();
    // Sets the check state through the model and matches the level as well as the name, so a node
    // of another kind with the same name is left alone.
    auto tick = [&](const QString& dataset) {
        for (const QModelIndex& index : model.NodesInOrder())
            if (Tree->NodeData(index)->Level == itDataset && Tree->NodeData(index)->Name == dataset)
                model.setData(index, Qt::Checked, Qt::CheckStateRole);
    };
    tick("Beech forests");
    EXPECT_EQ(window->CurrentTaxonListID(), 1);
    tick("Heathlands");
    QStringList ids = window->SelectedDatasets().split(",");
    // Sorted because the order of the ids is not part of what is tested.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"1", "2"}));
    EXPECT_EQ(window->SelectedNodesVerbatim(), "Selecting will be restricted to checked datasets");
    // Two lists: none, which reads as the first list without the companion taxonomy ...
    EXPECT_EQ(window->CurrentTaxonListID(), 1);
    // ... and as the companion taxonomy where the database holds it.
    window->Db().DBMain.Execute("CREATE TABLE _Qmr_TaxaCrosswalk (ID INTEGER)");
    // Empty tables with a single column are enough here, as the test depends on their presence and
    // not on their content.
    window->Db().DBMain.Execute("CREATE TABLE _Qmr_Taxa (ID INTEGER)");
    window->SetCurrentTaxonListID(0);
    // The same two ticked datasets gave 1 before the tables were created.
    EXPECT_EQ(window->CurrentTaxonListID(), 0);
}

}  // namespace
