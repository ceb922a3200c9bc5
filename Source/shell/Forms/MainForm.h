#pragma once
// The main window: owns the database module, the ticked plot observations, the start page
// and the settings store for the whole run, and offers the other subsystems their services.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "IndexImages.h"
#include "IndexTreeHost.h"
#include "core/ConstantsAndTypes.h"
#include "dataset/Forms/DatasetFrame.h"
#include "core/MainWindowServices.h"
#include "shell/CommandTable.h"
#include "platform/settings/IniStore.h"
#include "shell/WebUpdate.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTimer;
class QToolBar;
class QModelIndex;
class TframeBrowser;
class TIndexTree;
class TmodDb;
class TSelectedPlotObservations;

class TformMain : public QMainWindow, public MainWindowServices, public TIndexTreeHost {
    Q_OBJECT

public:
    // How the window is started. The program passes its command line; tests also choose the
    // settings file, the program folder, the file version and the connection probe.
    struct TStartup {
        QStringList Arguments;      // the command-line arguments after the program's name
        QString SettingsFile;       // empty: the user's own settings store
        QString ApplicationFolder;  // empty: the folder of the program file
        QString FileVersion;        // empty: the version the program was built with
        std::function<bool()> ConnectionProbe;  // empty: ask the system
    };

    // Number and date formats the program converts with, whatever the user's locale.
    struct TFormatSettings {
        QChar DecimalSeparator = QLatin1Char('.');
        QChar ThousandSeparator = QLatin1Char(',');
        QChar DateSeparator = QLatin1Char('/');
    };

    static constexpr int DesignedSplitterPosition = 316;
    static constexpr int InternetCheckInterval = 2000;

    explicit TformMain(QWidget* parent = nullptr);
    explicit TformMain(const TStartup& startup, QWidget* parent = nullptr);
    ~TformMain() override;

    // "Reridure " + the file version without its last component + " (x86)", and with a
    // database path " - " + its file name without ".db".
    static QString VersionedCaption(const QString& fileVersion, const QString& databasePath);
    void UpdateCaption(const QString& databasePath);
    void DisableMainMenu();
    void EnableMainMenu();

    QString MyDocumentsPath(const QString& aSubFolder, bool _forseDirs);
    void WriteSplitterPosition(const QString& aForm, int aPosition);
    void SetKSNotification(const QString& text);

    // MainWindowServices
    TmodDb& Db() override;
    settings::IniStore& Registry() override { return *FRegistry; }
    TSetOfAccessRoles AccessRoles() const override { return FAccessRoles; }
    QString GetFolder(TFolderType _folderType) override;
    QString ApplicationFolder() const override { return FApplicationFolder; }
    QString MapsFolder() const override { return FMapsFolder; }
    QString Params() const override { return FParams; }
    bool IsDeveloper() const override { return FIsDeveloper; }
    QString SelectedDatasets() const override;
    TSelectedPlotObservations& SelectedObservations() override;
    int CurrentTaxonListID() const override;
    QString SelectedProfileValue() const override;
    void StatusMessage(const QString& _message) override;
    void ShowMessageWindow(const QString& _message) override;
    // The message goes by itself after the interval (ms) or on a click.
    void ShowMessageWindow(const QString& _message, quint16 _interval);
    void LastUpdated() override;
    // Opens the open database again, without a new login: a shared one keeps its roles.
    void ReopenDatabase() override;
    QString ShowDownloadManager(const QString& subdir, const QString& extension) override;
    [[noreturn]] void TerminateProgram() override;
    PIndex CurrentIndexData() override;
    void CheckSelection(bool _addToCurrentSelection) override;

    // TIndexTreeHost
    QString CurrentDatabase() const override { return FCurrentDatabase; }
    bool IsShared() const override { return FIsShared; }
    int CurrentDatasetID() const override { return FCurrentDatasetID; }
    QString CurrentDatasetName() const override { return FCurrentDatasetName; }

