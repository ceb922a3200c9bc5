/*
 * Carries the main window from its creation to its end. The constructor opens the settings, lays
 * out the widgets and then runs FormCreate, which needs both and makes the database module near
 * its end. The first showing runs FormShow, a fixed series of steps that fills the index tree from
 * the database folders and finally enables the main menu. From then on the menus, boxes and tree
 * signals start commands, many of them through RunCommand, and the focus in the tree drives the
 * selection panel. The destructor takes the parts down in an order that keeps the settings and the
 * database module alive for the windows that still use them.
 */
#include "MainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "BrowserFrame.h"
#include "dialogs/Forms/BaseForm.h"
#include "IndexTree.h"
#include "IndexTreeModel.h"
#include "ManageFoldersForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/SelectedObservations.h"
#include "dialogs/Forms/MessageForm.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/TemporaryFiles.h"
#include "platform/ui/InputOnlyTo.h"
#include "platform/ui/Mnemonics.h"
#include "platform/ui/UserDialogs.h"
#include "shell/ProgramTerminated.h"

#ifndef RERIDURE_FILE_VERSION
// Used when the build sets no version and the startup data carries none either; the caption then
// reads 0.0.0, because VersionedCaption cuts off the last part.
#define RERIDURE_FILE_VERSION "0.0.0.0"
#endif

namespace {

const QString MainGeneral = QStringLiteral("General");
const QString SplitterSection = QStringLiteral("SplitterPosition");
const QString NoCheckForUpdate = QStringLiteral("nocheckforupdate");
const QString ForceNoInternet = QStringLiteral("forcenointernet");
const QString ProxyFileName = QStringLiteral("Proxy.ini");
// The port line matters even with an empty server: ReadProxyFile rejects a file whose port is not
// an integer. Left as written here, the file reads as valid, and its empty server makes
// ReadProxySettings turn to the system's proxy.
const QString ProxyTemplate = QStringLiteral("Server=\nPort=0\nUser name=\nPassword=\n");
constexpr int HintDuration = 4000;

// Runs the handler on a left click released on the watched widget.
class TClickWatcher : public QObject {
public:
    // The watcher is a child of the widget it watches, so it is freed together with that widget
    // and the caller need not keep the pointer.
    TClickWatcher(QWidget* widget, std::function<void()> onClick)
        : QObject(widget), FOnClick(std::move(onClick))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The handler runs first and the release is then consumed, so the widget itself does
            // not get it. Other mouse buttons and other events pass through unchanged.
            FOnClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FOnClick;
};

// base + path with exactly one "/" between them.
QString JoinUrl(const QString& base, const QString& path)
{
    // Both sides lose their slashes at the joint before one is put back: "a//" and "/b" give
    // "a/b". An empty base gives "/b".
    QString b = base;
    while (b.endsWith(QLatin1Char('/'))) b.chop(1);
    QString p = path;
    while (p.startsWith(QLatin1Char('/'))) p.remove(0, 1);
    return b + QLatin1Char('/') + p;
}

bool IsFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The folder with a trailing "/", made with its missing parents when absent; empty when
// there is no such folder and none could be made.
QString EnsureFolder(const QString& folder)
{
    if (folder.trimmed().isEmpty()) return {};
    if (!IsFolder(folder)) QDir().mkpath(folder);
    // The result of mkpath is not used; the folder is looked up again instead. A refused creation,
    // or a file that already has this name, therefore gives the empty string that callers test
    // for.
    return IsFolder(folder) ? fs::WithTrailingDelimiter(folder) : QString();
}

// base + "Reridure3/" + sub; empty when the system gave no base folder.
QString ProgramSubFolder(const QString& base, const QString& sub)
{
    // Without this test an empty base would give a path relative to the current directory or the
    // root. For the base "C:/Data" and the sub folder "Maps" the result is
    // "C:/Data/Reridure3/Maps", without a trailing delimiter; EnsureFolder adds that later.
    if (base.isEmpty()) return {};
    QString folder = fs::WithTrailingDelimiter(base) + QStringLiteral("Reridure3");
    if (!sub.isEmpty()) folder += QLatin1Char('/') + sub;
    return folder;
}

// Reads the name=value lines of the proxy file. False when the file cannot be read or the
// port is not an integer.
bool ReadProxyFile(const QString& path, TProxy& proxy)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QList<QPair<QString, QString>> values;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const int eq = line.indexOf(QLatin1Char('='));
        // Blank lines and other lines without an equals sign are passed over and do not make the
        // file invalid.
        if (eq < 0) continue;
        // The line is split at its first equals sign, so "Password=a=b" gives the value "a=b". The
        // name is trimmed but the value is kept as written, so that spaces at the ends of a
        // password survive; the server and the port are trimmed where they are read below.
        values.append({line.left(eq).trimmed(), line.mid(eq + 1)});
    }
    // Names are compared without regard to case, and the first of two equal names wins. A missing
    // name gives an empty string, which for the port fails the conversion below and with it the
    // whole file.
    auto value = [&values](const QString& name) {
        for (const auto& [key, v] : values)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return v;
        return QString();
    };
    bool ok = false;
    const int port = value(QStringLiteral("Port")).trimmed().toInt(&ok);
    // The port is tested before a field of proxy is written, so a false result for this reason
    // leaves the caller's record as it was.
    if (!ok) return false;
    proxy.Server = value(QStringLiteral("Server")).trimmed();
    proxy.Port = port;
    proxy.Username = value(QStringLiteral("User name"));
    proxy.Password = value(QStringLiteral("Password"));
    return true;
}

void WriteProxyTemplate(const QString& path)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no half template behind. A failure is not reported: the proxy file is still absent
    // then, and the next start tries again.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(ProxyTemplate.toUtf8());
    file.commit();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and destruction

TformMain::TformMain(QWidget* parent) : TformMain(TStartup{}, parent) {}

// The settings and the version must be set before the two calls below: FormCreate looks up the
// proxy folder through FRegistry and hands FFileVersion to the update component and the caption.
// The layout comes before FormCreate, which puts the browser into PanelMain and clears panes of
// the status bar. The timer starts last, so a creation that ends with an exception leaves it
// stopped.
TformMain::TformMain(const TStartup& startup, QWidget* parent)
    : QMainWindow(parent), FStartup(startup)
{
    FRegistry = FStartup.SettingsFile.isEmpty()
                    ? std::make_unique<settings::IniStore>()
                    : std::make_unique<settings::IniStore>(FStartup.SettingsFile);
    FFileVersion = FStartup.FileVersion.isEmpty() ? QStringLiteral(RERIDURE_FILE_VERSION)
                                                  : FStartup.FileVersion;
    CreateLayout();
    FormCreate();
    TimerInternetConnection->start();
}

