// Exports that the main window writes itself: the list of the custodians of the selection's
// datasets and the e-mails to those custodians with that list as attachment, the ids of the
// selection, its species occurrences, bibliographic references, classification statistics and
// the two fixed-format files of the maintainer mode.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include "MainForm.h"
#include "core/CompanionTaxonomy.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/StatusScope.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/FileFilters.h"
#include "platform/workbook/Workbook.h"
#include "reference/Forms/ExportCustodiansForm.h"
#include "shell/MainWindowExports.h"

// Fills FHandlers with the export commands, keyed by action name. Handlers that work on the
// selection call CheckSelection(false) before the command, and the command then decides for itself
// whether enough is selected to go on. A cancelled file dialog ends a command without any message.
void TformMain::RegisterExportHandlers()
{
    // Assignment through the index operator means that a name registered twice keeps the later
    // handler.
    auto on = [this](const char* name, std::function<void()> handler) {
        FHandlers[QString::fromLatin1(name)] = std::move(handler);
    };
    // The empty file name makes ExportCustodianList ask for a target and report completion;
    // SendCustodianEmails passes a name and gets neither.
    on("actExportCustodiansList", [this] {
        CheckSelection(false);
        ExportCustodianList(QString());
    });
    on("actExportCustodians", [this] {
        CheckSelection(false);
        SendCustodianEmails();
    });
    // Turns a pointer to a member function into a handler. The inner lambda holds copies of this
    // and of the pointer, so the handler stays usable after the registration has returned.
    auto withSelection = [this](void (TformMain::*command)()) {
        return [this, command] {
            CheckSelection(false);
            (this->*command)();
        };
    };
    on("actExportPlotObservationIDs", withSelection(&TformMain::ExportPlotObservationIDs));
    on("actExportSpeciesOccurrences", withSelection(&TformMain::ExportSpeciesOccurrences));
    on("actExportReferences", withSelection(&TformMain::ExportReferences));
    // ExportAllReferences never tests for a selection, so no CheckSelection precedes it.
    on("actDatabaseExportAllReferences", [this] { ExportAllReferences(); });
    on("actExportSPlotFile", [this] {
        const QString file = ui::Dialogs().SaveFileName(
            QStringLiteral("sPlot file"), QStringLiteral("CSV (comma delimited file) (*.csv)|*.csv"),
            QStringLiteral("sPlot.csv"));
        if (file.isEmpty()) return;
        {
            // The inner block ends the wait cursor before the completion message comes up.
            ui::WaitCursor wait;
            ExportToSPlot(*FDb, file);
        }
        GeneralFunctions::ShowInfo(QStringLiteral("Export to sPlot file completed"));
    });
    on("actExportTaxonomicBackboneEVA", [this] { ExportTaxonomicBackbone(); });
    on("actExportCorvaneResults", [this] { ExportCorvaneStatistics(); });
    on("actExportAster", withSelection(&TformMain::ExportAster));
    on("actExportEStar", withSelection(&TformMain::ExportEStar));
}

namespace {

// The current selection holds plot observations; otherwise says so.
bool SelectionGiven(TmodDb& db)
{
    // The exports call this before they ask for a file name, so an empty selection gives the
    // warning and no file dialog.
    if (db.TempPlotObsCount() > 0) return true;
    GeneralFunctions::ShowWarning(NoSelectionMessage);
    return false;
}

}  // namespace

void TformMain::ExportPlotObservationIDs()
{
    if (!SelectionGiven(*FDb)) return;
    const QString file = ui::Dialogs().SaveFileName(
        QStringLiteral("Plot observation ID's"), TextFilter, QStringLiteral("PlotObservationIDs.txt"));
    if (file.isEmpty()) return;
    ui::WaitCursor wait;
    // The lines are collected in full as an argument before WriteTextLines starts, so a query that
    // throws leaves an existing file of that name untouched.
    MainWindowExports::WriteTextLines(file, MainWindowExports::PlotObservationIDLines(*FDb));
}