    // The index tree
    TIndexType IndexLevel() const;
    void ExpandCollapseIndex(bool expand);
    void GetDatasetCounts() override;
    void UpdateStatusSelectedDatasets();
    void SetIndexCurrentSelection();
    void FocusIndexNode(const QModelIndex& node);
    QString FocusedSelectionName() const;
    // The restriction that SelectedDatasets computed last.
    QString SelectedNodesVerbatim() const { return FSelectedNodesVerbatim; }

    // Commands. The action of a command of the table (null for another name); the state its
    // gate reads; the gates evaluated again, which every change of that state asks for.
    QAction* Action(const QString& name) const override;
    TCommandState CommandState() const;
    void UpdateActions() override;
    // The command has work of its own in the program (its window is built).
    bool HasHandler(const QString& name) const { return FHandlers.count(name) > 0; }
    QMenu* IndexPopup() const { return popupIndex; }

    // Selection commands and search.
    void Search(TKSSearchOption _searchOption, const QString& _searchArgument, bool _select);
    void SelectRandom();
    void SelectAllPlotObservations();
    void DeselectAllPlotObservations();
    void ClearSelection();
    void AddToCurrentSelection();
    void SelectByAccessRegime();
    // The dataset and plot tools of the DATA, Edit and MANAGE menus.
    void NewDataset();
    void NewDatasetGroup();
    void DeleteDatasetGroup();
    void DeleteDataset();
    void MergeDatasets();
    void RenumberReleveNumbers();
    void ReplaceSynonymsByAcceptedNames();
    void SetAccessRegime();
    void SetLocationUncertainty();
    // The names of the vegetation-plot databases that the outside registry gives for the
    // codes joined by "+", joined by " + "; a code it does not know stays as it is. The
    // registry's address is the setting "General"/"GIVDRegistry".
    QString GetGIVDName(const QString& _id) override;
    // The custodians of the selection's datasets as a workbook: into the file when one is
    // given, else into the file chosen in the save dialog. False when nothing was written.
    bool ExportCustodianList(const QString& fileName);
    // The custodian window for the e-mails to the custodians of the selection.
    void SendCustodianEmails();
    static inline const QString DefaultGIVDRegistry = QStringLiteral("https://www.givd.info");
    // Exports of the current selection written by the main window; each asks for its file,
    // refuses an empty selection before anything is written and writes through a temporary
    // file, so that a failure leaves no file behind (and the one that was there unchanged).
    void ExportPlotObservationIDs();
    void ExportTaxonomicBackbone();
    void ExportSpeciesOccurrences();
    void ExportReferences();
    void ExportAllReferences();
    void ExportCorvaneStatistics();
    void ExportAster();
    void ExportEStar();
    // Natura 2000 site codes of the plots from the maps folder's site layer.
    void AddNatura2000IDs();
    // "_ALT_GIS_" altitudes of the selection from the maps folder's elevation model.
    void AddAltitudeFromElevationModel();
    // The companion-database rights of the user: granted in the maintainer mode only, the mode
    // in which the companion taxon editor is offered; the download list keeps its value.
    void CheckPermissions();
    const TUserPermissions& UserPermissions() const { return FUserPermissions; }
    void LoadPlotObservationIDsFromFile();
    void LoadReleveNumbersFromFile();
    void SelectPlotsAddedInYear();
    void LoadStoredSelection();
    void SaveSelection();
    void DeleteStoredSelection();
    void OpenSelection(const QString& _selection);
    void FocusIndexNodeOfKind(TIndexType kind);
    void RefreshPlotObservationList();
    void ShowDistributionPlotObservations();
    void ImportSelectionsFromWorkbook();
    // The taxon list of the ticked or focused datasets, computed anew (the value given is not
    // used); read it back with CurrentTaxonListID.
    void SetCurrentTaxonListID(int value);
    // The project box changed.
    void ApplyProjectChoice();
    bool RestrictToProject();

    // Management and other windows of the menus.
    void ManageUsers();
    void ShowManagementWindow(const std::function<bool()>& showModal);