TformMain::~TformMain()
{
    TimerInternetConnection->stop();
    // A count still running is dropped: nothing arrives while the window goes.
    VTIndex->StopCounting();
    ui::WaitCursor wait;
    // The open dialogs (the help window, the tool windows) keep their place in the settings
    // and tell the window that their help topic is gone: they go while both are still there.
    for (TformBase* dialog : findChildren<TformBase*>(QString(), Qt::FindDirectChildrenOnly))
        delete dialog;
    // The data window keeps its layout in the settings and reads the database while it goes:
    // it goes first, while both are still there.
    if (TframeDataset* frame = FDataWindow.data()) {
        // The pointer is cleared before the frame is deleted, so code that runs while the frame
        // goes finds no data window instead of one that is half destroyed.
        FDataWindow.clear();
        delete frame;
    }
    if (FDb) {
        // A destructor must not let an exception out, as the program would end on the spot. The
        // module's own shutdown is therefore guarded, and when it fails the connections are closed
        // directly before the module is freed.
        try {
            FDb->DataModuleDestroy();
        } catch (const std::exception& e) {
            CloseConnections();
            ui::Dialogs().Message(ui::MessageKind::Error, QString::fromUtf8(e.what()));
        } catch (...) {
            CloseConnections();
        }
        FDb.reset();
    }
    FSelectedObservations.reset();
    delete FframeBrowser;
    FframeBrowser = nullptr;
}

void TformMain::FormCreate()
{
    // 1. The maintainer mode holds for the whole run.
    FIsDeveloper = GeneralFunctions::IsDeveloper();
    // 2. The program never follows the system's format changes: Qt does not re-read them.
    // 3. The switches are sought anywhere in the first four arguments, in any case.
    FParams = FStartup.Arguments.mid(0, 4).join(QString()).toLower();
    // 4. No project, the default profile, no archive project.
    FProject = 0;
    FProfileID = 0;
    FEVAProject = epNone;
    // 5. The proxy and the address of the update information go to the update component.
    ReadProxySettings();
    FWebUpdate.SetProxy(FProxy.Server, FProxy.Port);
    // The base may come with or without a slash at its end; JoinUrl makes both forms give the same
    // address.
    FWebUpdate.SetURL(JoinUrl(GeneralFunctions::ServerBaseUrl(),
                              QStringLiteral("reridure3/update/reridure3.inf")));
    FWebUpdate.SetCurrentVersion(FFileVersion);
    // 6. The versioned caption, no database yet.
    UpdateCaption({});
    // 7. Hints stay visible 4000 ms.
    setToolTipDuration(HintDuration);
    // A hint duration belongs to a single widget and is not inherited from its parent, so each
    // child that exists at this point is set by itself. Widgets made later are not reached by this
    // loop.
    for (QWidget* child : findChildren<QWidget*>()) child->setToolTipDuration(HintDuration);
    // 8. The program folder, with a trailing delimiter.
    FApplicationFolder = FStartup.ApplicationFolder.isEmpty()
                             ? fs::WithTrailingDelimiter(QCoreApplication::applicationDirPath())
                             : fs::WithTrailingDelimiter(FStartup.ApplicationFolder);
    // 9. The program's own number and date format.
    FFormatSettings = TFormatSettings{};
    // 10. The ticked plot observations.
    FSelectedObservations = std::make_unique<TSelectedPlotObservations>(true);
    // 11. No notification.
    SetKSNotification({});
    // 12. The start page fills the main panel.
    FframeBrowser = new TframeBrowser(PanelMain);
    // The layout of PanelMain was made in CreateLayout; this line depends on that having run.
    PanelMain->layout()->addWidget(FframeBrowser);
    // The text is captured by value, because the reference that the signal passes holds no longer
    // than the signal's own call.
    connect(FframeBrowser, &TframeBrowser::LastUsedClicked, this,
            [this](const QString& text) { RunCommand([this, text] { MRU(text); }); });
    connect(FframeBrowser, &TframeBrowser::HelpRequested, this,
            [this] { RunCommand([this] { LaunchHelp(false, QString()); }); });
    // 13. The main menu stays disabled until the first showing ends.
    DisableMainMenu();
    // 14. No edit mode: the pane is cleared and nothing is stored.
    SetEditMode(emNone);
    // 15. Reads the database folders and opens the administration database; ends the
    // program when that cannot be found.
    FDb = std::make_unique<TmodDb>(*this);
    UpdateActions();
}

void TformMain::CloseConnections()
{
    // Closes the connections one by one without going through the module's DataModuleDestroy. It
    // serves the places where that shutdown has failed or where the program ends at once. Before
    // the module exists there is nothing to close.
    if (!FDb) return;
    FDb->DBMain.Close();
    FDb->DBSelections.Close();
    FDb->DBAdmin.Close();
    FDb->DBUsers.Close();
}

void TformMain::TerminateProgram()
{
    // While the window is being created no event loop runs yet: unwinding to the program
    // entry frees everything made so far.
    if (QThread::currentThread()->loopLevel() == 0) throw EProgramTerminated();
    // With an event loop running, an exception would have to pass through Qt's event handling,
    // which does not support that. So the connections are closed by hand and the process ends
    // here. std::exit does not unwind the stack: objects on it are not destroyed, which is why the
    // closing must come first.
    CloseConnections();
    std::exit(EXIT_FAILURE);
}

// ---------------------------------------------------------------------------------------------
// Layout

