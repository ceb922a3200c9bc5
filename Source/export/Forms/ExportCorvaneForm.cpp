/*
 * Classifies plot observations with an outside program and stores the outcome in the database.
 * ClassifySelection makes sure there is a selection and cuts it into rounds; in a round
 * WriteCornellFile writes a data and a control file, RunCorvane runs the program on the output
 * folder, and ImportResults reads the result file back. These steps must keep their order, because
 * they hand data on through files in that folder and through the set of ids of the round. The
 * system file path is put together from FFolder and the combo box, so LoadSystemFiles has to come
 * first.
 */
#include "ExportCorvaneForm.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "export/CorvaneExchange.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace {

// A failure of the outside program, shown as a warning.
struct ProgramFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Replaces the file's content or throws with the path and Qt's error text. QFile buffers its
// output, so a full disk may show up at flush rather than at write; hence both are checked. The
// file is closed on return, before the outside program needs it.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error(
            QStringLiteral("Unable to write %1: %2").arg(path, file.errorString()).toStdString());
}

}  // namespace

TformExportCorvane::TformExportCorvane(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formExportCorvane"), parent)
{
    setWindowTitle(QStringLiteral("Classify plot observations with Corvane"));
    setWindowFlag(Qt::Tool);
    setFixedSize(440, 210);
    auto* client = new QVBoxLayout(RzPanel1);
    auto* form = new QFormLayout;
    edtFolder = new QLineEdit(RzPanel1);
    edtFolder->setObjectName(QStringLiteral("edtFolder"));
    QAction* browse =
        edtFolder->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    connect(browse, &QAction::triggered, this, &TformExportCorvane::edtFolderButtonClick);
    form->addRow(QStringLiteral("Output folder"), edtFolder);
    cmxSystem = new QComboBox(RzPanel1);
    cmxSystem->setObjectName(QStringLiteral("cmxSystem"));
    form->addRow(QStringLiteral("Classification system"), cmxSystem);
    edtMaxExpose = new QSpinBox(RzPanel1);
    edtMaxExpose->setObjectName(QStringLiteral("edtMaxExpose"));
    edtMaxExpose->setRange(0, 3);
    edtMaxExpose->setValue(1);
    form->addRow(QStringLiteral("Add  CORVANE results to header data"), edtMaxExpose);
    client->addLayout(form);
    ProgressBar = new QProgressBar(RzPanel1);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    client->addWidget(ProgressBar);
    ProgressBarCycli = new QProgressBar(RzPanel1);
    ProgressBarCycli->setObjectName(QStringLiteral("ProgressBarCycli"));
    ProgressBarCycli->setRange(0, 100);
    ProgressBarCycli->setValue(0);
    client->addWidget(ProgressBarCycli);
    lblMessage = new QLabel(RzPanel1);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    client->addWidget(lblMessage);

    btnExecute = new QPushButton(QStringLiteral("Execute"), RzPanel2);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    static_cast<QBoxLayout*>(RzPanel2->layout())->insertWidget(0, btnExecute);

    // Results go to header data only for one dataset.
    const auto datasets = sqlite::ParseIdList(mainWindow.SelectedDatasets(), Qt::SkipEmptyParts);
    edtMaxExpose->setEnabled(datasets && datasets->size() == 1);
    // The setting is in seconds, the time limit in milliseconds: the default 3600 becomes
    // 3,600,000.
    TimeoutMs = mainWindow.Registry().ReadInteger(SettingsSection, QStringLiteral("TimeoutSeconds"),
                                                  3600) *
                1000;

    // Qt emits activated for a choice by the user and not for setCurrentIndex, so restoring the
    // saved index in showEvent does not write the setting again.
    connect(cmxSystem, &QComboBox::activated, this, &TformExportCorvane::cmxSystemChange);
    connect(btnExecute, &QPushButton::clicked, this, &TformExportCorvane::btnExecuteClick);
}

// The export blocks the event loop, so the label would not repaint without processEvents. That
// call also delivers pending clicks.
void TformExportCorvane::ShowMessage(const QString& text)
{
    lblMessage->setText(text);
    QCoreApplication::processEvents();
}

// Fills the box from the identification folder or, when that is not set or holds no system file,
// from Identification/ below the application folder. FFolder is left at the folder the names came
// from, because the full path is later rebuilt from it.
void TformExportCorvane::LoadSystemFiles()
{
    cmxSystem->clear();
    const auto list = [this] {
        QStringList names;
        if (FFolder.isEmpty()) return names;
        for (const QString& file : QDir(FFolder).entryList({QStringLiteral("*.sys")},
                                                           QDir::Files, QDir::Name)) {
            QString name = file;
            // The four characters of the extension go whatever their case: Forest.sys is listed as
            // Forest, FOREST.SYS as FOREST.
            name.remove(name.indexOf(QLatin1String(".sys"), 0, Qt::CaseInsensitive), 4);
            names << name;
            if (names.size() == 256) break;
        }
        return names;
    };
    FFolder = MainWindow().GetFolder(ftIdentification);
    // Paths are formed by plain concatenation, so the slash is needed; an empty folder stays
    // empty, which the lambda answers with no names.
    if (!FFolder.isEmpty() && !FFolder.endsWith(QLatin1Char('/'))) FFolder += QLatin1Char('/');
    QStringList names = list();
    if (names.isEmpty()) {
        FFolder = MainWindow().ApplicationFolder() + QStringLiteral("Identification/");
        names = list();
    }
    cmxSystem->addItems(names);
}

void TformExportCorvane::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    if (FShown) return;
    FShown = true;
    LoadSystemFiles();
    if (cmxSystem->count() == 0) {
        btnExecute->setEnabled(false);
        GeneralFunctions::ShowError(
            QStringLiteral("No CORVANE system files found in folder '%1'").arg(FFolder));
        return;
    }
    const int index =
        MainWindow().Registry().ReadInteger(SettingsSection, QStringLiteral("Sysfile"), 0);
    // The saved index may stem from a longer list: with 3 systems a stored 5 falls back to 0, as
    // does a negative value.
    cmxSystem->setCurrentIndex(index >= 0 && index < cmxSystem->count() ? index : 0);
    lblMessage->clear();
    edtFolder->setText(QDir::tempPath());
    FLogTransform = true;
    // Set here because setCurrentIndex does not lead to cmxSystemChange.
    FSysFile = FFolder + cmxSystem->currentText() + QStringLiteral(".sys");
    FPlotObservations = quint32(MainWindow().Db().TempPlotObsCount());
}