void TformMain::ExportTaxonomicBackbone()
{
    // The date in the proposed name is written year first, without separators that a file
    // name cannot hold.
    const QString file = ui::Dialogs().SaveFileName(
        QStringLiteral("Taxonomic backbone EVA"),
        QStringLiteral("CSV (tab delimited file) (*.csv)|*.csv"),
        QStringLiteral("TaxonomicBackBoneEVA_") + QDate::currentDate().toString(Qt::ISODate) +
            QStringLiteral(".csv"));
    if (file.isEmpty()) return;
    ui::WaitCursor wait;
    MainWindowExports::WriteTextLines(file, MainWindowExports::TaxonomicBackboneLines(*FDb));
}

void TformMain::ExportSpeciesOccurrences()
{
    if (!SelectionGiven(*FDb)) return;
    // 1.
    const QString file = ui::Dialogs().SaveFileName(QStringLiteral("Species occurrences"),
                                                    workbook::WritableFilter(ExcelCsvFilter),
                                                    QStringLiteral("SpeciesOccurrences.xlsx"));
    if (file.isEmpty()) return;
    // 2. to 5.
    ui::WaitCursor wait;
    workbook::Workbook book;
    // AddSheet returns a reference to the sheet inside the book, so the rows are filled in place
    // and the save below finds them there.
    MainWindowExports::FillSpeciesOccurrences(FDb->DBMain, book.AddSheet(QStringLiteral("Sheet1")));
    GeneralFunctions::SaveWorkbook(book, file, QString());
}

void TformMain::ExportReferences()
{
    if (!SelectionGiven(*FDb)) return;
    // 1.
    const QString file = ui::Dialogs().SaveFileName(
        QStringLiteral("Biblio references"),
        QStringLiteral("CSV (tab separated text file) (*.csv)|*.csv|"), QStringLiteral("References.csv"));
    if (file.isEmpty()) return;
    ui::WaitCursor wait;
    // 2. to 4.
    const QStringList lines = MainWindowExports::ReferenceLines(*FDb);
    // 5. Only a ".csv" name is written.
    if (QFileInfo(file).suffix().toLower() != QLatin1String("csv")) return;
    // The suffix is the part after the last dot, compared in lower case: "refs.v2.CSV" reaches
    // this line and "refs.txt" does not. The name is used as the dialog gave it.
    MainWindowExports::WriteTextLines(file, lines);
}

void TformMain::ExportAllReferences()
{
    // 1.
    const QString file = ui::Dialogs().SaveFileName(
        QStringLiteral("Export all references"),
        QStringLiteral("Excel 2010-2013 (*.xlsx)|*.xlsx|CSV (tab delimited file) (*.csv)|*.csv"),
        QStringLiteral("References.xlsx"));
    if (file.isEmpty()) return;
    // 2. to 5.
    workbook::Workbook book;
    {
        // The status text and the wait cursor last until the end of this block. The early returns
        // after a failed save end them too.
        const StatusScope status(*this, QStringLiteral("Exporting all references..."));
        ui::WaitCursor wait;
        // Must leave at least two sheets in the book, because the CSV branch below takes sheets 0
        // and 1 by index.
        MainWindowExports::FillAllReferences(*FDb, book);
        // 6.
        if (QFileInfo(file).suffix().toLower() != QLatin1String("csv")) {
            // In a workbook all sheets go into the one chosen file. A failed save ends the command
            // without the completion message.
            if (!GeneralFunctions::SaveWorkbook(book, file, QString())) return;
        } else {
            // X.csv gives X-<first sheet>.csv and X-<first sheet>-<second sheet>.csv.
            QString name = file;
            name.chop(4);  // the extension ".csv", in any case
            name += QLatin1Char('-') + book.SheetAt(0).Name() + QStringLiteral(".csv");
            // Each CSV file takes one sheet, so the sheet is copied into a book of its own. The
            // source book stays whole, and its second sheet is still there for the next call.
            auto sheetBook = [&book](int index) {
                workbook::Workbook one;
                one.AddSheet(book.SheetAt(index).Name()) = book.SheetAt(index);
                return one;
            };
            if (!GeneralFunctions::SaveWorkbook(sheetBook(0), name, QString())) return;
            // The name is already that of the first CSV file, so the second sheet's name is put
            // behind the first one's. With sheets A and B, "References.csv" gives
            // "References-A.csv" and then "References-A-B.csv".
            name.chop(4);
            name += QLatin1Char('-') + book.SheetAt(1).Name() + QStringLiteral(".csv");
            // When this second save fails, the first CSV file stays on disk.
            if (!GeneralFunctions::SaveWorkbook(sheetBook(1), name, QString())) return;
        }
    }
    // 7.
    GeneralFunctions::ShowWarning(QStringLiteral("Export to file with references completed"));
}