void TformMain::CreateLayout()
{
    setObjectName(QStringLiteral("formMain"));
    setWindowTitle(QStringLiteral("Reridure 3"));
    resize(1200, 800);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // CreateTopPanel takes centralWidget() as the parent of its panel, so the central widget must
    // be set before that call.
    setCentralWidget(central);

    CreateMainMenu();
    CreateTopPanel();
    layout->addWidget(panelTop);

    Splitter = new QSplitter(Qt::Horizontal, central);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setOpaqueResize(true);
    Splitter->setHandleWidth(7);
    Splitter->setChildrenCollapsible(true);

    auto* left = new QWidget(Splitter);
    left->setObjectName(QStringLiteral("panelIndex"));
    CreateLeftSide(left);

    panelContent = new QWidget(Splitter);
    panelContent->setObjectName(QStringLiteral("panelContent"));
    auto* contentLayout = new QVBoxLayout(panelContent);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    PanelMain = new QWidget(panelContent);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    auto* mainLayout = new QVBoxLayout(PanelMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(PanelMain);

    // The order of these two calls makes the index pane number 0 and the content pane number 1,
    // the numbers that the calls below, RestoreSplitterPosition and closeEvent rely on.
    Splitter->addWidget(left);
    Splitter->addWidget(panelContent);
    Splitter->setCollapsible(0, true);
    Splitter->setCollapsible(1, false);
    // With stretch 0 and 1 the content takes the extra room when the window grows, while the index
    // keeps its width.
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    // Handle 1 is the one between the two panes; Qt keeps handle 0, before the first pane, hidden.
    Splitter->handle(1)->setToolTip(QStringLiteral("Show/hide index"));
    // The content gets what remains of the window's width; RestoreSplitterPosition replaces these
    // sizes at the first showing when a position is stored.
    Splitter->setSizes({DesignedSplitterPosition, width() - DesignedSplitterPosition});
    layout->addWidget(Splitter, 1);

    CreateStatusBar();
    CreateActions();
    CreateMenus();
    // This box reacts to currentIndexChanged, which Qt also sends when the program changes the
    // index. The profile box below uses activated, which needs a choice by the user, so filling
    // that box does not set FManuallyChangedProfile.
    connect(cmxProjects, &QComboBox::currentIndexChanged, this,
            [this] { RunCommand([this] { ApplyProjectChoice(); }); });
    // A profile picked in the box counts as chosen by hand and shows the data anew.
    connect(cmxProfiles, &QComboBox::activated, this, [this] {
        RunCommand([this] {
            FManuallyChangedProfile = true;
            bool ok = false;
            const int value = cmxProfiles->currentData().toInt(&ok);
            // An item without an integer value gives -1. Other values are narrowed to 16 bits, so
            // the data of the items has to fit that range.
            FProfileID = qint16(ok ? value : -1);
            // Without a data window the choice is just remembered in FProfileID.
            if (FDataWindow) RefreshDataWindow();
        });
    });

    // The timer is only set up here. The constructor starts it, and FormShow makes the first check
    // by a direct call instead of waiting for a whole interval.
    TimerInternetConnection = new QTimer(this);
    TimerInternetConnection->setObjectName(QStringLiteral("TimerInternetConnection"));
    TimerInternetConnection->setInterval(InternetCheckInterval);
    connect(TimerInternetConnection, &QTimer::timeout, this,
            &TformMain::TimerInternetConnectionTimer);
}

void TformMain::CreateTopPanel()
{
    panelTop = new QWidget(centralWidget());
    panelTop->setObjectName(QStringLiteral("panelTop"));
    auto* top = new QVBoxLayout(panelTop);
    top->setContentsMargins(0, 0, 0, 0);

    panelNotification = new QLabel(panelTop);
    panelNotification->setObjectName(QStringLiteral("panelNotification"));
    top->addWidget(panelNotification);

    auto* row = new QHBoxLayout();
    auto* restriction = new QWidget(panelTop);
    restriction->setObjectName(QStringLiteral("panelRestriction"));
    auto* restrictionLayout = new QHBoxLayout(restriction);
    restrictionLayout->setContentsMargins(0, 0, 0, 0);
    lblProjects = new QLabel(QStringLiteral("Restrict selection to"), restriction);
    lblProjects->setObjectName(QStringLiteral("lblProjects"));
    lblProjects->hide();
    cmxProjects = new QComboBox(restriction);
    cmxProjects->setObjectName(QStringLiteral("cmxProjects"));
    cmxProjects->setToolTip(QStringLiteral("Select a project to ristrict selections"));
    cmxProjects->setEnabled(false);
    cmxProjects->hide();
    auto* lblProfiles = new QLabel(QStringLiteral("Profile"), restriction);
    lblProfiles->setObjectName(QStringLiteral("lblProfiles"));
    cmxProfiles = new QComboBox(restriction);
    cmxProfiles->setObjectName(QStringLiteral("cmxProfiles"));
    cmxProfiles->setToolTip(QStringLiteral("Set data profile for selections"));
    cmxProfiles->setMaxVisibleItems(25);
    cmxProfiles->setEnabled(false);
    restrictionLayout->addWidget(lblProjects);
    restrictionLayout->addWidget(cmxProjects);
    restrictionLayout->addWidget(lblProfiles);
    restrictionLayout->addWidget(cmxProfiles);
    row->addWidget(restriction);

    ToolBar = new QToolBar(panelTop);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    row->addWidget(ToolBar, 1);
    top->addLayout(row);
}

void TformMain::CreateLeftSide(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);

    panelSearch = new QWidget(parent);
    panelSearch->setObjectName(QStringLiteral("panelSearch"));
    auto* searchLayout = new QHBoxLayout(panelSearch);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    cmxSearchKind = new QComboBox(panelSearch);
    cmxSearchKind->setObjectName(QStringLiteral("cmxSearchKind"));
    // The search below casts the position in this box straight to TKSSearchOption, so the items
    // must stay in the order of that type's values.
    cmxSearchKind->addItems({QStringLiteral("Plot observation ID"),
                             QStringLiteral("Relev\u00e9 number"), QStringLiteral("Plot ID"),
                             QStringLiteral("GUID"), QStringLiteral("Dataset name")});
    edtSearch = new QLineEdit(panelSearch);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("Enter search argument"));
    btnSearch = new QPushButton(QStringLiteral("Search"), panelSearch);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    searchLayout->addWidget(cmxSearchKind);
    searchLayout->addWidget(edtSearch, 1);
    searchLayout->addWidget(btnSearch);
    panelSearch->hide();
    layout->addWidget(panelSearch);
    auto search = [this] {
        RunCommand([this] {
            // A box without a current item reports -1; qMax turns that into 0, the first search
            // kind.
            Search(TKSSearchOption(qMax(0, cmxSearchKind->currentIndex())), edtSearch->text(),
                   false);
        });
    };
    connect(btnSearch, &QPushButton::clicked, this, search);
    // Enter released in the edit searches while the edit holds text.
    connect(edtSearch, &QLineEdit::returnPressed, this, [this, search] {
        if (!edtSearch->text().isEmpty()) search();
    });

    panelUpdate = new QWidget(parent);
    panelUpdate->setObjectName(QStringLiteral("panelUpdate"));
    auto* updateLayout = new QHBoxLayout(panelUpdate);
    updateLayout->setContentsMargins(0, 0, 0, 0);
    btnUpdate = new QPushButton(QStringLiteral("Install update"), panelUpdate);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    connect(btnUpdate, &QPushButton::clicked, this, &TformMain::btnUpdateClick);
    updateLayout->addWidget(btnUpdate);
    // Stays hidden until CheckForUpdates finds a newer version.
    panelUpdate->hide();
    layout->addWidget(panelUpdate);

    panelSelection = new QLabel(parent);
    panelSelection->setObjectName(QStringLiteral("panelSelection"));
    layout->addWidget(panelSelection);

    VTIndex = new TIndexTree(*this, FImages, parent);
    VTIndex->setObjectName(QStringLiteral("VTIndex"));
    layout->addWidget(VTIndex, 1);
    connect(VTIndex, &TIndexTree::FocusedNodeChanged, this, [this] {
        // The selection panel and the commands follow the focus; a failure there is of no
        // consequence.
        try {
            UpdateStatusSelectedDatasets();
        } catch (...) {
        }
        UpdateActions();
    });
    connect(VTIndex, &TIndexTree::TaxonListChoiceChanged, this, [this] {
        // A failure is swallowed here as for the focus above, so that UpdateActions below runs in
        // either case.
        try {
            SetCurrentTaxonListID(0);
        } catch (...) {
        }
        UpdateActions();
    });
    connect(VTIndex, &TIndexTree::DroppedOnNode, this, &TformMain::DropOnIndexNode);
    // The three signals have the same signature and share one handler. OpenIndexNode receives the
    // node but not which signal came, so it has to tell the cases apart by the node's data. The
    // node is a pointer into data that the tree's model owns: it holds until that node is removed,
    // for example by a new scan of the folders.
    for (auto signal : {&TIndexTree::OpenDatasetRequested, &TIndexTree::OpenSelectionViewRequested,
                        &TIndexTree::LoadStoredSelectionRequested})
        connect(VTIndex, signal, this,
                [this](PIndex node) { RunCommand([this, node] { OpenIndexNode(node); }); });
    connect(VTIndex, &TIndexTree::OpenDatabaseRequested, this,
            [this](PIndex node) { RunCommand([this, node] { OpenDatabase(node, false); }); });
}

