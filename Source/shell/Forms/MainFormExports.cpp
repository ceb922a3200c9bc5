// Exports that the main window writes itself: the list of the custodians of the selection's
// datasets, and the e-mails to those custodians with that list as attachment.
#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>

#include "MainForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/StatusScope.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/FileFilters.h"
#include "platform/workbook/Workbook.h"
#include "reference/Forms/ExportCustodiansForm.h"

void TformMain::RegisterExportHandlers()
{
    auto on = [this](const char* name, std::function<void()> handler) {
        FHandlers[QString::fromLatin1(name)] = std::move(handler);
    };
    on("actExportCustodiansList", [this] {
        CheckSelection(false);
        ExportCustodianList(QString());
    });
    on("actExportCustodians", [this] {
        CheckSelection(false);
        SendCustodianEmails();
    });
}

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
        QHash<QString, QString> givdNames;
        int row = 0;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            ++row;
            const QString code = st->Column_Str(2);
            if (!givdNames.contains(code)) givdNames.insert(code, GetGIVDName(code));
            sheet.SetText(row, 0, st->Column_Str(0));
            sheet.SetText(row, 1, st->Column_Str(1));
            sheet.SetText(row, 2, code);
            sheet.SetText(row, 3, givdNames.value(code));
            for (int c = 3; c <= 6; ++c) sheet.SetText(row, c + 1, st->Column_Str(c));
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
    struct RemoveFile {
        QString Path;
        ~RemoveFile() { QFile::remove(Path); }
    } removeAttachment{attachment};
    TOwnedList<TCustodian> custodians;
    {
        const StatusScope status(*this, QStringLiteral("Preparing attachments for emails..."));
        if (!ExportCustodianList(attachment)) return;
        // 3.
        ui::WaitCursor wait;
        FDb->GetCustodiansForSelection(custodians);
    }
    // 4. Plot observations of datasets without custodian come as one entry without id.
    if (std::none_of(custodians.begin(), custodians.end(),
                     [](const auto& c) { return c->ID > 0; })) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("No custodians defined for the selected plot observations"));
        return;
    }
    TformPicklistCustodians form(*this, this);
    form.Fill(custodians);
    form.exec();
}
