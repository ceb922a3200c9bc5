/*
 * Shows the custodians with their numbers of plot observations and writes files for the ticked
 * ones. Fill loads the grid and, in the same order, FRows, from which the export takes addresses
 * and counts. For one access regime the export writes a zip archive with a plot list for each
 * ticked custodian who has such plots, then a text file with the addresses and the e-mail text.
 * The Save button exports the ticked rows of the grid as a table instead.
 */
#include "ExportCustodiansForm.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <cstdio>
#include <QTableWidget>
#include <QVBoxLayout>
#include <zip.h>

#include "platform/fs/TemporaryFiles.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/TableItems.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Workbook.h"

namespace {

// Indexed by the number of the access regime, like Row::Counts: 1 free, 2 semi-restricted, 3
// restricted. The empty entry only fills place 0.
const char* DefaultNames[] = {"", "email_free.txt", "email_semirestricted.txt",
                              "email_restricted.txt"};

// QSaveFile replaces the target at commit, so a failed or short write leaves an existing file as
// it was.
void WriteText(const QString& fileName, const QByteArray& bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(TformPicklistCustodians::WriteFailed.arg(fileName, file.errorString())
                                     .toStdString());
}

// A zip archive (deflate) with one member; written beside the target and renamed over it.
void WriteZip(const QString& fileName, const QString& member, const QByteArray& bytes)
{
    fs::RemoveStaleTemporaries(QFileInfo(fileName).absolutePath(), QFileInfo(fileName).fileName());
    const QString temporary = fs::TemporaryNameFor(fileName);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(temporary).constData(), ZIP_CREATE | ZIP_TRUNCATE,
                              &error);
    if (!archive)
        throw std::runtime_error(
            TformPicklistCustodians::WriteFailed.arg(fileName, QString::number(error)).toStdString());
    // The final 0 tells libzip not to take over the buffer. It is read only in zip_close, so the
    // bytes have to live until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.constData(),
                                             static_cast<zip_uint64_t>(bytes.size()), 0);
    const zip_int64_t index =
        source ? zip_file_add(archive, member.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // The archive owns the source only once zip_file_add has succeeded; after a failure it
        // must be freed here.
        if (source) zip_source_free(source);
        zip_discard(archive);
        throw std::runtime_error(TformPicklistCustodians::WriteFailed.arg(fileName, QStringLiteral("zip"))
                                     .toStdString());
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    // The file is really written here. When that fails the archive stays open, so its message is
    // read first and then it is discarded.
    if (zip_close(archive) != 0) {
        const QString message = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        QFile::remove(temporary);
        throw std::runtime_error(TformPicklistCustodians::WriteFailed.arg(fileName, message).toStdString());
    }
    // rename() replaces the old file in one step: it is never lost half-way.
    if (std::rename(QFile::encodeName(temporary).constData(),
                    QFile::encodeName(fileName).constData()) != 0) {
        QFile::remove(temporary);
        throw std::runtime_error(
            TformPicklistCustodians::WriteFailed.arg(fileName, QStringLiteral("rename")).toStdString());
    }
}

}  // namespace

TformPicklistCustodians::TformPicklistCustodians(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formPicklistCustodians"), parent)
{
    setWindowTitle(Caption);
    resize(1000, 480);
    auto* layout = new QVBoxLayout(RzPanel1);
    Grid = new QTableWidget(0, 11, RzPanel1);
    Grid->setObjectName(QStringLiteral("Grid"));
    // The order of the headings has to match the column constants with which Fill and the exports
    // address the cells.
    Grid->setHorizontalHeaderLabels(
        {QStringLiteral("Select"), QStringLiteral("GUID"), QStringLiteral("Name custodian"),
         QStringLiteral("Institution custodian"), QStringLiteral("Email custodian"),
         QStringLiteral("Email deputy custodian"), QStringLiteral("Email associated custodian"),
         QStringLiteral("# plot observations"), QStringLiteral("# free"),
         QStringLiteral("# semi-restricted"), QStringLiteral("# restricted")});
    layout->addWidget(Grid, 1);
    auto* form = new QFormLayout();
    edtApplName = new QLineEdit(RzPanel1);
    edtApplName->setObjectName(QStringLiteral("edtApplName"));
    edtApplicationLink = new QLineEdit(RzPanel1);
    edtApplicationLink->setObjectName(QStringLiteral("edtApplicationLink"));
    form->addRow(QStringLiteral("Applicant name"), edtApplName);
    form->addRow(QStringLiteral("Link to application"), edtApplicationLink);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout();
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, RzPanel1);
        b->setObjectName(QLatin1String(name));
        // In a dialog the Enter key in one of the edits would otherwise press an auto-default
        // button and start an export.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnFree = button("btnFree", QStringLiteral("Free"));
    btnSemiRestricted = button("btnSemiRestricted", QStringLiteral("Semi-restricted"));
    btnRestricted = button("btnRestricted", QStringLiteral("Restricted"));
    btnSave = button("btnSave", QStringLiteral("Save"));
    layout->addLayout(buttons);
    for (QPushButton* b : {btnFree, btnSemiRestricted, btnRestricted}) b->setEnabled(false);

    // An exception must not leave a slot, so each button runs its work through this wrapper, which
    // shows the error.
    auto guarded = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    };
    // The wrapper is a local of the constructor, so the connections capture it by copy; a
    // reference would dangle at the first click.
    connect(btnFree, &QPushButton::clicked, this, [=, this] { guarded([&] { CheckApplicant(arFree); }); });
    connect(btnSemiRestricted, &QPushButton::clicked, this,
            [=, this] { guarded([&] { CheckApplicant(arSemiRestricted); }); });
    connect(btnRestricted, &QPushButton::clicked, this,
            [=, this] { guarded([&] { CheckApplicant(arRestricted); }); });
    connect(btnSave, &QPushButton::clicked, this, [=, this] { guarded([&] { ExportCustodianTable(); }); });
}

