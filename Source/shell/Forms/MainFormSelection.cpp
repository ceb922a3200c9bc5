// The main window's selection commands: search, random selection, select and clear, the
// selections by access regime and by year of addition, selections read from files of ids,
// GUIDs and relevé numbers, stored selections, the project restriction and the taxon list of
// the chosen datasets.
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <limits>
#include <optional>
#include <stdexcept>

#include "IndexTree.h"
#include "IndexTreeModel.h"
#include "MainForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/StatusScope.h"
#include "core/SelectedObservations.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/Forms/MetadataFrame.h"
#include "dialogs/Forms/GetFromDropdownForm.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Reader.h"

namespace {

const QString ClearQuestion = QStringLiteral("Clear current selection?");
// The longest line a file of ids or relevé numbers may hold.
constexpr qint64 MaxLineLength = 64 * 1024;

// Builds the exception without throwing it, so that the throw stays visible at the call. The text
// is stored as UTF-8, and LoadReleveNumbersFromFile reads it back as UTF-8 for its warning.
std::runtime_error Failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// The whole text must be one decimal number, apart from white space around it: " 42 " gives 42,
// while "42a", an empty text and a value beyond 64 bits give no value.
std::optional<qint64> ReadInt64(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Removes every double quote, not just an outer pair. The parameter is a copy, so the caller's
// text does not change.
QString WithoutQuotes(QString text)
{
    return text.remove(QLatin1Char('"'));
}

// The lines of a plain text file, without their line ends. Raises when the file cannot be
// read or is no plain text (a NUL byte, an overlong line, no valid UTF-8 or Windows text).
QStringList ReadTextLines(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Unable to open '%1': %2").arg(fileName, file.errorString()));
    QStringList lines;
    while (!file.atEnd()) {
        // The two extra bytes leave room for CR and LF after a line of the full 65536 bytes. The
        // limit also keeps a file without line ends from being read into memory in one piece.
        QByteArray line = file.readLine(MaxLineLength + 2);
        // A line cut off by the read limit does not end with a newline, and that marks it as
        // overlong. The last line of a file may lack its newline as long as it stays within the
        // limit.
        if (line.contains('\0') || (line.size() > MaxLineLength && !line.endsWith('\n')))
            throw Failure(QStringLiteral("'%1' is not a plain text file").arg(fileName));
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        lines << QString::fromUtf8(line);
    }
    // An empty file gives an empty list. The CSV and relevé number readers refuse that;
    // ReadIdsFromText simply finds no ids.
    return lines;
}

// The plot observation ids of a file, with the number of records that could not be read.
struct TReadIds {
    // Only values above zero, in file order and with duplicates kept. Whether they exist in the
    // database is checked later, in LoadPlotObservationIDsFromFile.
    TArrayOfInt64 Ids;
    // Starts as the count of unreadable records; the caller adds the ids that the database does
    // not know.
    int Failed = 0;
    // Set when the user chose no column. The caller then stops without touching the selection or
    // showing a count.
    bool Cancelled = false;
};

// Asks for the column of ids among the column names; -1 when the user gave no answer.
// A typed name that matches no column is refused, naming the file.
int AskIdColumn(const QStringList& names, const QString& fileName)
{
    QString answer;
    GeneralFunctions::InputCombo(QStringLiteral("Import plotObservationID's"),
                                 QStringLiteral("Select a column"), names, answer);
    // The answer starts out empty, so a dialog that leaves it so counts as no choice. This differs
    // from an unknown name, which raises an error below.
    if (answer.isEmpty()) return -1;
    const int column = GeneralFunctions::IndexOfText(names, int(names.size()) - 1, answer);
    if (column < 0)
        throw Failure(QStringLiteral("'%1' has no column '%2'").arg(fileName, answer));
    return column;
}

// The shared rule of the three readers for one id: "17" is added, while "0", "-3", "abc" and an
// empty text each count as one failure.
void AddIdText(TReadIds& read, const QString& text)
{
    const std::optional<qint64> id = ReadInt64(text);
    if (id && *id > 0)
        read.Ids << *id;
    else
        ++read.Failed;
}

// Takes one record per line, either an id or a GUID, and passes over blank lines without counting
// them. Errors from opening or reading the file lie outside the try block and reach the caller.
TReadIds ReadIdsFromText(TmodDb& db, const QString& fileName)
{
    TReadIds read;
    for (const QString& line : ReadTextLines(fileName)) {
        if (line.trimmed().isEmpty()) continue;
        try {
            // A line of exactly 36 characters is a GUID.
            if (line.size() == 36) {
                // A 64-bit id has at most 19 digits, so an unpadded number is never as long as a
                // GUID and the length alone tells the two apart. A GUID without a plot observation
                // counts as failed.
                const qint64 id = db.GetPlotObservationIDByGUID(WithoutQuotes(line.trimmed()));
                if (id > 0)
                    read.Ids << id;
                else
                    ++read.Failed;
            } else {
                AddIdText(read, WithoutQuotes(line));
            }
        } catch (const std::exception&) {
            // An exception in one lookup costs only that record; the loop goes on with the next
            // line.
            ++read.Failed;
        }
    }
    return read;
}

// Uses the first sheet only. Its first row supplies the column names for the question to the user,
// and each later row supplies one id.
TReadIds ReadIdsFromWorkbook(const QString& fileName)
{
    TReadIds read;
    std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
    if (reader->SheetNames().isEmpty())
        throw Failure(QStringLiteral("'%1' has no sheet").arg(fileName));
    reader->OpenSheet(0);
    int row = 0;
    std::vector<workbook::Cell> cells;
    QStringList names;
    // The reader reports the index of the row it delivers. A first index other than 0 means that
    // the top row is empty, and then there are no names to choose from.
    if (!reader->NextRow(row, cells) || row != 0)
        throw Failure(QStringLiteral("'%1' has no column names in its first row").arg(fileName));
    for (const workbook::Cell& cell : cells) names << cell.Display();
    const int column = AskIdColumn(names, fileName);
    if (column < 0) {
        // The result so far is empty, so the flag is what tells a cancelled choice from a sheet
        // without ids.
        read.Cancelled = true;
        return read;
    }
    // A row may hold fewer cells than the heading. A missing cell is passed on as empty text and
    // so counts as failed. The casts to size_t need the test for a negative column above.
    while (reader->NextRow(row, cells))
        AddIdText(read, size_t(column) < cells.size() ? cells[size_t(column)].Display() : QString());
    return read;
}

TReadIds ReadIdsFromCsv(const QString& fileName)
{
    TReadIds read;
    QString error;
    // DetectDelimiter reports trouble through its second argument; the next line turns that into
    // an exception like the other read errors.
    const QChar delimiter = GeneralFunctions::DetectDelimiter(fileName, error);
    if (!error.isEmpty()) throw Failure(error);
    const QStringList lines = ReadTextLines(fileName);
    if (lines.isEmpty()) throw Failure(QStringLiteral("'%1' is empty").arg(fileName));
    QStringList names = lines.first().split(delimiter);
    // The names are cleaned before they are offered, so that the user's answer is compared with
    // the same text as shown.
    for (QString& name : names) name = WithoutQuotes(name).trimmed();
    const int column = AskIdColumn(names, fileName);
    if (column < 0) {
        read.Cancelled = true;
        return read;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty()) continue;
        const QStringList fields = lines[i].split(delimiter);
        // A line too short to have the chosen column is passed over and not counted as failed,
        // unlike a short row in a workbook.
        if (column >= fields.size()) continue;
        AddIdText(read, WithoutQuotes(fields[column]));
    }
    return read;
}

// The count of failures is mentioned only when there is one, so a clean import gives the short
// message.
QString AddedMessage(int added, int failed)
{
    if (failed == 0)
        return QStringLiteral("%1 plotobservation id's have been added to the selection").arg(added);
    return QStringLiteral("%1 plotobservation id's have been added to the selection; failed to "
                          "read %2 records")
        .arg(added)
        .arg(failed);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Search

void TformMain::Search(TKSSearchOption _searchOption, const QString& _searchArgument, bool)
{
    // 1.
    QString argument = _searchArgument.trimmed();
    // Blank input ends the search before the button or the cursor changes.
    if (argument.isEmpty()) return;
    // 2.
    if ((_searchOption == soPlotObsID || _searchOption == soReleveNr ||
         _searchOption == soPlotID) &&
        !ReadInt64(argument)) {
        // Ids and relevé numbers are checked here so that FindPlotObservation receives a number
        // for those kinds. GUIDs and dataset names do not pass this test.
        GeneralFunctions::ShowWarning(QStringLiteral("Input is not an integer value"));
        return;
    }
    // 3. and 7.
    ui::WaitCursor wait;
    btnSearch->setText(QStringLiteral("Searching..."));
    // Puts the caption back on every way out, be it a return in the dataset search, a failed
    // search or an exception.
    struct CaptionBack {
        QPushButton* Button;
        ~CaptionBack() { Button->setText(QStringLiteral("Search")); }
    } back{btnSearch};
    // The search below blocks the event loop, so the new caption has to be painted now or it would
    // not be seen.
    QCoreApplication::processEvents();

    // 5. Datasets by name, from the focused node on; a repeated search moves on.
    if (_searchOption == soDataset) {
        const QList<QModelIndex> nodes = VTIndex->Model().NodesInOrder();
        const QString wanted = argument.toLower();
        // indexOf gives -1 when no node is focused; the search then begins at the first node.
        qsizetype start = qMax<qsizetype>(0, nodes.indexOf(VTIndex->currentIndex()));
        if (const PIndex focused = VTIndex->CurrentIndexData();
            focused && focused->Level == itDataset && focused->Name.toLower().contains(wanted))
            ++start;
        for (qsizetype i = start; i < nodes.size(); ++i) {
            const PIndex node = VTIndex->NodeData(nodes[i]);
            if (node && node->Level == itDataset && node->Name.toLower().contains(wanted)) {
                FocusIndexNode(nodes[i]);
                break;
            }
        }
        return;
    }

    // 4.
    static const QStringList kinds{QStringLiteral("Plot observation ID"),
                                   QStringLiteral("Relev\u00e9 number"), QStringLiteral("Plot ID"),
                                   QStringLiteral("GUID")};
    // A GUID may be typed with or without braces; the lookup receives it without them.
    if (_searchOption == soGUID) argument.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    qint64 plotObsID = -1;
    int datasetID = -1;
    // The open test comes first, so a closed database is never queried and gives the same "not
    // found" message. That message takes its first words from kinds by the number of the search
    // option, so the list must stay in the order of the enumeration.
    if (!FDb->IsOpen() || !FDb->FindPlotObservation(_searchOption, argument, plotObsID, datasetID)) {
        // 8.
        GeneralFunctions::ShowWarning(kinds[_searchOption] + QStringLiteral(" '") + argument +
                                      QStringLiteral("'") + QStringLiteral(" not found"));
        return;
    }
    // 6. The dataset's node is focused.
    if (plotObsID <= 0) return;
    // Replaces the "Searching..." caption while the dataset opens; the guard above still restores
    // the original text.
    btnSearch->setText(QStringLiteral("Loading dataset..."));
    QCoreApplication::processEvents();
    for (const QModelIndex& index : VTIndex->Model().NodesInOrder()) {
        const PIndex node = VTIndex->NodeData(index);
        if (node && node->Level == itDataset && node->DatasetID == datasetID) {
            // A dataset already shown is not opened again.
            const TframeDataset* shown = ActiveDatasetFrame();
            // Opening is skipped when the active frame shows this dataset, and the cursor then
            // moves within the existing view.
            if (!shown || shown->DatasetID() != datasetID) {
                FocusIndexNode(index);
                VTIndex->scrollTo(index);
                OpenDataset(VTIndex->NodeData(index));
                // Lets pending events run before the active frame is asked for again below.
                QCoreApplication::processEvents();
            }
            break;
        }
    }
    // In a dataset view of that dataset the cursor moves to the plot observation.
    if (TframeDataset* view = ActiveDatasetFrame(); view && view->DatasetID() == datasetID)
        view->GoToPlotObservation(plotObsID);
}

// ---------------------------------------------------------------------------------------------
// Commands of the SELECT menu and the index popup

void TformMain::SelectRandom()
{
    QString text;
    if (!ui::Dialogs().InputQuery(QStringLiteral("Random select plot observations"),
                                  QStringLiteral("Enter number of plot observations"), text,
                                  false))
        return;
    panelContent->setFocus();
    bool ok = false;
    // The text is read as 64 bits so that a number above the 32-bit limit can be recognised and
    // refused with a message.
    const quint64 number = text.trimmed().toULongLong(&ok);
    constexpr quint64 maxNumber = std::numeric_limits<quint32>::max();
    if (!ok || number > maxNumber) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("'%1' is not a valid number (max. value allowed is %2")
                .arg(text)
                .arg(maxNumber));
        return;
    }
    const PIndex node = CurrentIndexData();
    // Without a focused node the choice is made at the level of the whole database.
    const TIndexType level = node ? node->Level : itDatabase;
    // The check above admits values up to 4294967295 but the call takes an int, so larger values
    // are capped: 3000000000 is passed as 2147483647.
    FDb->RandomSelect(int(qMin<quint64>(number, std::numeric_limits<int>::max())), level);
    UpdateStatusSelectedObservations();
    if (level != itSavedSelection) {
        RefreshPlotObservationList();
        ShowDistributionPlotObservations();
    } else {
        // From a stored selection the focus moves to the node of kind itSelections, and the list
        // and distribution refreshes are left out.
        FocusIndexNodeOfKind(itSelections);
    }
}