    // Asks for the administrator password and checks it against the stored credential
    // _password; a mismatch shows _message as a warning and gives false.
    bool CheckAdminPassword(const QString& _password, const QString& _message);
    bool IssPlotDb() const override { return FIssPlotDb; }
    bool IsEVADb() const { return FIsEVADb; }
    bool IsAVADb() const { return FIsAVADb; }
    bool IsTarnelDb() const { return FIsTarnelDb; }
    // Database files: "-" + the open database's version, or empty when it has none.
    QString DbVersion();
    // Backs up the database file (the focused database node's when empty) into a 7-Zip
    // archive chosen in the save dialog.
    void BackupDatabase(const QString& aDatabasePath);
    void UpdateStatusSelectedObservations() override;

    const TProxy& Proxy() const { return FProxy; }
    bool ConnectedToInternet() const override { return FConnectedToInternet; }
    const TFormatSettings& FormatSettings() const { return FFormatSettings; }
    qint8 Project() const override { return FProject; }
    qint16 ProfileID() const { return FProfileID; }
    TEVAProject EVAProject() const override { return FEVAProject; }
    const TWebUpdate& WebUpdate() const { return FWebUpdate; }
    // The steps the first showing ran, in order.
    const QStringList& ShowingSteps() const { return FShowingSteps; }

    // The data window: the dataset view shown in the content panel; null when there is none.
    TframeDataset* ActiveDatasetFrame() const;
    // Opens the dataset view of a dataset node, or of the current or a stored selection.
    void OpenDataset(PIndex _index);
    // OpenDataset of a copy of the node, queued; a failure is shown.
    void ReopenDataset(const TIndex& index) override;
    // Reopens the last opened dataset from the start page's text
    // "Last opened dataset: <database>, <dataset>[ (r)]".
    void MRU(const QString& _mru);
    void OpenSelectionView(PIndex _index);
    void OpenSelectedObservations(const QString& name, bool temporary) override;
    // As a double-click on the node: its dataset or selection in the data window.
    void OpenIndexNode(PIndex node);
    void CloseDataWindow(bool keepProfile);
    // Closes the data window and opens again what the focused index node shows.
    void RefreshDataWindow();
    void SetObservationCounter(const QString& text) override;

    // Online help in the help window: the index page in English ("NL" for the Dutch help when
    // _isVUDA is set and a database is open), on the topic (else the help topic of the dialog
    // in front); an open help window is only raised. Offline a warning says it is online only.
    void LaunchHelp(bool _isVUDA, const QString& _helpTopic) override;
    QString HelpAddress(bool _isVUDA, const QString& _helpTopic) const;
    void SetHelpTopic(const QString& topic) override { FHelpTopic = topic; }
    QString HelpTopic() const { return FHelpTopic; }
    // The pages of the database model in the help window.
    void ShowDataModelPages();
    QString DataModelAddress() const;

public slots:
    // Opens the database of the node (the focused node when none is given); a shared database
    // asks for a login unless skipLogin is set. Failures after the opening reach the caller.
    void OpenDatabase(PIndex node = nullptr, bool skipLogin = false);
    // "(Un) protect database", "Optimise database" and "Reindex database" on the open database.
    void ToggleProtection();
    void OptimiseDatabase();
    void ReindexDatabase();
    // "New database", "Rename database", "Delete database/backup" and "Database version".
    void NewDatabase();
    void RenameDatabase();
    void DeleteDatabaseOrBackup();
    void SetDatabaseVersion();

    void TimerInternetConnectionTimer();
    void btnUpdateClick();
    void actCloseExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateLayout();
    void CreateTopPanel();
    void CreateLeftSide(QWidget* parent);
    void CreateStatusBar();
    void CreateMainMenu();
    void CreateActions();
    void RegisterHandlers();
    void CreateMenus();
    void RunAction(const QString& name);
    // The commands that open the windows of the other subsystems.
    void RegisterWindowHandlers();
    // Closes the modeless windows that read or write the database they were opened on, when
    // the open database is no longer that file; those that touch no project database stay.
    // Called after every open and close of the database.
    void CloseWindowsOfOtherDatabase();
    // What the gates need to know of the open database, read when it is opened.
    void ReadOpenDatabaseFacts();
    void FormCreate();
    void FormShow();
    void ReadProxySettings();
    void ReadMapsFolder();
    void RestoreSplitterPosition();
    void CheckForUpdates();
    bool SystemReportsConnection() const;
    void SetEditMode(TEditMode mode);
    void CloseConnections();