// Replaces the earlier contents. Grid row i belongs to FRows[i], and the export relies on that:
// sorting or removing grid rows alone would pair ticks with the wrong custodian.
void TformPicklistCustodians::Fill(const TOwnedList<TCustodian>& custodians)
{
    Grid->setRowCount(static_cast<int>(custodians.size()));
    FRows.clear();
    // Records for each regime whether at least one custodian has plots in it, which decides the
    // buttons below. Place 0, the total, is not used.
    bool any[4] = {false, false, false, false};
    for (int i = 0; i < static_cast<int>(custodians.size()); ++i) {
        const TCustodian& c = *custodians[static_cast<size_t>(i)];
        Row row;
        row.ID = c.ID;
        row.Email = c.Email;
        row.EmailDeputy = c.EmailDeputy;
        row.EmailAssociated = c.EmailAssociated;
        row.Counts[0] = c.NrOfPlotObs;
        row.Counts[1] = c.Free;
        row.Counts[2] = c.SemiRestricted;
        row.Counts[3] = c.Restricted;
        for (int r = 1; r <= 3; ++r) any[r] = any[r] || row.Counts[r] > 0;
        FRows.push_back(row);
        // Rows with a custodian name start ticked, except the one with id 15. The GUID column
        // starts unticked.
        Grid->setItem(i, colSelect, ui::CheckItem(!c.NameCustodian.isEmpty() && c.ID != 15));
        Grid->setItem(i, colGUID, ui::CheckItem(false));
        Grid->setItem(i, colName, ui::TextItem(c.NameCustodian));
        Grid->setItem(i, colInstitution, ui::TextItem(c.Institution));
        Grid->setItem(i, colEmail, ui::TextItem(c.Email));
        Grid->setItem(i, colEmailDeputy, ui::TextItem(c.EmailDeputy));
        Grid->setItem(i, colEmailAssociated, ui::TextItem(c.EmailAssociated));
        for (int k = 0; k < 4; ++k)
            Grid->setItem(i, colCount + k, ui::TextItem(QString::number(row.Counts[k]), false, Qt::AlignRight | Qt::AlignVCenter));
    }
    btnFree->setEnabled(any[1]);
    btnSemiRestricted->setEnabled(any[2]);
    btnRestricted->setEnabled(any[3]);
}

// A cell without an item counts as not ticked.
bool TformPicklistCustodians::Ticked(int row, int column) const
{
    const QTableWidgetItem* item = Grid->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

// Takes the part before the at sign and replaces everything but unaccented letters, digits, "-"
// and "_": "plots.west" becomes "plots_west". If nothing but underscores is left, or nothing at
// all, the id serves instead, as in "custodian7".
QString TformPicklistCustodians::ArchiveBaseName(const QString& email, int custodianID)
{
    QString name = email.section(QLatin1Char('@'), 0, 0).trimmed();
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ||
            c.unicode() > 127)
            c = QLatin1Char('_');
    if (name.isEmpty() || name.count(QLatin1Char('_')) == name.size())
        name = QStringLiteral("custodian%1").arg(custodianID);
    return name;
}

// Both inputs are required because they replace the placeholders in the e-mail text.
void TformPicklistCustodians::CheckApplicant(TAccessRegime regime)
{
    if (edtApplName->text().trimmed().isEmpty() || edtApplicationLink->text().trimmed().isEmpty()) {
        GeneralFunctions::ShowWarning(ApplicantMissing);
        return;
    }
    WriteEmailLists(regime);
}