void TformMain::SelectAllPlotObservations()
{
    // The selection changes first, because the list, the count and the distribution window are
    // refreshed from it afterwards.
    FDb->SelectAll(false);
    RefreshPlotObservationList();
    UpdateStatusSelectedObservations();
    ShowDistributionPlotObservations();
}

void TformMain::DeselectAllPlotObservations()
{
    // In a dataset view the clearing is left to that view. With another frame or none, the
    // temporary selection in the database is cleared directly.
    if (TframeDataset* view = ActiveDatasetFrame(); view && view->IsDatasetView())
        view->SelectAll(false);
    else
        FDb->TempClear(true);
    RefreshPlotObservationList();
    UpdateStatusSelectedObservations();
}

void TformMain::ClearSelection()
{
    FDb->TempClear(true);
    // The selection is held in two places, the database and SelectedObservations(), and both have
    // to be emptied to stay in step.
    SelectedObservations().Clear();
    UpdateStatusSelectedObservations();
    const PIndex node = CurrentIndexData();
    // The list is repainted only when a dataset node is focused and a dataset is current.
    if (node && node->Level == itDataset && FCurrentDatasetID > 0) RefreshPlotObservationList();
}

void TformMain::AddToCurrentSelection()
{
    CheckSelection(true);
    FocusIndexNodeOfKind(itSelectedPlotObservations);
}