    // The folder scan that fills the index tree.
    void ScanDatabaseFolders();
    // Removes the temporary files of our own that killed jobs left in the database and backup
    // folders (never those of a job that still runs).
    void RemoveStaleTemporaries();
    // Offered when no database is found: the sample download, or why it cannot work and the
    // folders dialog.
    void OfferSampleDatabase();
    QString DownloadUnavailableReason() const;
    // Focuses the database node of that name (any letter case); false when there is none.
    bool FocusDatabaseNode(const QString& name);
    // The shared mark of a project database file, read through the module's main connection.
    bool IsSharedDatabase(const QString& path);
    void SetStatusLastUpdatedImage(int imageIndex);
    // Opening databases
    bool AskLogin();
    // The node of the open database's file loses the nodes below it; a database of that name
    // in the other database folder is another file.
    void ClearPreviousDatabaseNodes();
    // Closes the database and shows none open, as at the start: no name, file, roles or
    // index of it, and the caption without a database.
    void ShowNoDatabaseOpen();
    void SetFlavourFlags();
    // Makes the focused database the open one (opening it, with a login when it is shared)
    // and checks that its roles hold the role; false, after a message when a role lacks, when
    // the command cannot go on. "what" names the command in the message ("rename").
    bool OpenFocusedDatabaseAs(TAccessRole role, const QString& what);
    bool AdministratorConfirms(const QString& message);
    void FillProfiles();
    void FillProjects();
    // The top-level node that carries the data; invalid when there is none.
    QModelIndex DatabaseNode(PIndex node) const;
    // Runs work on the selections database: on its connection when it is open, otherwise on
    // the file opened for the span of the work; nothing when there is no such file yet.
    void WithSelectionsDatabase(const std::function<void()>& work);
    // Removes a database file with the journal files SQLite keeps beside it; false, with why in
    // error, when the database file or one of those journals (named there) stays.
    static bool RemoveDatabaseFile(const QString& path, QString& error);
    // Once the database file is gone, the selections stored under its name go, unless another
    // database folder holds a database of that name: they are stored under the name, also when
    // no database is open, and would pass to a new database of the name.
    void ForgetSelectionsOfRemovedFile(const QString& name, const QString& path);
    // The files of the pattern ("*.db", "*.7z") directly in the folders, as (file name, path),
    // by file name (any case), then by path.
    static QList<QPair<QString, QString>> FilesIn(const QStringList& folders,
                                                  const QString& pattern);
    // Runs a command of the menu: an error is shown, never passed on.
    void RunCommand(const std::function<void()>& command);

    // A node dropped on another: datasets merged or moved, stored selections merged.
    void DropOnIndexNode(PIndex source, PIndex target);
    TframeDataset* NewDataWindow(TIndexType level);
    void ShowDataWindow(TframeDataset& frame);
    void SwitchEditMode();
    void RegisterDataWindowHandlers();
    void RegisterDatasetToolHandlers();
    void RegisterExportHandlers();
    // The help commands and the species-validation administration window.
    void RegisterHelpHandlers();
    // Backup, restore and download of databases.
    void RegisterBackupHandlers();
    // Restores the database of the archive (one chosen in the open dialog when empty) into the
    // first existing database folder.
    void RestoreDatabase(const QString& aArchivePath);
    // Opens the database file again that a backup closed, with its login, its current
    // selection and the index node (and with openView its dataset view) the user had.
    void ReopenAfterBackup(const QString& databasePath, bool shared, TSetOfAccessRoles roles,
                           const TArrayOfInt64& selection, const TIndex* node, bool openView);
    // The node of the database file (of that shared mark); invalid when the index has none.
    // Two database folders may each hold a database of one name: the file tells them apart.
    QModelIndex DatabaseNodeOfFile(const QString& path, bool shared) const;
    // The download manager for database backups, with no database open meanwhile.
    void DownloadDatabase();
    // The access regime chosen in the drop-down dialog; -1 when none was chosen.
    int AskAccessRegime();

