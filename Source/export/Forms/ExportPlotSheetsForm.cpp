/*
 * Joins two queries over the current selection into sheets or text blocks. The species rows are
 * first collected by plot observation; then one pass over the header rows starts a new block
 * whenever the plot observation number changes, after adding the species of the previous one. This
 * relies on the header rows of a plot observation following each other. Output is built up in
 * memory, as a workbook or a list of lines, and the file is written after the last row has been
 * read.
 */
#include "ExportPlotSheetsForm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "export/ExportFiles.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Workbook.h"

namespace {

// Name and vernacular name are stored with line breaks already replaced; stratum and cover code
// are kept as read.
struct TSpeciesRecord {
    QString KS2Name;
    QString Stratum;
    QString CoverCode;
    QString VernacularName;
};

// The print margins of every sheet, in inches.
const workbook::PageMargins SheetMargins{0.748, 0.748, 0.984, 0.984, 0.5, 0.5};

// The title in bold; labels and values wrap within their columns and keep to the top of their
// row, values aligned to the left also when they are numbers.
workbook::CellStyle TitleStyle()
{
    workbook::CellStyle style;
    style.Bold = true;
    return style;
}

workbook::CellStyle LabelStyle()
{
    workbook::CellStyle style;
    style.Vertical = workbook::CellStyle::VAlign::Top;
    style.Wrap = true;
    return style;
}

workbook::CellStyle ValueStyle()
{
    workbook::CellStyle style = LabelStyle();
    style.Horizontal = workbook::CellStyle::HAlign::Left;
    return style;
}

// Pads but does not cut: at width 4 "ab" gets two blanks, while "abcde" stays whole and pushes the
// columns after it to the right.
QString Pad(const QString& text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

// Each break character becomes a blank of its own, so the length is kept and a CR LF pair leaves
// two blanks. A break left in a value would split a line of the text file.
QString OneLine(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    return text;
}

}  // namespace

TformExportPlotSheets::TformExportPlotSheets(MainWindowServices& mainWindow, QWidget* parent)
    : TformExportBase(mainWindow, QStringLiteral("formExportPlotSheets"), parent)
{
    setWindowTitle(QStringLiteral("Export to plot sheets"));
    setFixedSize(530, 230);
    SaveDialog = {windowTitle(), Filter, QStringLiteral(".xlsx")};
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Select profile"), this));
    cmxProfile = new QComboBox(this);
    cmxProfile->setObjectName(QStringLiteral("cmxProfile"));
    row->addWidget(cmxProfile, 1);
    ClientLayout()->addLayout(row);
    lblMessage->setText(CollectingMessage);
    lblMessage->hide();
    if (GeneralFunctions::IsDeveloper())
        edtFileName->setText(MainWindow().Registry().ReadString(
            QStringLiteral("General"), QStringLiteral("PlotSheetsFile"), QString()));
}

void TformExportPlotSheets::showEvent(QShowEvent* event)
{
    TformExportBase::showEvent(event);
    // The profiles are filled at the first show and not in the constructor, so that SetProfileID
    // can be called in between.
    if (FShown) return;
    FShown = true;
    FillProfiles();
}

void TformExportPlotSheets::FillProfiles()
{
    cmxProfile->clear();
    cmxProfile->addItem(QStringLiteral("Default Reridure2 fields"), 0);
    TOwnedList<TProfile> profiles;
    MainWindow().Db().GetProfiles(profiles);
    for (const auto& profile : profiles) cmxProfile->addItem(profile->Name, profile->ID);
    // An ID below 1 selects the default entry. A profile that is no longer in the list gives -1
    // from findData, which max turns into 0, the default entry again.
    const int index = FProfileID >= 1 ? cmxProfile->findData(FProfileID) : 0;
    cmxProfile->setCurrentIndex(std::max(0, index));
}

void TformExportPlotSheets::actExportExecute()
{
    TformExportBase::actExportExecute();
    bool written = false;
    try {
        written = ExportPlotSheets();
    } catch (const std::exception& e) {
        ProgressBar->setValue(0);
        lblMessage->hide();
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    // A refused selection leaves the dialog open, as a failure does, so the user can change the
    // input and try again.
    if (written) close();
}

bool TformExportPlotSheets::ExportPlotSheets()
{
    TmodDb& db = MainWindow().Db();
    const QString fileName = edtFileName->text();
    const bool workbookMode =
        QFileInfo(fileName).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
    const int count = db.TempPlotObsCount();
    if (count <= 0) {
        GeneralFunctions::ShowWarning(NoSelectionMessage);
        return false;
    }
    if (workbookMode && count > MaxSheets) {
        GeneralFunctions::ShowWarning(TooManySheetsMessage.arg(count).arg(MaxSheets));
        return false;
    }
    lblMessage->setText(CollectingMessage);
    lblMessage->show();
    // Lets the message be painted before the long work starts.
    QCoreApplication::processEvents();
    ui::WaitCursor wait;

    workbook::Workbook book;
    // The names are placeholders: a sheet is renamed to its plot observation number when it is put
    // to use below.
    if (workbookMode)
        for (int i = 1; i <= count; ++i)
            book.AddSheet(QStringLiteral("Sheet%1").arg(i)).SetMargins(SheetMargins);
    QStringList lines;

    // The field list is a member and would otherwise still hold the fields of an earlier run with
    // another profile.
    FHeaderFields.Clear();
    const int profile = cmxProfile->currentData().toInt();
    if (profile != 0)
        db.GetHeaderFields(profile, FHeaderFields, false);
    else
        db.GetHeaderFields(QStringLiteral("-999"), true, FHeaderFields, false, true, false);

    // Filled before the header pass, so that a block finds its species without a query of its own.
    // Within a plot observation the order of the query is kept.
    QHash<qint64, std::vector<TSpeciesRecord>> species;
    {
        // The %s in the query text is a slot for an extra condition. It stays empty here, while
        // the header query excludes synoptic plot observations; species read for those are not
        // looked up later.
        auto st = db.DBMain.Prepare(
            GeneralFunctions::ResourceText(QStringLiteral("V_SPECIESDATASELECTION"))
                .replace(QLatin1String("%s"), QString()));
        while (st->Step() == TDISQLite3Statement::StepRow) {
            QString name = st->Column_Str(2);
            // Column 6 supplies the name when column 2 is empty.
            if (name.isEmpty()) name = st->Column_Str(6);
            name = OneLine(name);
            // 40 is the width of the name column in the text file; a worksheet gets the full name.
            if (!workbookMode && name.size() > 40) name.truncate(40);
            species[st->Column_Int64(1)].push_back(
                {name, st->Column_Str(3), st->Column_Str(4), OneLine(st->Column_Str(22))});
        }
    }

    workbook::Sheet* sheet = nullptr;
    int sheetIndex = -1;
    int r = 0;  // the current row, from 1
    // Closes the block of one plot observation, so it runs when the next one begins and once more
    // after the loop. In a workbook it skips one row first: with the last header pair in row 10,
    // the species start in row 12, which is index 11 for the sheet.
    auto writeSpecies = [&](qint64 plotObsID) {
        const auto records = species.constFind(plotObsID);
        if (workbookMode) {
            ++r;
            if (records == species.constEnd()) return;
            for (const TSpeciesRecord& s : *records) {
                ++r;
                sheet->SetText(r - 1, 0, s.KS2Name);
                if (!s.Stratum.isEmpty()) sheet->SetText(r - 1, 1, s.Stratum);
                if (!s.CoverCode.isEmpty()) sheet->SetText(r - 1, 2, s.CoverCode);
                if (!s.VernacularName.isEmpty()) sheet->SetText(r - 1, 3, s.VernacularName);
            }
        } else {
            lines << QString(40, QLatin1Char('-'));
            if (records == species.constEnd()) return;
            // The fields start at characters 1, 41, 45 and 49, as long as stratum and cover code
            // fit their 4 characters.
            for (const TSpeciesRecord& s : *records)
                lines << Pad(s.KS2Name, 40) + Pad(s.Stratum, 4) + Pad(s.CoverCode, 4) +
                             s.VernacularName;
        }
    };

    auto st = db.DBMain.Prepare(
        GeneralFunctions::ResourceText(QStringLiteral("V_HEADERDATASELECTION"))
            .replace(QLatin1String("%s"), QStringLiteral(" AND plotobservations.synoptic = 0")));
    bool any = false;
    qint64 previous = 0;
    int j = 0;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const qint64 plotObsID = st->Column_Int64(2);
        // The flag marks the first row, so the starting value 0 of previous is not mistaken for a
        // plot observation number.
        if (!any || plotObsID != previous) {
            if (any) {
                ++j;
                // j counts finished blocks: with 3 plot observations the bar goes to 33 and 66,
                // and the line after the loop sets 100.
                ProgressBar->setValue(static_cast<int>(j * 100.0 / count));
                QCoreApplication::processEvents();
                writeSpecies(previous);
                if (workbookMode)
                    r += 2;
                else
                    lines << QString() << QString();
            }
            any = true;
            previous = plotObsID;
            const QString title = QStringLiteral("Plot observation %1").arg(plotObsID);
            if (workbookMode) {
                // Sheets are taken in reading order, starting from index -1 plus one. The header
                // query must not yield more plot observations than were counted when the sheets
                // were added.
                sheet = &book.SheetAt(++sheetIndex);
                sheet->SetName(QString::number(plotObsID));
                sheet->SetColumnWidth(0, 9000 / 256.0);
                sheet->SetColumnWidth(1, 750 / 256.0);
                sheet->SetColumnWidth(2, 850 / 256.0);
                sheet->SetColumnWidth(3, 11000 / 256.0);
                r = 1;
                sheet->SetText(0, 0, title);
                sheet->SetStyle(0, 0, TitleStyle());
            } else {
                lines << QStringLiteral("=> ") + title;
            }
        }
        // This check stands after the start of the block, so a plot observation without header
        // data still gets its title and species.
        if (st->Column_IsNull(3)) continue;
        const TKSField* field = FHeaderFields.GetItemByID(st->Column_Int(3));
        // Here the chosen profile takes effect: a field missing from FHeaderFields is left out.
        if (!field) continue;
        QString value;
        // The first filled column from 5 to 8 gives the value; an empty text counts as unfilled.
        // Column 8 is read as a number with up to 15 significant digits, so 12.5 is written as
        // "12.5".
        for (int c = 5; c <= 8 && value.isEmpty(); ++c)
            if (!st->Column_IsNull(c))
                value = c == 8 ? QString::number(st->Column_Double(8), 'g', 15) : st->Column_Str(c);
        // Dates arrive as Julian day numbers: 2451545 becomes 2000/01/01. Text that is no number
        // is kept as it is, and a number without a valid date gives an empty value.
        if (field->DataType == dtDate && !value.isEmpty()) {
            double day = 0;
            if (GeneralFunctions::TryStrToFloatDot(value, day)) {
                const QDate date = QDateFromDateTime(JulianDayToDate(day));
                value = date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : QString();
            }
        }
        value = OneLine(value);
        if (workbookMode) {
            ++r;
            sheet->SetText(r - 1, 0, field->Description);
            sheet->SetStyle(r - 1, 0, LabelStyle());
            if (!value.isEmpty()) sheet->SetText(r - 1, 3, value);
            sheet->SetStyle(r - 1, 3, ValueStyle());
        } else {
            lines << Pad(field->Description, 40) + value;
        }
    }
    // No change of number follows the last plot observation, so its species are written here. With
    // no header rows there is no current sheet and nothing to close.
    if (any) writeSpecies(previous);
    ProgressBar->setValue(100);

    if (workbookMode) {
        book.Save(fileName);
    } else {
        TExportFiles files;
        const int out = files.Open(fileName);
        // The last line gets its CR LF too, and Commit follows once the write has gone through.
        files.Write(out, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        files.Commit();
    }
    lblMessage->hide();
    return true;
}