void TformMain::ExportCorvaneStatistics()
{
    if (!SelectionGiven(*FDb)) return;
    const QString file = ui::Dialogs().SaveFileName(
        QStringLiteral("CORVANE statistics"),
        QStringLiteral("CSV (comma separated text file) (*.csv)|*.csv"), QStringLiteral("Corvane.csv"));
    if (file.isEmpty()) return;
    ui::WaitCursor wait;
    MainWindowExports::WriteTextLines(file, MainWindowExports::CorvaneStatisticsLines(FDb->DBMain));
}

void TformMain::ExportAster()
{
    // The two files go side by side: the chosen ".kop" file and its ".srt" companion.
    QString file = ui::Dialogs().SaveFileName(QStringLiteral("Aster"),
                                              QStringLiteral("Aster header file (*.kop)|*.kop"),
                                              QStringLiteral("ksexport.kop"));
    if (file.isEmpty()) return;
    const QFileInfo info(file);
    // Only the last suffix is dropped: "veg.2020.kop" gives the base "veg.2020" and so the pair
    // "veg.2020.kop" and "veg.2020.srt". A name typed with another suffix still ends up as ".kop".
    const QString base = info.dir().filePath(info.completeBaseName());
    {
        ui::WaitCursor wait;
        // Both lists are read before either file is written, so a failing query cannot leave a
        // header file without its companion.
        const QStringList syntaxa = MainWindowExports::AsterSyntaxonLines(FDb->DBMain);
        const QStringList species = MainWindowExports::AsterSpeciesLines(FDb->DBMain);
        MainWindowExports::WriteTextLines(base + QStringLiteral(".kop"), syntaxa);
        MainWindowExports::WriteTextLines(base + QStringLiteral(".srt"), species);
    }
    GeneralFunctions::ShowInfo(QStringLiteral("Ready"));
}

void TformMain::ExportEStar()
{
    if (!SelectionGiven(*FDb)) return;
    const QString file = ui::Dialogs().SaveFileName(
        QStringLiteral("EStar"), QStringLiteral("CSV (comma separated text file) (*.csv)|*.csv"),
        QStringLiteral("EStar.csv"));
    if (file.isEmpty()) return;
    ui::WaitCursor wait;
    MainWindowExports::WriteTextLines(file, MainWindowExports::EStarLines(FDb->DBMain));
}