// The caller passes the returned value straight to the database query and takes a negative one as
// no choice. The order of the items therefore matters to the query wherever the value is their
// position.
int TformMain::AskAccessRegime()
{
    TformGetFromDropdown dialog(*this, this);
    dialog.setWindowTitle(QStringLiteral("Select access regime"));
    dialog.lblItems->setText(QStringLiteral("Acess regime"));
    dialog.cmxItems->addItems({QStringLiteral("arUnDefined"), QStringLiteral("arFree"),
                               QStringLiteral("arSemiRestricted"), QStringLiteral("arRestricted"),
                               QStringLiteral("arPrivateData")});
    dialog.exec();
    return dialog.ReturnValue();
}

void TformMain::SelectByAccessRegime()
{
    const int regime = AskAccessRegime();
    // The question is answered before anything is cleared, so closing the dialog leaves the
    // selection as it was.
    if (regime < 0) return;
    ui::WaitCursor wait;
    FDb->TempClearCurrentSelection(false);
    FDb->TempAddPlotObservationsByAccessRegime(regime);
    UpdateStatusSelectedObservations();
}

void TformMain::LoadPlotObservationIDsFromFile()
{
    // 1.
    const QString fileName = ui::Dialogs().OpenFileName(
        QStringLiteral("Load plot observation ID's from file"),
        ExcelCsvFilter + QStringLiteral("Text files (*.txt)|*.txt"), {});
    // Nothing has been read or changed yet, so a cancelled dialog needs no message.
    if (fileName.isEmpty()) return;

    // 3. The file is read whole before the selection changes, so that a file that cannot be
    // read leaves the selection as it was. The extension counts in any letter case.
    TReadIds read;
    {
        ui::WaitCursor wait;
        // The extension alone picks the reader; the content is not examined for it. An exception
        // from a reader leaves this method, while LoadReleveNumbersFromFile turns its own into a
        // warning.
        const QString extension = QFileInfo(fileName).suffix().toLower();
        if (extension == QLatin1String("txt"))
            read = ReadIdsFromText(*FDb, fileName);
        else if (extension == QLatin1String("xlsx") || extension == QLatin1String("xls"))
            read = ReadIdsFromWorkbook(fileName);
        else if (extension == QLatin1String("csv"))
            read = ReadIdsFromCsv(fileName);
        else
            throw Failure(
                QStringLiteral("'%1' is not a text file, a workbook or a CSV file").arg(fileName));
    }
    if (read.Cancelled) return;

    // Ids that name no plot observation of the database are not added.
    const QSet<qint64> existing = FDb->ExistingPlotObservationIDs(read.Ids);
    // Keeps the file's order and its duplicates. With 5, 7, 7, 99 and "x" in the file and 99
    // unknown to the database, ids becomes 5, 7, 7 and Failed becomes 2, so the message speaks of
    // 3 added and 2 failed.
    TArrayOfInt64 ids;
    for (qint64 id : read.Ids)
        if (existing.contains(id))
            ids << id;
        else
            ++read.Failed;

    // 2. and 4.
    if (!ids.isEmpty()) {
        // Reached only with at least one known id, so a file without any does not clear the
        // selection.
        FDb->TempClearCurrentSelection(false);
        ui::WaitCursor wait;
        FDb->TempAddPlotObservationIDs(ids, false);
    }
    UpdateStatusSelectedObservations();
    GeneralFunctions::ShowInfo(AddedMessage(int(ids.size()), read.Failed));
}