// The summary file is written last. An error on the way therefore leaves the archives made so far,
// but no new summary. Cancelling the file dialog writes nothing.
void TformPicklistCustodians::WriteEmailLists(TAccessRegime regime)
{
    if (FRows.empty()) return;
    const int r = static_cast<int>(regime);
    const QString summary = ui::Dialogs().SaveFileName(
        QStringLiteral("Save"), QStringLiteral("Text files (*.txt)|*.txt"),
        QLatin1String(DefaultNames[r]));
    if (summary.isEmpty()) return;
    // The user chooses only the summary file; the archives go into the same folder.
    const QDir folder = QFileInfo(summary).absoluteDir();
    ui::WaitCursor wait;

    QString custodians = QStringLiteral("Custodians: ");
    QString deputies = QStringLiteral("Deputy custodians: ");
    QStringList used;
    TmodDb& db = MainWindow().Db();
    for (int i = 0; i < static_cast<int>(FRows.size()); ++i) {
        const Row& row = FRows[static_cast<size_t>(i)];
        // A ticked custodian without plots in this regime gets no archive and is left out of the
        // address lists.
        if (!Ticked(i, colSelect) || row.Counts[r] == 0) continue;
        custodians += row.Email + QLatin1Char(';');
        for (const QString& other : {row.EmailDeputy, row.EmailAssociated})
            if (!other.isEmpty()) deputies += other + QLatin1Char(';');
        const bool withGUID = Ticked(i, colGUID);
        // The list starts with the heading of the tab-separated text and is passed on for the plot
        // rows, so the GUID heading has to depend on the same flag as the query.
        QStringList lines{withGUID ? QStringLiteral("Database\tReleve\tGUID")
                                   : QStringLiteral("Database\tReleve")};
        db.GetCustodianData(static_cast<quint16>(row.ID), regime, lines, withGUID);
        // Two custodians with the same name before the at sign get two archives.
        QString base = ArchiveBaseName(row.Email, row.ID);
        // A second "info" becomes "info_2" and a third "info_3". Names are compared in lower case
        // because some file systems treat "Info" and "info" as one file.
        for (int n = 2; used.contains(base.toLower()); ++n)
            base = ArchiveBaseName(row.Email, row.ID) + QLatin1Char('_') + QString::number(n);
        used << base.toLower();
        WriteZip(folder.filePath(base + QStringLiteral(".zip")), base + QStringLiteral(".txt"),
                 (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }
    QString subject;
    QString body;
    db.GetEmailBody(regime, subject, body);
    // The placeholders begin alike, but the closing bracket keeps the shorter one from matching
    // inside the longer.
    body.replace(QStringLiteral("[APPLICATION]"), edtApplicationLink->text());
    body.replace(QStringLiteral("[APPLICANT]"), edtApplName->text());
    const QStringList text{custodians, QString(), deputies, QString(),
                           QStringLiteral("Subject: ") + subject, QString(),
                           QStringLiteral("Body text: ") + body};
    WriteText(summary, (text.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

// Writes the columns from the custodian's name to the restricted count; the two tick columns are
// left out.
void TformPicklistCustodians::ExportCustodianTable()
{
    const QString fileName = ui::Dialogs().SaveFileName(
        QStringLiteral("Save"),
        QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|CSV (comma separated text file) (*.csv)|*.csv"),
        QStringLiteral("Custodians.xlsx"));
    if (fileName.isEmpty()) return;
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Custodians"));
    // Subtracting colName moves the name to the first sheet column, so the total in grid column 7
    // lands in sheet column 5.
    for (int c = colName; c <= colRestricted; ++c)
        sheet.SetText(0, c - colName, Grid->horizontalHeaderItem(c)->text());
    // Row 0 holds the headings. The sheet row is counted apart from the grid row so that unticked
    // rows leave no gaps: ticked rows 0 and 2 go to sheet rows 1 and 2.
    int out = 1;
    for (int i = 0; i < Grid->rowCount(); ++i) {
        if (!Ticked(i, colSelect)) continue;
        for (int c = colName; c <= colRestricted; ++c) {
            const QString text = Grid->item(i, c)->text();
            // Counts are written as numbers, not text, so that a spreadsheet can add and sort
            // them.
            if (c >= colCount)
                sheet.SetNumber(out, c - colName, text.toDouble());
            else
                sheet.SetText(out, c - colName, text);
        }
        ++out;
    }
    GeneralFunctions::SaveWorkbook(book, fileName, QString());
}