void TformMain::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    // The panes stand from left to right in the order of these calls. A stretch of 0 gives a pane
    // the width it needs, and the 1 of StatusMess gives that pane the room left over. The labels
    // are children of the bar, which frees them.
    auto pane = [bar](const char* name, const QString& hint, int stretch) {
        auto* label = new QLabel(bar);
        label->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty()) label->setToolTip(hint);
        bar->addWidget(label, stretch);
        return label;
    };
    statusSelectedObservations = pane("statusSelectedObservations", {}, 0);
    StatusObservationCounter = pane("StatusObservationCounter", {}, 0);
    StatusInternet = pane("StatusInternet", QStringLiteral("Internet connection"), 0);
    StatusVersionInfo = pane("StatusVersionInfo", {}, 0);
    StatusProgress = new QProgressBar(bar);
    StatusProgress->setObjectName(QStringLiteral("StatusProgress"));
    StatusProgress->setRange(0, 100);
    StatusProgress->reset();
    // Shown only while a job reports its progress.
    StatusProgress->hide();
    bar->addWidget(StatusProgress);
    StatusMess = pane("StatusMess", {}, 1);
    // A long message is cut at the pane's edge rather than widen the window.
    StatusMess->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusEditMode = pane("StatusEditMode", {}, 0);
    StatusEditMode->setCursor(Qt::PointingHandCursor);
    // A click switches the edit mode of the dataset view shown, as the menu command does.
    new TClickWatcher(StatusEditMode, [this] {
        RunCommand([this] {
            TframeDataset* view = ActiveDatasetFrame();
            // Without a dataset view, or with one whose edit mode is emNone, the click has no
            // effect.
            if (view && view->EditMode() != emNone) SwitchEditMode();
        });
    });
    StatusDpServer = pane("StatusDpServer", QStringLiteral("Central data server connection"), 0);
    StatusDpServer->setEnabled(false);
    StatusLastUpdatedImage = new QLabel(bar);
    StatusLastUpdatedImage->hide();
    bar->addWidget(StatusLastUpdatedImage);
    StatusLastUpdated = pane("StatusLastUpdated", {}, 0);
}

void TformMain::CreateMainMenu()
{
    QMenuBar* bar = menuBar();
    auto menu = [bar](const char* name, const QString& title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    menuData = menu("menuData", QStringLiteral("DATA"));
    menuEdit = menu("menuEdit", QStringLiteral("EDIT"));
    menuImport = menu("menuImport", QStringLiteral("IMPORT"));
    menuSelect = menu("menuSelect", QStringLiteral("SELECT"));
    menuExport = menu("menuExport", QStringLiteral("EXPORT"));
    menuAnalyse = menu("menuAnalyse", QStringLiteral("ANALYSE"));
    menuManage = menu("menuManage", QStringLiteral("MANAGE"));
    menuTools = menu("menuTools", QStringLiteral("TOOLS"));
    menuHelp = menu("menuHelp", QStringLiteral("HELP"));
    // Alt + a letter of its title opens each menu.
    const QList<QAction*> titles = bar->actions();
    QStringList captions;
    for (const QAction* title : titles) captions << title->text();
    // The captions go in as one list and are written back by position, so this relies on getting
    // one caption per title in the same order.
    captions = ui::WithMnemonics(captions);
    for (qsizetype i = 0; i < titles.size(); ++i) titles[i]->setText(captions[i]);

}

// ---------------------------------------------------------------------------------------------
// Caption and main menu

QString TformMain::VersionedCaption(const QString& fileVersion, const QString& databasePath)
{
    QString version = fileVersion;
    const int lastDot = version.lastIndexOf(QLatin1Char('.'));
    if (lastDot >= 0) version.truncate(lastDot);
    QString caption = QStringLiteral("Reridure ") + version + QStringLiteral(" (x86)");
    if (!databasePath.isEmpty()) {
        QString name = QFileInfo(databasePath).fileName();
        const int db = name.indexOf(QStringLiteral(".db"), 0, Qt::CaseInsensitive);
        // The first ".db" is taken out wherever it stands in the name, so "a.db.old" shows as
        // "a.old".
        if (db >= 0) name.remove(db, 3);
        caption += QStringLiteral(" - ") + name;
    }
    return caption;
}

void TformMain::UpdateCaption(const QString& databasePath)
{
    setWindowTitle(VersionedCaption(FFileVersion, databasePath));
}

void TformMain::DisableMainMenu()
{
    // Switches the titles in the bar and not the commands inside the menus. FormCreate calls this
    // and FormShow undoes it near its end, so no menu can be opened from the bar while the folders
    // are being scanned.
    for (QAction* item : menuBar()->actions()) item->setEnabled(false);
}

void TformMain::EnableMainMenu()
{
    for (QAction* item : menuBar()->actions()) item->setEnabled(true);
    // The titles are enabled without a condition; the state of the commands is brought up to date
    // by this call.
    UpdateActions();
}

// ---------------------------------------------------------------------------------------------
// First showing and closing

void TformMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again after the window was hidden, but FormShow must run once. The flag is
    // set before that call because FormShow processes events and a further show event could arrive
    // while it runs.
    if (FShown) return;
    FShown = true;
    // An exception must not travel through Qt's event delivery, so it becomes a message here. The
    // steps after the failing one are then left out.
    try {
        FormShow();
    } catch (const std::exception& e) {
        ui::Dialogs().Message(ui::MessageKind::Error, QString::fromUtf8(e.what()));
    }
}