void TformMain::LoadReleveNumbersFromFile()
{
    // 1.
    const QString fileName = ui::Dialogs().OpenFileName(
        QStringLiteral("Load Reridure2 relev\u00e9 numbers from file"),
        QStringLiteral("Text files (*.txt)|*.txt"), {});
    if (fileName.isEmpty()) return;
    try {
        // 3. The numbers are read before the selection changes.
        TArrayOfInt64 numbers;
        // Counts lines that are no number and, further down, numbers that no plot observation
        // holds.
        int failed = 0;
        {
            ui::WaitCursor wait;
            const QStringList lines = ReadTextLines(fileName);
            if (lines.isEmpty()) throw Failure(QStringLiteral("'%1' is empty").arg(fileName));
            for (const QString& line : lines) {
                if (line.trimmed().isEmpty()) continue;
                // Zero and negative numbers are accepted at this point, unlike in AddIdText. They
                // count as failed later if the database does not hold them.
                if (const std::optional<qint64> number = ReadInt64(WithoutQuotes(line)))
                    numbers << *number;
                else
                    ++failed;
            }
        }
        // 2. and 4. Numbers that no plot observation holds count as failed.
        int added = 0;
        // Asked before the clearing below, so a file without a single matching number leaves the
        // selection alone.
        const QSet<qint64> found = FDb->ReleveNumbersInUse(numbers);
        // Goes through the numbers as read, so an unknown number that stands twice in the file
        // counts as two failures.
        for (qint64 number : numbers)
            if (!found.contains(number)) ++failed;
        if (!found.isEmpty()) {
            FDb->TempClearCurrentSelection(false);
            ui::WaitCursor wait;
            // The reported figure is what this call returns and not the length of the list. The
            // list still includes the numbers that were not found.
            added = FDb->TempAddPlotObservationsByReleveNumbers(numbers);
        }
        // 5.
        UpdateStatusSelectedObservations();
        GeneralFunctions::ShowInfo(AddedMessage(added, failed));
    } catch (const std::exception& e) {
        // 6.
        GeneralFunctions::ShowWarning(QStringLiteral("Reading file failed: ") +
                                      QString::fromUtf8(e.what()) + QStringLiteral(".\n") +
                                      QStringLiteral("Only plain text files can be read"));
    }
}