// Returns true only after the workbook has been saved; a cancelled dialog and a failed save both
// give false. With a file name given it asks nothing and reports no success, which is how
// SendCustodianEmails makes its attachment.
bool TformMain::ExportCustodianList(const QString& fileName)
{
    // 1.
    QString target = fileName;
    if (target.isEmpty()) {
        target = ui::Dialogs().SaveFileName(QStringLiteral("List of (deputy) custodians"),
                                            workbook::WritableFilter(ExcelCsvFilter),
                                            QStringLiteral("Custodians.xlsx"));
        if (target.isEmpty()) return false;
    }
    // 2. and 3.
    workbook::Workbook book;
    {
        // The block ends the wait cursor and the database statement before the workbook is saved.
        ui::WaitCursor wait;
        workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
        const QStringList titles{QStringLiteral("Dataset name"),
                                 QStringLiteral("Dataset group"),
                                 QStringLiteral("GIVD code"),
                                 QStringLiteral("GIVD database name"),
                                 QStringLiteral("Custodian"),
                                 QStringLiteral("Email custodian"),
                                 QStringLiteral("Deputy custodian"),
                                 QStringLiteral("Email deputy custodian"),
                                 QStringLiteral("# of plots")};
        for (int c = 0; c < titles.size(); ++c) sheet.SetText(0, c, titles[c]);
        // 4. and 5. A GIVD code that several datasets share is looked up once.
        auto st = FDb->DBMain.Prepare(
            GeneralFunctions::ResourceText(QStringLiteral("V_METADATACUSTODIANS")).trimmed() +
            QStringLiteral(" GROUP BY 1"));
        // Keyed by GIVD code. The test is on the key and not on the name, so a code whose name
        // comes back empty is not looked up again either.
        QHash<QString, QString> givdNames;
        int row = 0;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            // Counting up before writing keeps row 0 for the titles; the first dataset goes to row
            // 1.
            ++row;
            const QString code = st->Column_Str(2);
            if (!givdNames.contains(code)) givdNames.insert(code, GetGIVDName(code));
            sheet.SetText(row, 0, st->Column_Str(0));
            sheet.SetText(row, 1, st->Column_Str(1));
            sheet.SetText(row, 2, code);
            sheet.SetText(row, 3, givdNames.value(code));
            // Sheet column 3 holds the looked-up GIVD name, which the query does not deliver, so
            // the later query columns move up by one: query column 3 goes to sheet column 4, and 6
            // goes to 7.
            for (int c = 3; c <= 6; ++c) sheet.SetText(row, c + 1, st->Column_Str(c));
            // Written as a number and not as text. Query column 7 lands in sheet column 8 by the
            // same shift.
            sheet.SetNumber(row, 8, double(st->Column_Int64(7)));
        }
        // 6.
        sheet.FitColumns(1.1);
    }
    // 7.
    if (!GeneralFunctions::SaveWorkbook(book, target, QString())) return false;
    if (fileName.isEmpty()) GeneralFunctions::ShowWarning(QStringLiteral("Export completed"));
    return true;
}

void TformMain::SendCustodianEmails()
{
    // 1. and 2. The attachment, removed again whatever happens below.
    const QString attachment =
        QDir(GeneralFunctions::GetTempFolder()).filePath(QStringLiteral("Databaselist.xlsx"));
    // The destructor also runs on the early returns and on an exception. QFile::remove merely
    // returns false when the file was never written, so the guard can be set up before the export.
    struct RemoveFile {
        QString Path;
        ~RemoveFile() { QFile::remove(Path); }
    } removeAttachment{attachment};
    // Declared before the form and therefore destroyed after it.
    TOwnedList<TCustodian> custodians;
    {
        const StatusScope status(*this, QStringLiteral("Preparing attachments for emails..."));
        // A list that could not be saved ends the command here, before custodians are collected or
        // a dialog opens.
        if (!ExportCustodianList(attachment)) return;
        // 3.
        ui::WaitCursor wait;
        FDb->GetCustodiansForSelection(custodians);
    }
    // 4. Plot observations of datasets without custodian come as one entry without id.
    if (std::none_of(custodians.begin(), custodians.end(),
                     [](const auto& c) { return c->ID > 0; })) {
        // An empty list leads here too, since none_of is true for it. Entries with ids 0 and 12
        // would open the dialog, because one real custodian is enough.
        GeneralFunctions::ShowWarning(
            QStringLiteral("No custodians defined for the selected plot observations"));
        return;
    }
    TformPicklistCustodians form(*this, this);
    form.Fill(custodians);
    // Runs until the dialog is closed. Only then do the locals go out of scope and the attachment
    // is removed, so the file exists as long as the user can send from the form.
    form.exec();
}