void TformExportCorvane::cmxSystemChange()
{
    FSysFile = FFolder + cmxSystem->currentText() + QStringLiteral(".sys");
    MainWindow().Registry().WriteInteger(SettingsSection, QStringLiteral("Sysfile"),
                                         cmxSystem->currentIndex());
}

void TformExportCorvane::edtFolderButtonClick()
{
    const QString folder =
        ui::Dialogs().SelectFolder(QStringLiteral("Select output folder"), edtFolder->text());
    if (!folder.isEmpty()) edtFolder->setText(folder);
}

void TformExportCorvane::btnExecuteClick()
{
    // False for an empty text, a missing path and a plain file alike, so these stop before
    // anything is written.
    if (!QFileInfo(edtFolder->text()).isDir()) {
        GeneralFunctions::ShowWarning(NoFolderMessage);
        return;
    }
    ClassifySelection();
}

// Takes the temporary selection as it is when it has observations. Otherwise it fills it from the
// dataset given by SetDatasetID or, without one, from the selected datasets, leaving out synoptic
// and deleted observations. The resulting count n sets the number of rounds.
void TformExportCorvane::ClassifySelection()
{
    TmodDb& db = MainWindow().Db();
    qint64 n = db.TempPlotObsCount();
    if (n == 0) {
        try {
            db.TempClear(true);
            QString sql = QStringLiteral(
                "SELECT o.ID FROM PlotObservations o INNER JOIN Plots p ON p.ID = o.PlotID "
                "WHERE o.Synoptic = 0 AND o.Deleted IS NULL AND p.DatasetID ");
            if (FDatasetID > 0) {
                sql += QStringLiteral("= %1").arg(FDatasetID);
            } else {
                const auto ids =
                    sqlite::ParseIdList(MainWindow().SelectedDatasets(), Qt::SkipEmptyParts);
                if (!ids || ids->empty()) return;
                sql += QStringLiteral("IN (%1)").arg(sqlite::IdList(*ids));
            }
            auto st = db.DBMain.Prepare(sql + QStringLiteral(" ORDER BY o.ID"));
            // The ids are collected first and the statement is released before
            // TempAddPlotObservationID is called, so this read is no longer open while the
            // selection is filled.
            TArrayOfInt64 found;
            while (st->Step() == TDISQLite3Statement::StepRow) found.push_back(st->Column_Int64(0));
            st.reset();
            for (qint64 id : found) db.TempAddPlotObservationID(id, false);
            n = qint64(found.size());
            MainWindow().UpdateStatusSelectedObservations();
        } catch (const std::exception&) {
            return;
        }
    }
    const int rounds = corvane::Rounds(n);
    // The rounds call processEvents, so with the button enabled a second click could start a run
    // inside this one.
    btnExecute->setEnabled(false);
    try {
        for (int r = 1; r <= rounds; ++r) {
            ProgressBarCycli->setValue(r * 100 / rounds);
            const int offset = (r - 1) * corvane::RoundSize;
            // The last round takes what is left: with a RoundSize of 50,000 and 120,000
            // observations, round 3 has offset 100,000 and size 20,000.
            const int size = int(std::min<qint64>(corvane::RoundSize, n - offset));
            QSet<qint64> page;
            // A round without species rows writes no files; running the program anyway could make
            // it work on those of the round before, as the file names are fixed.
            if (!WriteCornellFile(offset, size, page)) continue;
            RunCorvane();
            ImportResults(page);
        }
        db.Flush();
    } catch (const ProgramFailure& e) {
        // ProgramFailure is itself a std::exception, so its handler must come before the general
        // one. It ends the remaining rounds with a warning, where other failures show an error.
        ShowMessage(QString());
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        ShowMessage(QString());
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    close();
}

// Both queries are bound to the same size and offset, so that the ids in page and the species rows
// are cut by the same bounds. The control file is built from the system file and the path of the
// data file.
bool TformExportCorvane::WriteCornellFile(int offset, int size, QSet<qint64>& page)
{
    ShowMessage(QStringLiteral("Creating Cornell condensed file..."));
    const QDir folder(edtFolder->text());
    FCornellfile = folder.filePath(corvane::CornellFileName);
    FDatFile = folder.filePath(corvane::ControlFileName);
    TmodDb& db = MainWindow().Db();
    {
        auto ids = db.DBMain.Prepare(QStringLiteral(
            "SELECT id FROM mem._plotobservations ORDER BY id LIMIT ? OFFSET ?"));
        ids->Bind_Int(1, size);
        ids->Bind_Int(2, offset);
        while (ids->Step() == TDISQLite3Statement::StepRow) page.insert(ids->Column_Int64(0));
    }
    std::vector<corvane::TCornellRow> rows;
    auto st = db.DBMain.Prepare(GeneralFunctions::ResourceText(QStringLiteral("V_CORNELL")));
    st->Bind_Int(1, size);
    st->Bind_Int(2, offset);
    // Gives about a hundred updates: a size of 50,000 makes a step of 500, and a size of 40 makes
    // max(1, 0) = 1, which keeps the modulo below from dividing by zero.
    const int step = std::max(1, size / 100);
    qint64 previous = -1;
    int plots = 0;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        corvane::TCornellRow row{st->Column_Int64(0), st->Column_Str(1), st->Column_Double(3)};
        // An observation can have several rows, so plots counts changes of id; this needs the rows
        // of one observation to follow each other.
        if (row.PlotObservationID != previous) {
            previous = row.PlotObservationID;
            if (++plots % step == 0) {
                ProgressBar->setValue(plots * 100 / std::max(1, size));
                QCoreApplication::processEvents();
            }
        }
        rows.push_back(std::move(row));
    }
    if (rows.empty()) return false;
    WriteFile(FCornellfile, corvane::Ansi(corvane::CornellText(rows, FLogTransform)));
    WriteFile(FDatFile, corvane::Ansi(corvane::ControlText(FSysFile, FCornellfile)));
    return true;
}