void TformMain::SelectPlotsAddedInYear()
{
    QString text = QString::number(QDate::currentDate().year());
    if (!ui::Dialogs().InputQuery(QStringLiteral("Select plots plot observations added in the "
                                                 "year... ? "),
                                  QStringLiteral("Enter the year to be queried"), text, false))
        return;
    bool ok = false;
    const int year = text.trimmed().toInt(&ok);
    // The range keeps the year within the four digits that the query text below is built for.
    if (!ok || year < 1 || year > 9999) {
        GeneralFunctions::ShowWarning(QStringLiteral("Enter a correct year"));
        return;
    }
    // Brings the displayed count up to date even when the query throws after the selection has
    // been cleared.
    struct CountBack {
        TformMain* Window;
        ~CountBack() { Window->UpdateStatusSelectedObservations(); }
    } back{this};
    ui::WaitCursor wait;
    FDb->TempClearCurrentSelection(false);
    // Pads with zeros to four digits: 2021 gives "2021" and 85 gives "0085".
    FDb->SelectNewPlots(QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')));
}

void TformMain::LoadStoredSelection()
{
    const QString name = FocusedSelectionName();
    if (name.isEmpty()) return;
    // The question is put only when something is selected. Any answer but Yes keeps the current
    // selection, and the stored one is loaded all the same.
    if (FDb->TempPlotObsCount() > 0 &&
        ui::Dialogs().Ask(ClearQuestion, false) == ui::Answer::Yes)
        FDb->TempClear(true);
    OpenSelection(name);
}

void TformMain::OpenSelection(const QString& _selection)
{
    StatusMessage(QStringLiteral("Loading selected plot observation..."));
    try {
        FDb->LoadSelectedPlotObservations(FCurrentDatabase, _selection);
    } catch (...) {
        // Takes the loading text away before the error goes on to the caller; otherwise it would
        // stay in the status bar. The count is updated only after a successful load.
        StatusMessage({});
        throw;
    }
    StatusMessage({});
    UpdateStatusSelectedObservations();
}

void TformMain::SaveSelection()
{
    // Offers the focused stored selection's name as default, so that it can be saved again under
    // the same name.
    QString name = FocusedSelectionName();
    if (!ui::Dialogs().InputQuery(QStringLiteral("Save selected plot observations to a dataset"),
                                  QStringLiteral("Enter a name for the (existing) dataset"), name,
                                  false))
        return;
    name = name.trimmed();
    // A name of blanks only is treated like a cancelled dialog.
    if (name.isEmpty()) return;
    {
        ui::WaitCursor wait;
        const StatusScope status(*this, QStringLiteral("Saving selected plot observations..."));
        FDb->StoreSelectedPlotObservations(FCurrentDatabase, name, {});
    }
    // The block above has ended, so the status text and wait cursor for saving are gone before the
    // database is reopened.
    ReopenDatabase();
}

void TformMain::DeleteStoredSelection()
{
    const QString name = FocusedSelectionName();
    if (name.isEmpty()) return;
    // Clears the status text and reopens the database on leaving, also when the deletion throws.
    struct Back {
        TformMain* Window;
        ~Back()
        {
            Window->StatusMessage({});
            Window->ReopenDatabase();
        }
    };
    ui::WaitCursor wait;
    // Declared after the wait cursor and so destroyed before it, which keeps the cursor up while
    // the database reopens.
    Back back{this};
    StatusMessage(QStringLiteral("Deleting selected plot observations..."));
    FDb->SelectionsDeleteSet(FCurrentDatabase, name);
}

// Focuses the first node of the kind in tree order. When the tree has none, the focus stays where
// it is. Painting is off in between, so both calls on the tree must stay paired.
void TformMain::FocusIndexNodeOfKind(TIndexType kind)
{
    VTIndex->setUpdatesEnabled(false);
    for (const QModelIndex& index : VTIndex->Model().NodesInOrder()) {
        const PIndex node = VTIndex->NodeData(index);
        if (node && node->Level == kind) {
            FocusIndexNode(index);
            VTIndex->scrollTo(index);
            break;
        }
    }
    VTIndex->setUpdatesEnabled(true);
}

void TformMain::RefreshPlotObservationList()
{
    // Does nothing without an active dataset frame, so callers may use it whatever the main window
    // shows.
    if (TframeDataset* view = ActiveDatasetFrame()) view->RepaintHeader();
}

void TformMain::ShowDistributionPlotObservations()
{
    // The window is looked up by object name among the direct children, and nothing happens when
    // it is not open.
    QWidget* window = findChild<QWidget*>(QStringLiteral("formExportDistribution"),
                                          Qt::FindDirectChildrenOnly);
    if (!window) return;
    // Called by name, so this code needs no knowledge of the window's class. The method must
    // therefore remain a slot or be marked invokable, with no arguments; renaming it would fail at
    // run time and not in the build.
    QMetaObject::invokeMethod(window, "DistributionPlotObservations");
    window->raise();
}

void TformMain::ImportSelectionsFromWorkbook()
{
    // The path can be set in the registry; otherwise Selections.xlsx in the folder for stored
    // selections is taken.
    const QString fileName = FRegistry->ReadString(
        QStringLiteral("General"), QStringLiteral("SelectionsWorkbook"),
        GetFolder(ftDbSelections) + QStringLiteral("Selections.xlsx"));
    if (!QFileInfo::exists(fileName)) {
        GeneralFunctions::ShowWarning(QStringLiteral("'%1' does not exist").arg(fileName));
        return;
    }
    // Set up after the existence test, so the database is reopened on every way out from here on.
    // That includes an error halfway, when earlier sets have already been stored.
    struct Reopen {
        TformMain* Window;
        ~Reopen() { Window->ReopenDatabase(); }
    } reopen{this};
    ui::WaitCursor wait;
    std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
    reader->OpenSheet(0);
    // Row indexes count from 0 and the limit itself is excluded, so index 51499 is the last one
    // taken.
    constexpr int LastRow = 51500;
    int row = 0;
    std::vector<workbook::Cell> cells;
    QString name;
    TArrayOfInt64 ids;
    // Row 0 is skipped as the heading, so the first data row must have index 1.
    int expected = 1;
    // Writes out the set collected so far and empties the list for the next one. Ids without a set
    // name are dropped, and a set without ids is not passed on, as an empty list is what
    // SaveSelection hands to the same method.
    auto store = [&] {
        if (!name.isEmpty() && !ids.isEmpty())
            FDb->StoreSelectedPlotObservations(FCurrentDatabase, name, ids);
        ids.clear();
    };
    while (reader->NextRow(row, cells) && row < LastRow) {
        if (row == 0) continue;
        // Rows are read in order: an empty row ends the command as a value that is no id.
        if (row != expected)
            throw Failure(QStringLiteral("Row %1 of '%2' is empty").arg(expected + 1).arg(fileName));
        // After index 3 the next expected index is 4. If index 5 comes instead, the message names
        // row 5, since users count sheet rows from 1.
        ++expected;
        // A row without cells gives an empty text, which the integer test below rejects. One bad
        // id ends the import and is not counted and skipped.
        const QString idText = cells.empty() ? QString() : cells[0].Display();
        const std::optional<qint64> id = ReadInt64(idText);
        if (!id)
            throw Failure(QStringLiteral("'%1' is not a valid integer value").arg(idText));
        // Only the first seven characters name the set, so "ABCDEFGH" and "ABCDEFGX" both go into
        // "ABCDEFG". A missing second cell gives an empty name.
        const QString set = cells.size() > 1 ? cells[1].Display().left(7) : QString();
        // A change of name closes the previous set, so the rows of one set must stand together. A
        // name that returns further down leads to a second store call under it.
        if (set != name) {
            store();
            name = set;
        }
        ids << *id;
    }
    // No change of name follows the last set, so it has to be stored here.
    store();
}

// ---------------------------------------------------------------------------------------------
// The taxon list of the chosen datasets and the project restriction

int TformMain::CurrentTaxonListID() const
{
    // Zero or less means that no list has been settled, and a default is worked out: 0 when both
    // companion tables exist, otherwise 1. A default of 1 is kept for later calls, while 0 is
    // worked out again each time.
    if (FCurrentTaxonListID <= 0) {
        const bool companion = FDb && FDb->IsOpen() &&
                               FDb->TableExists(QStringLiteral("_Qmr_TaxaCrosswalk")) &&
                               FDb->TableExists(QStringLiteral("_Qmr_Taxa"));
        FCurrentTaxonListID = companion ? 0 : 1;
    }
    return FCurrentTaxonListID;
}

// The argument is not used. The list follows from the ticked datasets or, without any, from the
// focused node. The result 0 stands for no single list, and CurrentTaxonListID then puts its
// default in place.
void TformMain::SetCurrentTaxonListID(int)
{
    int value = 0;
    const TIndexTreeModel& model = VTIndex->Model();
    const QList<QModelIndex> nodes = model.NodesInOrder();
    bool ticked = false;
    for (const QModelIndex& index : nodes) {
        const PIndex node = VTIndex->NodeData(index);
        if (!node || node->Level != itDataset || !model.IsChecked(index)) continue;
        ticked = true;
        // The first dataset with a list sets the value, and a different list resets it to 0 and
        // ends the loop. Lists 0, 4, 4 give 4, because a dataset without a list has no say; lists
        // 4, 6 give 0.
        if (value == 0)
            value = node->TaxonListID;
        else if (node->TaxonListID > 0 && node->TaxonListID != value) {
            value = 0;
            break;
        }
    }
    // Ticks go before focus: once a dataset is ticked, the focused node is not considered, even
    // when the ticked ones disagree.
    if (!ticked) {
        const QModelIndex focused = VTIndex->currentIndex();
        const PIndex node = VTIndex->NodeData(focused);
        // Relies on the order of TIndexType: nodes at itFlora or a later level supply their own
        // list, and earlier levels are judged by what lies below them.
        if (node && node->Level >= itFlora) {
            value = node->TaxonListID;
        } else if (node) {
            const qsizetype start = nodes.indexOf(focused);
            const int depth = TIndexTreeModel::Depth(focused);
            QSet<int> lists;
            // The nodes are in tree order, so the descendants follow the focused node directly. If
            // it is not in the list, start is -1, i begins at 0 and the test i >= 1 ends the loop
            // at once.
            for (qsizetype i = start + 1; i >= 1 && i < nodes.size(); ++i) {
                // The first node that is no deeper than the focused one lies outside its branch.
                if (TIndexTreeModel::Depth(nodes[i]) <= depth) break;
                const PIndex below = VTIndex->NodeData(nodes[i]);
                if (below && below->Level == itFlora) {
                    value = below->TaxonListID;
                    lists.insert(below->TaxonListID);
                }
            }
            // The value holds the last list met, which is right only if all of them were the same.
            // Two different lists under the node give 0.
            if (lists.size() > 1) value = 0;
        }
    }
    FCurrentTaxonListID = value;
}

void TformMain::ApplyProjectChoice()
{
    // 1.
    FEVAProject = epNone;
    // An entry without data, or no entry at all, converts to 0 and is handled as no project.
    const int value = cmxProjects->currentData().toString().toInt();
    // The field has 8 bits, so a value outside its range is held at the limit: 200 becomes 127 and
    // does not wrap to -56.
    FProject = qint8(qBound(-128, value, 127));
    // 3. and 4.
    if (FProject != 0) {
        // The two EVA choices are recognised by their shown text in lower case and leave the ticks
        // alone. Changing those texts in the list would send them to RestrictToProject.
        const QString text = cmxProjects->currentText().toLower();
        if (text == QLatin1String("eva project"))
            FEVAProject = epEVA;
        else if (text == QLatin1String("eva+ project"))
            FEVAProject = epEVAplus;
        else if (!RestrictToProject()) {
            GeneralFunctions::ShowWarning(QStringLiteral("No dataset connected to project '") +
                                          cmxProjects->currentText() + QStringLiteral("'"));
            // Keeps the reset of the combo box from sending its change signal, which could start
            // this handling again.
            const QSignalBlocker block(cmxProjects);
            cmxProjects->setCurrentIndex(-1);
        }
    } else {
        // Without a project every ticked node is unticked. Nodes that are already clear are not
        // written, which saves needless change signals.
        TIndexTreeModel& model = VTIndex->Model();
        for (const QModelIndex& index : model.NodesInOrder())
            if (model.IsChecked(index)) model.setData(index, Qt::Unchecked, Qt::CheckStateRole);
    }
    // Must follow the changes to the ticks, as the taxon list is derived from them.
    SetCurrentTaxonListID(0);
    // 5. A database overview on show counts again for the project chosen.
    if (auto* overview =
            panelContent->findChild<TframeMetadata*>(TframeMetadata::ComponentName))
        overview->Show();
    UpdateActions();
}

// Makes the ticks match the project's datasets. It returns false before touching the tree when the
// project has none, and the caller then shows its warning.
bool TformMain::RestrictToProject()
{
    const TArrayOfWord ids = FDb->GetDatasetIDsByProjectID(quint16(FProject));
    if (ids.isEmpty()) return false;
    VTIndex->expand(VTIndex->currentIndex());
    TIndexTreeModel& model = VTIndex->Model();
    // Ticking can change many nodes, so painting is held back until the loop is done.
    VTIndex->setUpdatesEnabled(false);
    for (const QModelIndex& index : model.NodesInOrder()) {
        const PIndex node = VTIndex->NodeData(index);
        if (!node || node->Level != itDataset) continue;
        // The project's ids are 16-bit values, so the node's id is brought to the same type for
        // the comparison.
        const bool inProject = ids.contains(quint16(node->DatasetID));
        // Writes only the differences: with datasets 3 and 5 ticked and a project of 5 and 8, 3 is
        // cleared, 8 is ticked and 5 is left alone.
        if (model.IsChecked(index) != inProject)
            model.setData(index, inProject ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    VTIndex->setUpdatesEnabled(true);
    return true;
}