void TformMain::FormShow()
{
    // Each step adds its name just before it starts, so the list tells the order of the steps and
    // how far the first showing has come.
    FShowingSteps.clear();
    FShowingSteps << QStringLiteral("Intro");
    FframeBrowser->Intro();
    FframeBrowser->ShowLastUsed(FRegistry->ReadString(MainGeneral, QStringLiteral("MRU"), QString()));

    // FParams holds the first four arguments joined together in lower case, so one contains call
    // finds a switch in any of them. The constants it is compared with must be in lower case too.
    if (!FParams.contains(NoCheckForUpdate)) {
        FShowingSteps << QStringLiteral("UpdateNotice");
        // A program started as offline asks no web server.
        if (!FParams.contains(ForceNoInternet) && FWebUpdate.NewVersionAvailable()) {
            FframeBrowser->LabelUpdate->setText(
                QStringLiteral("A new RERIDURE3 version is available"));
            FframeBrowser->Navigate(JoinUrl(GeneralFunctions::ServerBaseUrl(),
                                            QStringLiteral("reridure3/history.html")));
        }
    }

    FShowingSteps << QStringLiteral("CheckInternetConnection");
    // Called directly because the first tick of the timer comes a whole interval after its start,
    // while CheckForUpdates and the commands enabled below already need to know whether there is a
    // connection.
    TimerInternetConnectionTimer();

    FShowingSteps << QStringLiteral("ReadMapsFolder");
    ReadMapsFolder();

    FShowingSteps << QStringLiteral("ScanDatabaseFolders");
    // Leftover temporary files go before the scan opens the databases in the same folders.
    RemoveStaleTemporaries();
    ScanDatabaseFolders();

    FShowingSteps << QStringLiteral("RestoreSplitterPosition");
    RestoreSplitterPosition();

    QCoreApplication::processEvents();
    FShowingSteps << QStringLiteral("CheckForUpdates");
    CheckForUpdates();

    FShowingSteps << QStringLiteral("EnableMainMenu");
    EnableMainMenu();
    VTIndex->setFocus();
}

void TformMain::RestoreSplitterPosition()
{
    // A value of 0 counts as nothing stored, and the width set in CreateLayout stays. The sizes
    // are worked out from the splitter's real width, which is why this runs at the first showing
    // and not in the constructor.
    const int position = FRegistry->ReadInteger(SplitterSection, objectName(), 0);
    if (position == 0) return;
    // With a splitter 1207 wide, a handle of 7 and a stored position of 300, the panes get 300 and
    // 900. A position larger than the total, stored on a wider window for instance, would make the
    // second size negative; qMax stops it at 0.
    const int total = Splitter->width() - Splitter->handleWidth();
    Splitter->setSizes({position, qMax(0, total - position)});
}

void TformMain::closeEvent(QCloseEvent* event)
{
    StatusMessage(QStringLiteral("Shutting down application..."));
    QCoreApplication::processEvents();
    // The object name "formMain" serves as the key, the same one RestoreSplitterPosition reads.
    // Renaming the window object would therefore lose the stored position.
    WriteSplitterPosition(objectName(), Splitter->sizes().value(0));
    event->accept();
}

void TformMain::actCloseExecute()
{
    // Goes through closeEvent, so this command stores the splitter position just as closing the
    // window by its frame does.
    close();
}

// ---------------------------------------------------------------------------------------------
// Internet connection and program updates

void TformMain::TimerInternetConnectionTimer()
{
    // The switch for working offline wins over what the system reports, and the system is not even
    // asked then. The old state is kept for comparison, so the commands are refreshed when the
    // connection comes or goes and not at each tick.
    const bool was = FConnectedToInternet;
    FConnectedToInternet = !FParams.contains(ForceNoInternet) && SystemReportsConnection();
    StatusInternet->setText(FConnectedToInternet ? QStringLiteral("Connected")
                                                 : QStringLiteral("Disconnected"));
    if (was != FConnectedToInternet) UpdateActions();
}

bool TformMain::SystemReportsConnection() const
{
    // A probe given at startup replaces the system's answer completely.
    if (FStartup.ConnectionProbe) return FStartup.ConnectionProbe();
    // The instance is null until a backend has been loaded. Where none can be loaded it stays
    // null, and the network interfaces are looked at instead.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (const QNetworkInformation* info = QNetworkInformation::instance()) {
        const auto reachability = info->reachability();
        // Only Online counts as connected: a machine that reaches just its local network is
        // reported as disconnected. Unknown decides nothing and falls through to the interfaces
        // below.
        if (reachability != QNetworkInformation::Reachability::Unknown)
            return reachability == QNetworkInformation::Reachability::Online;
    }
    // No backend that knows: any interface other than loopback that is up, running and has
    // an address counts as a connection.
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& item : interfaces) {
        const auto flags = item.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        if (!item.addressEntries().isEmpty()) return true;
    }
    return false;
}

void TformMain::CheckForUpdates()
{
    if (!FConnectedToInternet || FParams.contains(NoCheckForUpdate)) return;
    FShowingSteps << QStringLiteral("SearchForUpdates");
    StatusMessage(QStringLiteral("Searching for updates..."));
    bool newer = false;
    // A check that fails counts as no newer version: the update panel stays hidden and the first
    // showing goes on with its next step.
    try {
        newer = FWebUpdate.NewVersionAvailable();
    } catch (...) {
        newer = false;
    }
    panelUpdate->setVisible(newer);
    StatusMessage({});
}

void TformMain::btnUpdateClick()
{
    // The question comes up just for a program folder on a network drive, since && skips it
    // otherwise. A false answer ends the command before the warning.
    if (GeneralFunctions::IsOnNetworkDrive(FApplicationFolder) &&
        !GeneralFunctions::AskYesNoCancel(
            QStringLiteral("The executable file is installed on a shared drive.\nOnly continue "
                           "the update if you are sure that nobody else is currently running "
                           "Reridure")))
        return;
    GeneralFunctions::ShowWarning(
        QStringLiteral("Restart the application manually after the update has finished"));
    // The program does not download or run installers itself.
}

// ---------------------------------------------------------------------------------------------
// Settings, folders and proxy