// Runs the program with the time limit and turns what it throws into a ProgramFailure, so that
// ClassifySelection can tell a failed program from a failed file or database step.
void TformExportCorvane::RunCorvane()
{
    ProgressBar->setValue(0);
    ShowMessage(QStringLiteral("Executing Corvane..."));
    // A result file of an earlier run must not be taken for this one.
    QFile::remove(QDir(edtFolder->text()).filePath(corvane::ResultFileName));
    try {
        corvane::RunProgram(MainWindow().ApplicationFolder() + QStringLiteral("corvane.exe"),
                            edtFolder->text(), TimeoutMs);
    } catch (const std::exception& e) {
        throw ProgramFailure(e.what());
    }
    GeneralFunctions::ShowInfo(QStringLiteral("Finished"));
}

// Reads the results for the ids of this round and stores them. The profile belongs to the dataset
// given by SetDatasetID or, if that is not positive, to the dataset of the current node; with
// neither it stays -1.
void TformExportCorvane::ImportResults(const QSet<qint64>& page)
{
    ShowMessage(QStringLiteral("Importing Corvane output..."));
    const QList<corvane::TBlock> blocks = corvane::ReadResults(
        QDir(edtFolder->text()).filePath(corvane::ResultFileName), page);
    int profile = -1;
    int dataset = FDatasetID;
    if (dataset <= 0) {
        if (const PIndex node = MainWindow().CurrentIndexData()) dataset = node->DatasetID;
    }
    if (dataset > 0) profile = MainWindow().Db().GetProfileID(dataset);
    corvane::StoreResults(MainWindow().Db(), blocks, edtMaxExpose->value(), profile,
                          [this](int percent) {
                              ProgressBar->setValue(percent);
                              QCoreApplication::processEvents();
                          });
}
