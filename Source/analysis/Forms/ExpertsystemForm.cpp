/*
 * Classifies plot observations with a rule file and shows or stores the outcome. The first show
 * looks for rule files and reloads the one used last; LoadDefinitions turns it into FExpertSystem
 * and the rule table. Execute then feeds the species of each plot through LoadPlotSpecies to
 * ClassifyPlot and hands the results to StoreResults, or to ShowReport for a single plot. FAborted
 * steers all this: it is true while idle and false during a run, and the run processes events so
 * that the same button can stop it. SetPlotObsID selects single plot mode and belongs before the
 * first show.
 */
#include "ExpertsystemForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "analysis/ExpertSystemRun.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/StopWatch.h"
#include "analysis/SystemSuspend.h"
#include "platform/fs/FileSystem.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Workbook.h"
#include "reference/EuroPlusMedMapper.h"

namespace {

const QString KeyDefinitions = QStringLiteral("Definitions");
const QString KeyExpertFolder = QStringLiteral("ExpertFolder");
const QString KeyExport = QStringLiteral("Export");
const QString KeyResultFile = QStringLiteral("ResultFile");
const QString KeyFallbackFile = QStringLiteral("FallbackFile");
const QString KeyDownloadPage = QStringLiteral("DownloadPage");
const QString EmptyReport = QStringLiteral(
    "<html><header><style>body {border:none;margin:1;font-family:Arial;font-size:10pt;overflow-y:"
    "auto}</style></header><body><p>This plot observation cannot be analysed</p></body></html>");

// Column numbers of the rule table, in the order of its header labels. The hidden colIndex holds
// the position of the rule in FFormulas, which the row number no longer gives once the table is
// sorted.
enum TRuleColumn { colIndex, colTick, colPriority, colCode, colDescription };
// These are the item positions of radGrpSave and also the numbers stored in the settings, so a new
// order would change the meaning of saved choices.
enum TSave { svFile, svDatabase };

// The "*.txt" files of the folder, names without extension, whatever the letter case.
QStringList RuleFiles(const QString& folder)
{
    QStringList names;
    // An empty path would make QDir list the current directory.
    if (folder.isEmpty()) return names;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& f : files)
        if (f.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0)
            names << f.completeBaseName();
    return names;
}

// The subfolder of that name in any letter case; the name itself when there is none.
QString FindSubfolder(const QString& parent, const QString& name)
{
    const QStringList dirs = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& d : dirs)
        if (d.compare(name, Qt::CaseInsensitive) == 0) return fs::WithTrailingDelimiter(parent + d);
    return fs::WithTrailingDelimiter(parent + name);
}

// Code -> description of the legend workbook beside the rule file (empty when there is none).
QHash<QString, QString> LoadLegend(const QString& ruleFile)
{
    QHash<QString, QString> legend;
    const QFileInfo info(ruleFile);
    const QString workbookFile = info.path() + QLatin1Char('/') + info.completeBaseName() +
                                 QStringLiteral(".xlsx");
    if (!QFileInfo::exists(workbookFile)) return legend;
    const workbook::Workbook book = workbook::Workbook::Load(workbookFile);
    if (book.SheetCount() == 0) return legend;
    const workbook::Sheet& sheet = book.SheetAt(0);
    for (int r = 0; r < sheet.RowCount(); ++r) {
        const QString code = sheet.Text(r, 0).trimmed();
        if (!code.isEmpty()) legend.insert(code, sheet.Text(r, 1).trimmed());
    }
    return legend;
}

}  // namespace

namespace {

// Keeps the main window's index tree disabled for as long as its owner (the expert window)
// lives: a click in the tree would change the selection the window works on.
class TIndexTreeLock : public QObject {
public:
    TIndexTreeLock(QWidget* tree, QObject* owner) : QObject(owner), FTree(tree)
    {
        if (FTree) FTree->setEnabled(false);
    }
    ~TIndexTreeLock() override
    {
        if (FTree) FTree->setEnabled(true);
    }

private:
    // The tree belongs to the other window and may be destroyed first; the guarded pointer then
    // becomes null and the destructor leaves it alone.
    QPointer<QWidget> FTree;
};

}  // namespace