QString TformMain::GetFolder(TFolderType _folderType)
{
    // The user's setting is read first, with a folder under the common or the user's application
    // data as the default for many kinds. What reaches the end passes through EnsureFolder, so it
    // exists and ends with a delimiter, or is empty. The private and shared database folders are
    // returned earlier as they were read: they are neither created nor given a delimiter.
    const QString common = GeneralFunctions::GetCommonAppDataFolder();
    const QString user = GeneralFunctions::GetAppDataFolder();
    auto read = [this](const char* key, const QString& def) {
        return FRegistry->ReadString(MainGeneral, QString::fromLatin1(key), def);
    };
    QString folder;
    switch (_folderType) {
        case ftMaps:
            folder = read("MapsFolder", ProgramSubFolder(common, QStringLiteral("Maps")));
            break;
        case ftDbSelections:
            folder = read("DbSelectionsFolder", ProgramSubFolder(user, QStringLiteral("Db")));
            // A folder that does not exist is not created at this place; one under the user's
            // documents is made and used instead. So the default under the application data is
            // taken just when it is already there. The selection criteria below follow the same
            // rule.
            if (!IsFolder(folder)) folder = MyDocumentsPath(QStringLiteral("Db"), true);
            break;
        case ftSelCriteria:
            folder = read("SelCriteriaFolder",
                          ProgramSubFolder(user, QStringLiteral("SelectionCriteria")));
            if (!IsFolder(folder))
                folder = MyDocumentsPath(QStringLiteral("SelectionCriteria"), true);
            break;
        case ftCDS:
            folder = read("CDSFolder", ProgramSubFolder(user, QStringLiteral("CDS")));
            break;
        case ftVUDA:
            folder = read("VUDAFolder", ProgramSubFolder(user, QStringLiteral("VUDA")));
            break;
        case ftEXPERT:
            folder = read("ExpertFolder", ProgramSubFolder(common, QStringLiteral("ExpertSystem")));
            break;
        case ftHuntDuplicates:
            folder = read("HuntDuplicatesFolder",
                          ProgramSubFolder(user, QStringLiteral("HuntDuplicates")));
            break;
        case ftIdentification: {
            const QString mine = MyDocumentsPath(QStringLiteral("Identification"), false);
            // A folder under the user's documents takes precedence over the setting. It is looked
            // up without being created, since making it here would hide the configured folder from
            // then on.
            if (IsFolder(mine)) return mine;
            folder = read("IdentificationFolder",
                          ProgramSubFolder(common, QStringLiteral("Identification")));
            break;
        }
        case ftProxy:
            folder = read("ProxyFolder", ProgramSubFolder(common, {}));
            break;
        case ftPrivateDatabases:
            return read("PrivateDatabaseFolder", FApplicationFolder + QStringLiteral("Db"));
        case ftSharedDatabases:
            return read("SharedDatabaseFolder", {});
        case ftBackupDatabases:
            folder = read("BackupDatabaseFolder", FApplicationFolder + QStringLiteral("Db"));
            break;
    }
    return EnsureFolder(folder);
}

QString TformMain::MyDocumentsPath(const QString& aSubFolder, bool _forseDirs)
{
    // For a program on a removable drive the documents lie beside the program, so they move with
    // the drive. With the sub folder "Db" the path ends in "My Documents/Db/" there and in
    // "Reridure3/Db/" elsewhere.
    QString base;
    if (!FApplicationFolder.isEmpty() && GeneralFunctions::IsRemovableDrive(FApplicationFolder))
        base = FApplicationFolder + QStringLiteral("My Documents/");
    else {
        const QString documents =
            GeneralFunctions::GetSpecialFolder(GeneralFunctions::TSpecialFolder::Personal);
        // Without a documents folder from the system there is no base to build on; GetFolder
        // passes the empty result on through EnsureFolder.
        if (documents.isEmpty()) return {};
        base = fs::WithTrailingDelimiter(documents) + QStringLiteral("Reridure3/");
    }
    const QString path = aSubFolder.isEmpty() ? base : base + aSubFolder + QLatin1Char('/');
    // The path is returned even when it could not be made. GetFolder checks it again through
    // EnsureFolder; another caller has to do its own check.
    if (_forseDirs) QDir().mkpath(path);
    return path;
}