    std::unique_ptr<settings::IniStore> FRegistry;
    std::unique_ptr<TmodDb> FDb;
    std::unique_ptr<TSelectedPlotObservations> FSelectedObservations;
    TframeBrowser* FframeBrowser = nullptr;
    TWebUpdate FWebUpdate;
    QTimer* TimerInternetConnection = nullptr;

    TStartup FStartup;
    TFormatSettings FFormatSettings;
    TSetOfAccessRoles FAccessRoles;
    QString FFileVersion;
    QString FApplicationFolder;
    QString FParams;
    TProxy FProxy;
    TUserPermissions FUserPermissions;
    bool FConnectedToInternet = false;
    bool FIsDeveloper = false;
    qint8 FProject = 0;
    qint16 FProfileID = 0;
    TEVAProject FEVAProject = epNone;
    bool FIssPlotDb = false;
    bool FIsEVADb = false;
    bool FIsAVADb = false;
    bool FIsTarnelDb = false;
    mutable int FCurrentTaxonListID = 0;
    QString FCurrentDatabase;
    QString FCurrentDatabasePath;  // the file of the open database
    QString FDatabaseOfWindows;    // the database file the modeless windows follow; empty: none
    bool FIsShared = false;
    int FCurrentDatasetID = -1;
    QString FCurrentDatasetName;
    mutable QString FSelectedNodesVerbatim;
    TIndexImages FImages;
    int FStatusLastUpdatedImage = 0;
    QString FMapsFolder;
    bool FShown = false;
    QStringList FShowingSteps;
    QString FHelpTopic;

    // Components (their object names are the names the settings and other windows use)
    QWidget* panelTop = nullptr;
    QLabel* panelNotification = nullptr;
    QLabel* lblProjects = nullptr;
    QComboBox* cmxProjects = nullptr;
    QComboBox* cmxProfiles = nullptr;
    QToolBar* ToolBar = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* panelContent = nullptr;
    QWidget* PanelMain = nullptr;
    QWidget* panelSearch = nullptr;
    QComboBox* cmxSearchKind = nullptr;
    QWidget* panelUpdate = nullptr;
    QPushButton* btnUpdate = nullptr;
    QLabel* panelSelection = nullptr;
    TIndexTree* VTIndex = nullptr;

    QLabel* statusSelectedObservations = nullptr;
    QLabel* StatusObservationCounter = nullptr;
    QLabel* StatusInternet = nullptr;
    QLabel* StatusVersionInfo = nullptr;
    QProgressBar* StatusProgress = nullptr;
    QLabel* StatusMess = nullptr;
    QLabel* StatusEditMode = nullptr;
    QLabel* StatusDpServer = nullptr;
    QLabel* StatusLastUpdated = nullptr;
    QLabel* StatusLastUpdatedImage = nullptr;  // the pane's image, left of its text

    struct TOpenDatabaseFacts {
        bool SharedMark = false;
        bool TraitTables = false;
        bool ValidationTable = false;
        bool TaxonListsMappedToQMR = false;
    } FOpenDatabaseFacts;
    // The commands, by name (CommandTable), and those that the program carries out.
    std::map<QString, QAction*> FActions;
    std::map<QString, std::function<void()>> FHandlers;
    QMenu* popupIndex = nullptr;
    QLineEdit* edtSearch = nullptr;
    QPushButton* btnSearch = nullptr;
    bool FUpdatingActions = false;
    QPointer<TframeDataset> FDataWindow;
    bool FManuallyChangedProfile = false;

    QMenu* menuData = nullptr;
    QMenu* menuEdit = nullptr;
    QMenu* menuImport = nullptr;
    QMenu* menuSelect = nullptr;
    QMenu* menuExport = nullptr;
    QMenu* menuAnalyse = nullptr;
    QMenu* menuManage = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuHelp = nullptr;

public:
    // The species that the last query looked for (see MainWindowServices).
    QString SelectedSpecies() const override { return FSelectedSpecies; }
    void SetSelectedSpecies(const QString& taxonIds) override { FSelectedSpecies = taxonIds; }

private:
    QString FSelectedSpecies;
};