TformExpertSystem::TformExpertSystem(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formExpertSystem"), parent)
{
    // The index tree of the main window that holds the opener (a dataset view or the main
    // window itself).
    new TIndexTreeLock(parent ? parent->window()->findChild<QWidget*>(QStringLiteral("VTIndex"))
                              : nullptr,
                       this);
    setWindowTitle(Caption);
    resize(900, 640);
    auto* layout = new QVBoxLayout(RzPanel1);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Expert system"), RzPanel1));
    cmxEXPERT = new QComboBox(RzPanel1);
    cmxEXPERT->setObjectName(QStringLiteral("cmxEXPERT"));
    cmxEXPERT->setMinimumWidth(300);
    top->addWidget(cmxEXPERT);
    btnReload = new QToolButton(RzPanel1);
    btnReload->setText(QStringLiteral("Reload"));
    btnReload->setToolTip(QStringLiteral("Reload Expert System file"));
    top->addWidget(btnReload);
    chkSuspend = new QCheckBox(QStringLiteral("Suspend computer when ready"), RzPanel1);
    top->addWidget(chkSuspend);
    top->addStretch(1);
    layout->addLayout(top);

    FSaveBar = new QWidget(RzPanel1);
    auto* save = new QHBoxLayout(FSaveBar);
    save->setContentsMargins(0, 0, 0, 0);
    radGrpSave = new ui::RadioGroup(FSaveBar);
    radGrpSave->setTitle(QStringLiteral("Save results to..."));
    radGrpSave->setObjectName(QStringLiteral("radGrpSave"));
    radGrpSave->SetItems({QStringLiteral("File"), QStringLiteral("Database")});
    radGrpSave->SetItemIndex(svFile);
    save->addWidget(radGrpSave);
    edtFilename = new QLineEdit(FSaveBar);
    edtFilename->setObjectName(QStringLiteral("edtFilename"));
    save->addWidget(edtFilename, 1);
    btnFolder = new QToolButton(FSaveBar);
    btnFolder->setText(QStringLiteral("..."));
    save->addWidget(btnFolder);
    lblEXPERTField = new QLabel(FSaveBar);
    lblEXPERTField->setObjectName(QStringLiteral("lblEXPERTField"));
    lblEXPERTField->hide();
    save->addWidget(lblEXPERTField, 1);
    layout->addWidget(FSaveBar);

    auto* run = new QHBoxLayout;
    btnRecalculate = new QPushButton(QStringLiteral("Recalculate"), RzPanel1);
    btnRecalculate->setAutoDefault(false);
    // Hidden until SetPlotObsID selects a single plot, where it takes the place of Execute.
    btnRecalculate->hide();
    run->addWidget(btnRecalculate);
    FProcessedCaption = new QLabel(QStringLiteral("Plot observations processed:"), RzPanel1);
    run->addWidget(FProcessedCaption);
    lblProcessed = new QLabel(RzPanel1);
    lblProcessed->setObjectName(QStringLiteral("lblProcessed"));
    run->addWidget(lblProcessed);
    run->addStretch(1);
    layout->addLayout(run);

    PageControl = new QTabWidget(RzPanel1);
    auto* splitter = new QSplitter(Qt::Vertical);
    Table = new QTableWidget(0, 5, splitter);
    Table->setObjectName(QStringLiteral("Table"));
    Table->setHorizontalHeaderLabels({QString(), QString(), QStringLiteral("Priority"),
                                      QStringLiteral("Code"), QStringLiteral("Description")});
    // Hidden columns still hold their items, so the code can read the rule position and the tick
    // from them.
    Table->setColumnHidden(colIndex, true);
    Table->setColumnHidden(colTick, true);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->verticalHeader()->hide();
    memFormula = new QPlainTextEdit(splitter);
    memFormula->setReadOnly(true);
    splitter->setStretchFactor(0, 72);
    splitter->setStretchFactor(1, 28);
    PageControl->addTab(splitter, QStringLiteral("Formulas"));
    Browser = new QTextBrowser;
    FSingleTab = PageControl->addTab(Browser, QStringLiteral("Single plot evaluation"));
    // Hiding the tab instead of removing it keeps the index in FSingleTab valid.
    PageControl->setTabVisible(FSingleTab, false);
    layout->addWidget(PageControl, 1);

    // The bottom bar: "Close" of the base, "Execute" and the progress bar.
    auto* bar = static_cast<QHBoxLayout*>(RzPanel2->layout());
    btnExecute = new QPushButton(QStringLiteral("Execute"), RzPanel2);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    btnExecute->setAutoDefault(false);
    bar->addWidget(btnExecute);
    ProgressBar = new QProgressBar(RzPanel2);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    bar->insertWidget(0, ProgressBar, 1);

    // Only editors and managers may store results in the database.
    const TSetOfAccessRoles roles = mainWindow.AccessRoles();
    radGrpSave->setEnabled(roles.Contains(arEditor) || roles.Contains(arManager));
    // Other users start with an empty name, which keeps Execute disabled for saving to a file
    // until they enter one.
    if (mainWindow.IsDeveloper())
        edtFilename->setText(mainWindow.Registry().ReadString(
            Section, KeyResultFile, GeneralFunctions::GetTempFolder() + QStringLiteral("EXPERT.csv")));

    // The activated signal comes from a choice by the user, so filling the list or restoring the
    // last choice in code does not load a file by itself.
    connect(cmxEXPERT, &QComboBox::activated, this, &TformExpertSystem::RuleFileChosen);
    connect(btnReload, &QToolButton::clicked, this, [this] { LoadDefinitions(); });
    connect(btnExecute, &QPushButton::clicked, this, &TformExpertSystem::Execute);
    // Execute returns when the run has ended, so the tab is brought forward with the finished
    // report.
    connect(btnRecalculate, &QPushButton::clicked, this, [this] {
        Execute();
        PageControl->setCurrentIndex(FSingleTab);
    });
    connect(btnFolder, &QToolButton::clicked, this, &TformExpertSystem::FolderClick);
    connect(edtFilename, &QLineEdit::textChanged, this, &TformExpertSystem::UpdateActions);
    for (int i = 0; i < radGrpSave->Count(); ++i)
        connect(radGrpSave->Button(i), &QAbstractButton::toggled, this, [this](bool on) {
            if (on) UpdateFieldLabel();
        });
    connect(Table, &QTableWidget::currentCellChanged, this, [this](int row) {
        // There is no expert system while LoadDefinitions refills the table, so current cell
        // changes during that time are ignored.
        if (!FExpertSystem || row < 0 || !Table->item(row, colIndex)) return;
        // The row reflects the sorted view; the hidden cell leads back to the rule in FFormulas.
        const int index = Table->item(row, colIndex)->text().toInt();
        if (index >= 0 && index < FExpertSystem->FFormulas.size())
            memFormula->setPlainText(FExpertSystem->FFormulas[index].Formula);
    });
    UpdateFieldLabel();
}

TformExpertSystem::~TformExpertSystem() = default;

// An ID of -1 means all plots in scope, any other value one plot. For one plot the run and save
// controls disappear and Recalculate starts the evaluation. LoadDefinitions makes ticks changeable
// according to this ID, so a table that was loaded earlier keeps its old tick flags.
void TformExpertSystem::SetPlotObsID(qint64 id)
{
    FPlotObsID = id;
    Table->setColumnHidden(colTick, false);
    Table->setColumnWidth(colTick, 20);
    const bool single = id != -1;
    RzPanel2->setVisible(!single);
    FSaveBar->setVisible(!single);
    chkSuspend->setVisible(!single);
    FProcessedCaption->setVisible(!single);
    lblProcessed->setVisible(!single);
    btnRecalculate->setVisible(single);
    if (FExpertSystem) FExpertSystem->FSinglePlot = single;
    PageControl->setTabVisible(FSingleTab, true);
    PageControl->setCurrentIndex(FSingleTab);
}

void TformExpertSystem::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // The search for files and the restoring of settings happen once; later shows keep the current
    // state. A failure is shown and not retried at the next show.
    if (FShown) return;
    FShown = true;
    try {
        FormShow();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

// Looks in the configured folder first, then in the program folder, and for a Dutch database
// finally downloads a package. Returns false after telling the user when there is still no rule
// file. On success FFolder is the folder that the names in cmxEXPERT belong to.
bool TformExpertSystem::FindDefinitionFiles()
{
    MainWindowServices& main = MainWindow();
    TmodDb& db = main.Db();
    FFolder = fs::WithTrailingDelimiter(main.GetFolder(ftEXPERT));
    QStringList files = RuleFiles(FFolder);
    if (files.isEmpty()) {
        FFolder = FindSubfolder(fs::WithTrailingDelimiter(main.ApplicationFolder()), QStringLiteral("Expertsystem"));
        files = RuleFiles(FFolder);
        // Just the package name counts here: other rule files in this folder do not prevent the
        // download.
        const bool hasPackage =
            std::any_of(files.begin(), files.end(), [](const QString& f) {
                return f.startsWith(QStringLiteral("REZ-UVi"), Qt::CaseInsensitive);
            });
        if (!hasPackage && db.IsDutchDb()) {
            // FindSubfolder may have returned a folder that does not exist yet, and the download
            // needs a target.
            QDir().mkpath(FFolder);
            ExpertSystemRun::DownloadDefinitions(
                GeneralFunctions::ServerBaseUrl() + QStringLiteral("Reridure3/Expert/REZ-UVi.zip"),
                FFolder);
            PageControl->setCurrentIndex(0);
            files = RuleFiles(FFolder);
        }
    }
    if (files.isEmpty()) {
        if (db.IsDutchDb())
            GeneralFunctions::ShowInfo(
                QStringLiteral("No EXPERT file found. Please download the file from: \n") +
                main.Registry().ReadString(Section, KeyDownloadPage,
                                           GeneralFunctions::ServerBaseUrl()) +
                QStringLiteral("\nand copy the file into the folder ") + FFolder +
                QStringLiteral("!"));
        else
            GeneralFunctions::ShowWarning(QStringLiteral("No EXPERT file found in folder '") +
                                          FFolder + QStringLiteral("'"));
        return false;
    }
    main.Registry().WriteString(Section, KeyExpertFolder, FFolder);
    cmxEXPERT->clear();
    cmxEXPERT->addItems(files);
    // Filling an empty combo box selects its first item; this undoes it, so no file appears chosen
    // without being loaded.
    cmxEXPERT->setCurrentIndex(-1);
    return true;
}

void TformExpertSystem::FormShow()
{
    if (!FindDefinitionFiles()) {
        FClosing = true;
        // The window is still being shown at this point, so closing waits until control is back in
        // the event loop.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    MainWindowServices& main = MainWindow();
    const QString last = main.Registry().ReadString(Section, KeyDefinitions, QString());
    // A remembered file that is no longer in the folder gives -1, and then nothing is loaded.
    cmxEXPERT->setCurrentIndex(last.isEmpty() ? -1 : cmxEXPERT->findText(last));
    // The stored choice is restored for managers; editors may pick the database too but start with
    // the file.
    radGrpSave->SetItemIndex(main.AccessRoles().Contains(arManager)
                                 ? main.Registry().ReadInteger(Section, KeyExport, svFile)
                                 : svFile);
    // If the stored number leaves no button chosen, saving falls back to the file.
    if (radGrpSave->ItemIndex() < 0) radGrpSave->SetItemIndex(svFile);
    FKSSynonyms.clear();
    // Read once and reused by every run of this window, so a taxon list changed later has no
    // effect here.
    main.Db().GetSynonyms(main.CurrentTaxonListID(), FKSSynonyms);
    if (cmxEXPERT->currentIndex() >= 0) {
        FExpertFile = FFolder + cmxEXPERT->currentText() + QStringLiteral(".txt");
        LoadDefinitions();
    }
    UpdateFieldLabel();
}

void TformExpertSystem::RuleFileChosen(int index)
{
    if (index < 0) return;
    FExpertFile = FFolder + cmxEXPERT->itemText(index) + QStringLiteral(".txt");
    // Remembered before loading, so a file that fails to load is still the one tried at the next
    // opening.
    MainWindow().Registry().WriteString(Section, KeyDefinitions, cmxEXPERT->itemText(index));
    LoadDefinitions();
    // The field label depends on the name of the chosen rule file.
    UpdateFieldLabel();
}

// The old rules are dropped first and the new ones are built in a local object that becomes
// FExpertSystem as the last step. After a failure there is no expert system, and Execute then
// returns at once instead of running with half a rule set.
void TformExpertSystem::LoadDefinitions()
{
    ui::WaitCursor wait;
    Table->setRowCount(0);
    memFormula->clear();
    FExpertSystem.reset();
    if (FExpertFile.isEmpty()) return;
    try {
        auto es = std::make_unique<TExpertSystem>(MainWindow().Db());
        es->FSinglePlot = FPlotObsID != -1;
        es->FIsDutchES = MainWindow().Db().IsDutchDb();
        es->LoadExpertSystem(FExpertFile);
        const QHash<QString, QString> legend = LoadLegend(FExpertFile);
        // With sorting on, a row could move as soon as one of its cells is set, and the remaining
        // cells would land in other rows.
        Table->setSortingEnabled(false);
        Table->setRowCount(int(es->FFormulas.size()));
        for (int i = 0; i < es->FFormulas.size(); ++i) {
            const TFormulaES& f = es->FFormulas[i];
            // The first 11 characters of the name are skipped. From there the text up to the first
            // blank is the code and the rest the description: "R1A_b dry grassland" gives "R1A_b"
            // and "dry grassland". Without a blank it is all code.
            const QString tail = f.Name.mid(11);
            const qsizetype blank = tail.indexOf(QLatin1Char(' '));
            QString code = blank < 0 ? tail : tail.left(blank);
            const qsizetype underscore = code.indexOf(QLatin1Char('_'));
            // Just the first underscore becomes a hyphen, so "R1A_b" is shown as "R1A-b". The
            // legend is searched after this step and must use the hyphen too.
            if (underscore >= 0) code[underscore] = QLatin1Char('-');
            QString description = blank < 0 ? QString() : tail.mid(blank + 1).trimmed();
            const qsizetype skup = description.indexOf(QStringLiteral("Skup"), 0, Qt::CaseInsensitive);
            if (skup >= 0) description.remove(skup, 4);
            // A legend text is added behind the description of the rule: "dry grassland" and
            // "Steppe" give "dry grassland - Steppe". The first letter is raised to a capital just
            // when the legend lacks the code, giving "Dry grassland".
            if (legend.contains(code))
                description = description.isEmpty()
                                  ? legend.value(code)
                                  : description + QStringLiteral(" - ") + legend.value(code);
            else if (!description.isEmpty() && description[0] >= QLatin1Char('a') &&
                     description[0] <= QLatin1Char('z'))
                description[0] = description[0].toUpper();
            const auto cell = [](const QString& text, bool centred) {
                auto* item = new QTableWidgetItem(text);
                if (centred) item->setTextAlignment(Qt::AlignCenter);
                return item;
            };
            // Stored before the sort below, so the cell keeps pointing to the right rule wherever
            // its row ends up.
            Table->setItem(i, colIndex, cell(QString::number(i), true));
            auto* tick = cell(QString(), true);
            // Ticks can be changed for a single plot alone. In a run over all plots they stay
            // unticked, which leaves the list of selected rules empty.
            tick->setFlags(Qt::ItemIsEnabled |
                           (FPlotObsID != -1 ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
            tick->setCheckState(Qt::Unchecked);
            Table->setItem(i, colTick, tick);
            Table->setItem(i, colPriority, cell(QString::number(f.Priority), true));
            Table->setItem(i, colCode, cell(code, true));
            Table->setItem(i, colDescription, cell(description, false));
        }
        Table->sortItems(colCode, Qt::AscendingOrder);
        setWindowTitle(Caption + QStringLiteral(" [%1 rules]").arg(es->FFormulas.size()));
        FExpertSystem = std::move(es);
    } catch (const std::exception& e) {
        // Removes rows that were filled before the failure, since they would have no expert system
        // behind them.
        Table->setRowCount(0);
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    UpdateActions();
}

void TformExpertSystem::UpdateFieldLabel()
{
    const bool database = radGrpSave->ItemIndex() == svDatabase;
    lblEXPERTField->setText(database ? ExpertSystemRun::FieldLabel(MainWindow().Db().IsDutchDb(),
                                                                   cmxEXPERT->currentText())
                                     : QString());
    lblEXPERTField->setVisible(database);
    edtFilename->setVisible(!database);
    btnFolder->setVisible(!database);
    UpdateActions();
}

void TformExpertSystem::UpdateActions()
{
    btnReload->setEnabled(Table->rowCount() > 0);
    // During a run the button serves as Stop and must stay enabled even when the file name is
    // empty, so its state is decided while idle.
    if (FAborted)
        btnExecute->setEnabled(radGrpSave->ItemIndex() == svDatabase ||
                               !edtFilename->text().trimmed().isEmpty());
}

void TformExpertSystem::FolderClick()
{
    const QString name = ui::Dialogs().SaveFileName(
        QString(), QStringLiteral("CSV (comma separated text file) (*.csv)|*.csv"),
        edtFilename->text());
    if (name.isEmpty()) return;
    // A name without extension gets one: "result" becomes "result.csv", while "result.dat" is
    // kept.
    edtFilename->setText(QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".csv") : name);
}

void TformExpertSystem::SetRunning(bool running)
{
    // Choosing another rule file would replace the expert system that the run holds a reference
    // to.
    cmxEXPERT->setEnabled(!running);
    btnClose->setEnabled(!running);
    btnExecute->setText(running ? QStringLiteral("Stop") : QStringLiteral("Execute"));
    btnExecute->setEnabled(true);
    if (!running) UpdateActions();
}

void TformExpertSystem::Execute()
{
    if (!FExpertSystem || FExpertSystem->FFormulas.isEmpty()) return;
    // One button starts and stops. The first press sets the flag to false and stays in this method
    // for the whole run. A second press arrives through processEvents as a nested call, sets it to
    // true and returns, after which the loop of the outer call ends.
    FAborted = !FAborted;
    if (FAborted) {
        // Stop pressed: the run ends at its next plot observation.
        ProgressBar->setValue(0);
        SetRunning(false);
        setWindowTitle(QStringLiteral("Operation cancelled"));
        return;
    }
    SetRunning(true);
    FProcessed = 0;
    FNotAnalysed = 0;
    QString error;
    TStopWatch watch(true);
    LoadPlotSpecies(error);
    watch.Stop();
    // Must be read before the flag is set back to idle below, or each run would look stopped.
    const bool stopped = FAborted;
    if (MainWindow().IsDeveloper())
        setWindowTitle(QString::asprintf("Elapsed time: %.1f min",
                                         double(watch.ElapsedMiliseconds()) / 60000.0));
    SetRunning(false);
    // Back to idle before any closing, because closeEvent refuses to close while the flag is
    // false.
    FAborted = true;
    if (!error.isEmpty()) {
        // A run that failed stores nothing as if it had ended normally.
        if (!stopped) GeneralFunctions::ShowWarning(error);
        ProgressBar->setValue(0);
        return;
    }
    StoreResults(stopped);
    // Comes after storing, so the results are written before the computer goes to sleep.
    if (chkSuspend->isChecked() && !stopped) {
        QString reason;
        if (!power::CurrentSuspender().Suspend(reason))
            GeneralFunctions::ShowWarning(QStringLiteral("The computer could not be suspended: ") +
                                          reason);
    }
    if (FNotAnalysed > 0)
        GeneralFunctions::ShowWarning(
            QStringLiteral("%1 plot observations have not been analysed").arg(FNotAnalysed));
    // A completed run over all plots closes the window after half a second. It stays open for a
    // single plot, whose report is to be read, after a stop, and for developers.
    if (!MainWindow().IsDeveloper() && FPlotObsID == -1 && !stopped) {
        FClosing = true;
        QTimer::singleShot(500, this, &QWidget::close);
    }
}

// Reads the plots one by one and classifies them until the reader ends, the run is stopped or an
// exception occurs. Failures come back as text in error, so Execute can still restore the buttons.
void TformExpertSystem::LoadPlotSpecies(QString& error)
{
    TExpertSystem& es = *FExpertSystem;
    es.ResetResults();
    es.FPlot.clear();
    es.FSelectedFormulaIdx.clear();
    // Rows are visited in sorted order, but what is collected is the rule position from the hidden
    // column.
    for (int r = 0; r < Table->rowCount(); ++r)
        if (Table->item(r, colTick)->checkState() == Qt::Checked)
            es.FSelectedFormulaIdx << Table->item(r, colIndex)->text();
    try {
        TmodDb& db = MainWindow().Db();
        // A Dutch database works without the mapper, and the reader then gets a null pointer.
        // Declared before the reader, the mapper also outlives it.
        std::unique_ptr<TEuroPlusMedMapper> mapper;
        if (!db.IsDutchDb()) mapper = std::make_unique<TEuroPlusMedMapper>(db);
        ExpertSystemRun::TPlotSpeciesReader reader(db, FPlotObsID, FKSSynonyms, es.FSynonyms,
                                                   mapper.get());
        qint64 id = 0;
        QMap<QString, double> plot;
        while (!FAborted && reader.Next(id, plot)) {
            QCoreApplication::processEvents();
            // Stop may have been pressed while events were processed; the plot just read is then
            // not classified.
            if (FAborted) break;
            // A plot without species is counted for the closing message and does not add to
            // FProcessed.
            if (plot.isEmpty()) {
                ++FNotAnalysed;
                continue;
            }
            // The expert system keeps the ID in 32 bits. An ID above 2147483647 ends the run with
            // an error, since narrowing it would attach the result to another number.
            if (id > std::numeric_limits<qint32>::max())
                throw std::out_of_range(
                    QStringLiteral("Plot observation %1 cannot be classified").arg(id).toStdString());
            es.FPlot = plot;
            es.FPlotObsID = qint32(id);
            ClassifyPlot();
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Also done after a stop or failure, so the tab does not keep the report of an earlier
    // evaluation.
    if (FPlotObsID != -1) ShowReport();
    ProgressBar->setValue(0);
}

void TformExpertSystem::ClassifyPlot()
{
    QString message;
    FExpertSystem->EvalPlot(message);
    ++FProcessed;
    lblProcessed->setText(QString::number(FProcessed));
    // The plots are counted again at every tenth one to limit the queries: 50 processed out of 200
    // gives 25 percent. A count of 0 would divide by zero, and the cap holds the bar at 100. Plots
    // without species are not in FProcessed, so the bar can end lower.
    if (FProcessed % 10 == 0) {
        const int size = MainWindow().Db().TempPlotObsCount();
        if (size > 0) ProgressBar->setValue(std::min(100, FProcessed * 100 / size));
    }
}

void TformExpertSystem::ShowReport()
{
    const QString html = FExpertSystem ? FExpertSystem->FHtml : QString();
    Browser->setHtml(html.isEmpty() ? EmptyReport : html);
}

void TformExpertSystem::StoreResults(bool stopped)
{
    if (FPlotObsID != -1 || !FExpertSystem || FExpertSystem->FResults.isEmpty()) return;
    MainWindowServices& main = MainWindow();
    TmodDb& db = main.Db();
    const auto& results = FExpertSystem->FResults;
    const bool developer = main.IsDeveloper();
    // Results of a stopped run are incomplete. They are dropped, except that a developer who saves
    // to a file still gets them; they do not reach the database.
    if (stopped && !(developer && radGrpSave->ItemIndex() == svFile)) return;
    if (radGrpSave->ItemIndex() == svFile) {
        try {
            ExpertSystemRun::SaveResultsToFile(results, edtFilename->text().trimmed(),
                                               db.IsDutchDb());
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
        return;
    }
    lblProcessed->clear();
    lblProcessed->setText(QStringLiteral("Saving results to database..."));
    // Lets the label appear before the save blocks the window.
    QCoreApplication::processEvents();
    try {
        ui::WaitCursor wait;
        ExpertSystemRun::SaveResultsToDatabase(db, results, main.SelectedDatasets(),
                                               cmxEXPERT->currentText());
        // Reached just when the save did not throw, so the main window is not told of a change
        // that failed.
        main.LastUpdated();
    } catch (const std::exception& e) {
        if (developer) {
            try {
                ExpertSystemRun::SaveResultsToFile(
                    results,
                    main.Registry().ReadString(Section, KeyFallbackFile,
                                               GeneralFunctions::GetTempFolder() +
                                                   QStringLiteral("EXPERT_fallback.csv")),
                    db.IsDutchDb());
            } catch (...) {
            }
        }
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    lblProcessed->clear();
}

void TformExpertSystem::closeEvent(QCloseEvent* event)
{
    // Closing during a run would destroy the window while Execute is still working in it, so the
    // request is refused until the run has ended.
    if (!FAborted) {
        event->ignore();
        return;
    }
    MainWindow().Registry().WriteInteger(Section, KeyExport, radGrpSave->ItemIndex());
    // Records the choice at the moment of closing, whether or not a run took place.
    FReOpen = radGrpSave->ItemIndex() == svDatabase;
    TformBase::closeEvent(event);
}