void TformMain::ReadMapsFolder()
{
    QString folder = GetFolder(ftMaps);
    // What counts is sub folders: a maps folder that holds nothing but files is treated as empty,
    // and the one beside the program is used.
    if (folder.isEmpty() || QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        folder = FApplicationFolder + QStringLiteral("Maps/");
    FMapsFolder = fs::WithTrailingDelimiter(folder);
}

void TformMain::ReadProxySettings()
{
    // Starts from an empty record, so a value from an earlier reading cannot remain when the file
    // is absent or invalid.
    FProxy = TProxy{};
    // Without a proxy folder there is no file to read or to write.
    const QString folder = GetFolder(ftProxy);
    if (!folder.isEmpty()) {
        const QString path = folder + ProxyFileName;
        if (QFileInfo::exists(path)) {
            // An invalid file counts as no settings at all, and the empty server then leads to the
            // system's proxy below.
            if (!ReadProxyFile(path, FProxy)) FProxy = TProxy{};
        } else {
            // The template gives the user a file to fill in. It is not read back now, so this run
            // goes on with the system's proxy.
            WriteProxyTemplate(path);
        }
    }
    if (FProxy.Server.isEmpty()) GeneralFunctions::GetSystemProxy(FProxy, FProxy.Port);
}

void TformMain::WriteSplitterPosition(const QString& aForm, int aPosition)
{
    FRegistry->WriteInteger(SplitterSection, aForm, aPosition);
}

// ---------------------------------------------------------------------------------------------
// Status bar and notification

void TformMain::StatusMessage(const QString& _message)
{
    // An empty message narrows the pane to one pixel. setFixedWidth sets both the smallest and the
    // largest width, so the next text has to lift both limits before it can show.
    StatusMess->setText(_message + QStringLiteral("  "));
    if (_message.isEmpty())
        StatusMess->setFixedWidth(1);
    else {
        StatusMess->setMinimumWidth(0);
        StatusMess->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // Paints the text before the job that usually follows keeps the window busy. Other pending
    // events are handled here as well, so slots and timers can run inside this call; callers must
    // be in a state that allows it.
    QCoreApplication::processEvents();
}

void TformMain::SetKSNotification(const QString& text)
{
    panelNotification->setText(text);
    QCoreApplication::processEvents();
}

void TformMain::SetEditMode(TEditMode mode)
{
    // The stored number outlives emNone: after table edit and then no edit mode, the pane is empty
    // while the settings still hold 2.
    switch (mode) {
        case emNone:
            StatusEditMode->clear();
            break;
        case emForm:
            StatusEditMode->setText(QStringLiteral("Form edit"));
            FRegistry->WriteInteger(MainGeneral, QStringLiteral("EditMode"), 1);
            break;
        case emTable:
            StatusEditMode->setText(QStringLiteral("Table edit"));
            FRegistry->WriteInteger(MainGeneral, QStringLiteral("EditMode"), 2);
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Services

TmodDb& TformMain::Db()
{
    // The pointer is still null while TmodDb is being constructed, since FormCreate assigns it
    // afterwards, and it is null again once the destructor has freed the module. A caller at such
    // a moment gets an exception instead of a reference to nothing.
    if (!FDb) throw std::logic_error("The database module has not been created");
    return *FDb;
}

TSelectedPlotObservations& TformMain::SelectedObservations()
{
    if (!FSelectedObservations) throw std::logic_error("The ticked plot observations are gone");
    return *FSelectedObservations;
}

QString TformMain::SelectedProfileValue() const
{
    // Without a current item the data is invalid and gives an empty string.
    return cmxProfiles->currentData().toString();
}

QString TformMain::SelectedDatasets() const
{
    return VTIndex->SelectedDatasets(FSelectedNodesVerbatim);
}

void TformMain::ShowMessageWindow(const QString& _message)
{
    ShowMessageWindow(_message, TformMessage::DefaultInterval);
}

void TformMain::ShowMessageWindow(const QString& _message, quint16 _interval)
{
    // The message does not block: show returns at once, and the events processed below let it be
    // painted even when the caller goes on with a long job. As a child of this window it goes with
    // the window at the latest.
    auto* message = new TformMessage(this);
    message->SetText(_message);
    message->SetInterval(_interval);
    message->show();
    QCoreApplication::processEvents();
}

void TformMain::LastUpdated()
{
    // Only who may change the data leaves a stamp in it.
    if (!FDb || !FDb->IsOpen() || !FAccessRoles.Contains(arEditor)) return;
    const QString stamp = QStringLiteral("Last updated by ") +
                          GeneralFunctions::GetWindowsUserName() + QStringLiteral(" on ") +
                          QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    // The database is written first. If that throws, the pane keeps its old text and so does not
    // announce a stamp that was not stored.
    FDb->SetMetadataValue(QStringLiteral("_LAST_UPDATED"), stamp);
    StatusLastUpdated->setText(stamp);
}

// ---------------------------------------------------------------------------------------------
// Index tree

PIndex TformMain::CurrentIndexData()
{
    return VTIndex->CurrentIndexData();
}

void TformMain::CheckSelection(bool _addToCurrentSelection)
{
    const PIndex node = CurrentIndexData();
    // For another kind of node, without a node or with no open database the call does nothing, and
    // the current selection stays as it is.
    if (!node || node->Level != itSavedSelection || !FDb || !FDb->IsOpen()) return;
    // Emptying comes before loading, so the stored selection replaces the current one; when
    // adding, the plot observations already selected are kept.
    if (!_addToCurrentSelection) FDb->TempClear(true);
    StatusMessage(QStringLiteral("Loading selected plot observations..."));
    // The message is taken away on both ways out. After a failure the exception goes on to the
    // caller and the count of selected observations is not refreshed here.
    try {
        FDb->LoadSelectedPlotObservations(FCurrentDatabase, node->Name);
    } catch (...) {
        StatusMessage({});
        throw;
    }
    StatusMessage({});
    UpdateStatusSelectedObservations();
}

TIndexType TformMain::IndexLevel() const
{
    return VTIndex->IndexLevel();
}

void TformMain::ExpandCollapseIndex(bool expand)
{
    VTIndex->ExpandCollapseIndex(expand);
}

void TformMain::GetDatasetCounts()
{
    VTIndex->GetDatasetCounts();
}

void TformMain::SetIndexCurrentSelection()
{
    VTIndex->SetIndexCurrentSelection();
}

void TformMain::FocusIndexNode(const QModelIndex& node)
{
    VTIndex->FocusIndexNode(node);
}

QString TformMain::FocusedSelectionName() const
{
    return VTIndex->FocusedSelectionName();
}

void TformMain::UpdateStatusSelectedDatasets()
{
    auto plural = [](qsizetype n) { return n == 1 ? QString() : QStringLiteral("s"); };
    if (FDb && FDb->IsOpen()) {
        const QString ids = SelectedDatasets();
        // The ids come as one comma-separated text: "3,8,12" gives 3 and the text "3 datasets
        // under active index node". The empty text is treated apart, because split would return
        // one empty part for it and so count 1.
        const qsizetype n = ids.isEmpty() ? 0 : ids.split(QLatin1Char(',')).size();
        panelSelection->setText(
            QStringLiteral("%1 dataset%2 under active index node").arg(n).arg(plural(n)));
    } else {
        // With no database open there are no datasets to count, so the panel shows the number of
        // database nodes instead.
        const qsizetype n = VTIndex->DatabaseNodes().size();
        panelSelection->setText(QStringLiteral("%1 database%2").arg(n).arg(plural(n)));
    }
}

void TformMain::SetStatusLastUpdatedImage(int imageIndex)
{
    // The number is kept so that ScanDatabaseFolders can put the image back after its own. Zero, a
    // negative number or an image without an icon hides the pane.
    FStatusLastUpdatedImage = imageIndex;
    const QIcon icon = imageIndex > 0 ? FImages.Icon(imageIndex) : QIcon();
    if (icon.isNull()) {
        StatusLastUpdatedImage->clear();
        StatusLastUpdatedImage->hide();
    } else {
        const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
        StatusLastUpdatedImage->setPixmap(icon.pixmap(size, size));
        StatusLastUpdatedImage->show();
    }
}

namespace {

// The file name without its extension (any case), in upper case.
QString NodeName(const QString& fileName, const QString& extension)
{
    // "Meadow.DB" with the extension ".db" becomes "MEADOW". The extension is taken off at the end
    // of the name only, and a name without it is just put in upper case.
    QString name = fileName;
    if (name.endsWith(extension, Qt::CaseInsensitive)) name.chop(extension.size());
    return name.toUpper();
}

bool IsSelectionsDatabase(const QString& fileName)
{
    // The extension is removed and put back in one form, so the comparison works for a name with
    // ".db", with ".DB" or without an extension.
    QString name = fileName;
    const qsizetype db = name.indexOf(QStringLiteral(".db"), 0, Qt::CaseInsensitive);
    if (db >= 0) name.remove(db, 3);
    return (name + QStringLiteral(".db"))
               .compare(SelectionsDatabaseFileName, Qt::CaseInsensitive) == 0;
}

}  // namespace

bool TformMain::IsSharedDatabase(const QString& path)
{
    // With this switch no file is opened for the test, and each database gets the node of one that
    // is not shared.
    if (FParams.contains(QStringLiteral("noscanforprotection"))) return false;
    bool shared = false;
    try {
        // The test borrows the module's main connection, so a database that was open is closed by
        // it. Whatever still reads that database must be gone before the call; ScanDatabaseFolders
        // closes the data window and stops the count first.
        FDb->Close();
        FDb->DBMain.SetDatabaseName(path);
        FDb->DBMain.Open();
        // The table is looked for before the value is read, because a database without it has no
        // such value to ask for. The comparison is exact: "true" in small letters does not count
        // as shared.
        shared = FDb->TableExists(QStringLiteral("Metadata")) &&
                 FDb->GetMetadataValue(QStringLiteral("_SHARED")) == QLatin1String("TRUE");
    } catch (...) {
        // A file that cannot be opened or read counts as not shared; the scan still adds a node
        // for it.
        shared = false;
    }
    // Closed again and the module marked not open in every case.
    try {
        FDb->DBMain.Close();
        FDb->Close();
    } catch (...) {
    }
    return shared;
}

void TformMain::RemoveStaleTemporaries()
{
    // An unset backup folder is an empty string, which the loop passes over.
    QStringList folders = FDb->DatabaseFolders();
    folders << FDb->BackupFolder();
    for (const QString& folder : folders)
        if (!folder.isEmpty()) fs::RemoveStaleTemporaries(folder);
}

void TformMain::ScanDatabaseFolders()
{
    // 1. The pane of the last update shows the scanning image meanwhile.
    const int lastUpdatedImage = FStatusLastUpdatedImage;
    // The destructor of this local object runs on each way out, also when an exception ends the
    // scan, so the progress bar and the scanning image do not stay behind. The old image number
    // had to be read before, as setting the scanning image overwrites it.
    struct Restore {
        TformMain* Window;
        int Image;
        ~Restore()
        {
            Window->StatusProgress->setValue(0);
            Window->StatusProgress->hide();
            Window->SetStatusLastUpdatedImage(Image);
            Window->StatusLastUpdated->clear();
        }
    } restore{this, lastUpdatedImage};
    // The windows are painted between the files, while the database is closed and the index
    // is being built again: meanwhile the user's clicks, keys and shortcuts reach no window,
    // so that no command starts on the database just closed or on a half-built index.
    const ui::InputOnlyTo input(nullptr);
    SetStatusLastUpdatedImage(TIndexImages::Scanning);
    StatusProgress->show();
    StatusMessage(QStringLiteral("Scanning databases..."));

    // 2. Nothing stays open while the tree is rebuilt, the plot count's connection neither:
    // closed after the main connection, it would keep the log of the last changes beside the
    // file.
    CloseDataWindow(false);
    VTIndex->StopCounting();
    ShowNoDatabaseOpen();
    VTIndex->Clear();

    // 3. and 4. The project databases, without the selections database.
    const QList<QPair<QString, QString>> databases =
        FilesIn(FDb->DatabaseFolders(), QStringLiteral("*.db"));
    const qsizetype n = databases.size();
    int found = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Each entry pairs the bare file name, used for the node's name, with the full path, used
        // to open the file.
        const auto& [fileName, path] = databases[i];
        StatusLastUpdated->setText(fileName);
        // Lets the window paint the name and the progress; the input block set above keeps
        // commands from starting meanwhile.
        QCoreApplication::processEvents();
        QThread::msleep(10);
        // For three files the bar goes to 33, 66 and 100. The division cannot meet zero, since the
        // loop does not run for an empty list.
        StatusProgress->setValue(int((i + 1) * 100 / n));
        // The selections database moves the bar but is not counted in found, so folders that hold
        // nothing else lead to the question about a sample database at the end.
        if (IsSelectionsDatabase(fileName)) continue;
        TIndex node;
        node.Level = itDatabase;
        node.Name = NodeName(fileName, QStringLiteral(".db"));
        node.DatabasePath = path;
        // This opens and closes the file, and the result also chooses the image of the node.
        node.IsProtected = IsSharedDatabase(path);
        node.ImageIndex = node.IsProtected ? TIndexImages::SharedDatabase : TIndexImages::Database;
        node.Count = -1;
        VTIndex->AddNode({}, node);
        ++found;
    }

    // 5. and 6. The backups: from the backup folder when one is set, else beside the
    // databases.
    StatusProgress->setValue(0);
    TIndex folder;
    folder.Level = itBackups;
    folder.Name = QStringLiteral("Database backups");
    folder.ImageIndex = TIndexImages::Backups;
    folder.Count = -1;
    // This node is added after the databases, which keeps them at the top of the tree, and it is
    // there even when no backup is found. The index is kept as the parent for the backups added
    // below.
    const QModelIndex backups = VTIndex->AddNode({}, folder);
    const QStringList backupFolders =
        FDb->BackupFolder().isEmpty() ? FDb->DatabaseFolders() : QStringList{FDb->BackupFolder()};
    for (const auto& [fileName, path] : FilesIn(backupFolders, QStringLiteral("*.7z"))) {
        TIndex node;
        node.Level = itBackup;
        node.Name = NodeName(fileName, QStringLiteral(".7z"));
        node.DatabasePath = path;
        node.ImageIndex = TIndexImages::Backups;
        node.Count = -1;
        VTIndex->AddNode(backups, node);
    }

    // 7. The first node gets the focus; without any database a sample is offered.
    StatusMessage({});
    QCoreApplication::processEvents();
    // With at least one database found, row 0 is a database and not the node of the backups, which
    // was appended later. Giving it the focus also lets the tree's focus signal bring the
    // selection panel up to date.
    if (found > 0) {
        VTIndex->setFocus();
        VTIndex->FocusIndexNode(VTIndex->Model().index(0, 0));
    } else if (ui::Dialogs().Ask(QStringLiteral("No database found. Would you like to download "
                                                "a sample database?"),
                                 false) == ui::Answer::Yes) {
        OfferSampleDatabase();
    }

    // 8.
    UpdateStatusSelectedDatasets();
    UpdateActions();
}

QString TformMain::DownloadUnavailableReason() const
{
    // The conditions are tried in order and the first that holds gives the text, so without a
    // connection the missing server is not mentioned. The last text remains for the case where
    // both are in order.
    if (!FConnectedToInternet) return QStringLiteral("there is no internet connection");
    if (GeneralFunctions::ServerBaseUrl().trimmed().isEmpty())
        return QStringLiteral("no download server is configured");
    return QStringLiteral("this version of the program cannot download databases");
}

void TformMain::OfferSampleDatabase()
{
    // These are the two conditions that DownloadUnavailableReason tests first; the two methods
    // must be changed together, or the user is told a reason that does not apply.
    if (FConnectedToInternet && !GeneralFunctions::ServerBaseUrl().trimmed().isEmpty()) {
        DownloadDatabase();
        return;
    }
    // Where the download cannot work, the user is told why and may point the program at the
    // folders that hold the databases instead.
    if (ui::Dialogs().Ask(QStringLiteral("A sample database cannot be downloaded: ") +
                              DownloadUnavailableReason() +
                              QStringLiteral(".\nWould you like to choose the database folders?"),
                          false) != ui::Answer::Yes)
        return;
    bool restart = false;
    {
        // The form has a block of its own so that it is destroyed before EndProgram is called; its
        // answer is copied to restart for that purpose.
        TformManageFolders form(*this, this);
        form.exec();
        restart = form.RestartRequested();
    }
    if (restart) EndProgram();
}

bool TformMain::FocusDatabaseNode(const QString& name)
{
    // The case is ignored because the nodes carry names in upper case, made by NodeName, while a
    // caller may pass the spelling of the file: "Meadow" finds "MEADOW". The first match gets the
    // focus; without a match the focus stays where it is and the result is false.
    for (const QModelIndex& index : VTIndex->DatabaseNodes())
        if (VTIndex->NodeData(index)->Name.compare(name, Qt::CaseInsensitive) == 0) {
            FocusIndexNode(index);
            return true;
        }
    return false;
}

