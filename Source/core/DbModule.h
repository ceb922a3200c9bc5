#pragma once
// The database module: the program's four SQLite connections (project, selections,
// administration, users), the database folders, opening and closing of project
// databases with their flavour flags, transactions, schema probes and metadata.
// The data operations are declared here by topic and defined in DbModule*.cpp files.

#include "ConstantsAndTypes.h"
#include "platform/sqlite/DISQLite3.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

class MainWindowServices;
class QTreeView;

class TmodDb {
public:
    // Runs DataModuleCreate.
    explicit TmodDb(MainWindowServices& mainWindow);
    // Runs DataModuleDestroy.
    ~TmodDb();
    TmodDb(const TmodDb&) = delete;
    TmodDb& operator=(const TmodDb&) = delete;

    // Connections. Other modules prepare their own SQL on DBMain.
    TDISQLite3Database DBMain;
    TDISQLite3Database DBSelections;
    TDISQLite3Database DBAdmin;
    TDISQLite3Database DBUsers;

    static inline const QString SelectFolderTitle = QStringLiteral("Select database folder");

    // ------------------------------------------------------------ life cycle
    void DataModuleCreate();
    void DataModuleDestroy();
    void ReadDatabaseFolders();
    bool AddDatabaseFolder(const QString& folder);
    bool Open(const QString& database);
    void Close();

    // ------------------------------------------------------------ transactions and probes
    void BeginTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    void Flush();
    void TryExecute(const QString& sql);
    void TryExecute(TDISQLite3Database& db, const QString& sql);
    bool TableExists(const QString& table);
    bool TableExists(TDISQLite3Database& db, const QString& table);
    bool IndexExists(TDISQLite3Database& db, const QString& index);
    bool ColumnExists(TDISQLite3Database& db, const QString& table, const QString& column);
    bool FieldExists(const QString& table, const QString& field);
    // Only the program's fixed table names are accepted.
    int TableRowCount(const QString& table);
    QString GetMetadataValue(const QString& key);
    bool SetMetadataValue(const QString& key, const QString& value);
    // One item per row of "SELECT id, name FROM table ORDER BY 2"; fixed table names only.
    void FillComboxbox(const std::function<void(const QString& caption, int id)>& addItem,
                       const QString& table);
    void Vacuum();

    // ------------------------------------------------------------ administration and users
    // Both files are encrypted with the database key (see DatabaseKey) and opened only
    // for the moment they are needed.
    void OpenAdmin(bool keepMainOpen);
    void CloseAdmin();
    // Creates "Users.sqlite" from the accounts of the administration database when missing.
    void CheckUsers();
    // Opens DBUsers; plain passwords of an older file are replaced by their hashes.
    void OpenUsers();
    void CloseUsers();
    // Closes db; true unless its file opens as a plain SQLite database.
    bool IsDbEncrypted(TDISQLite3Database& db);
    // The login check: the level of the account (1 editor, 2 manager, 3 administrator)
    // whose name and password match, 0 when none does.
    quint8 GetUserProfile(const QString& username, const QString& password);
    // The stored administrator credential of the user; see errMessage for non-administrators.
    QString GetAdminPassword(const QString& username, QString& errMessage);
    void StoreAdminPassword(const QString& user, const QString& password);
    // Salted Argon2id credentials ("$argon2id$..."); an empty or plain credential never matches.
    static bool VerifyPassword(const QString& password, const QString& credential);
    static QString HashPassword(const QString& password);
    static bool IsPasswordHash(const QString& credential);
    void GetCodePages(TOwnedList<TIdName>& theCodePages);
    void GetEmailBody(TAccessRegime accessRegime, QString& subject, QString& emailBody);
    void GetAccessRegimeEmailText(TAccessRegime accessRegime, QString& subject,
                                  QString& emailBody);
    // The database key of the administration folder: the key file beside the databases
    // when there is one, else the protected setting; when neither exists, a new random
    // key when mayCreate, else empty.
    QString DatabaseKey(const QString& adminFolder, bool mayCreate);
    // Stores a key that opened the databases in the protected setting.
    void KeepDatabaseKey(const QString& key);
    static inline const QString DatabaseKeySection = QStringLiteral("General");
    static inline const QString DatabaseKeyName = QStringLiteral("DatabaseKey");
    static inline const QString DatabaseKeyFileName = QStringLiteral("Database.key");

    // ------------------------------------------------------------ current selection
    // Capacities of the id buffers of the previous selection and of the restrict step;
    // larger selections are refused with a message and left as they are.
    static constexpr int MaxPreviousSelection = 10000000;
    static constexpr int MaxRestrictSelection = 2000000;
    void TempClear(bool forceClear);
    void TempClearCurrentSelection(bool _noConfirm);
    void TempAddPlotObservationID(qint64 _plotObsID, bool swap);
    void TempAddPlotObservationIDs(const TArrayOfInt64& _list, bool _clean);
    void TempDeletePlotObservationID(qint64 aPlotObservation);
    bool TempIncludesPlotObservationID(qint64 aPlotObservation);
    int TempCount();
    QString TempPlotObservatoinIDsToCommaString();
    QString TempPlotObservatoinIDsToCommaString(int _datasetID);
    // The ids ascending; an array smaller than the selection is grown.
    void TempPlotsObservations(TArrayOfInt64& thePlotObsIDs, quint32& i);
    void TempDeletePlotsWithTooManySpecies(quint16 _maxAllowed);
    void TempIncludeOrExcludeGeoRefPlots(bool _include, const QString& _selectedDatasets);
    void SelectAll(bool _noConfirm);
    // Without a seed the generator is seeded from the clock.
    void RandomSelect(int r, TIndexType _level, std::optional<quint64> seed = std::nullopt);
    void SelectNewPlots(const QString& _year);
    void StorePreviousSelection();
    void ExtendPreviousSelection();
    void RestrictPreviousSelection();
    void RestrictToProject();

    // ------------------------------------------------------------ stored selections
    // With no ids the current selection is stored.
    void StoreSelectedPlotObservations(const QString& _database, const QString& _set,
                                       const TArrayOfInt64& _plotObsIDs);
    void LoadSelectedPlotObservations(const QString& aDatabase, const QString& aSet);
    bool SelectionSetExists(const QString& _database, const QString& _set, int& _setID);
    int SelectionGetSetID(const QString& _database, const QString& _selection);
    void SelectionsDeleteSet(const QString& _database, const QString& _set);
    void SelectionsDeleteSet(const QString& aDatabase);
    void SelectionsDeletePlotObsID(int _selectionID, qint64 _plotObsID);
    bool ChangeSelectionSetName(const QString& _databasename, const QString& _oldname,
                                const QString& _newname);
    void RenameSelection(const QString& _oldName, const QString& _newName, bool _isDatabase);
    void MergeSelections(const QString& aSourceName, const QString& aTargetName);
    void GetSelections(TOwnedList<TNameValuePair>& aList);

    // ------------------------------------------------------------ schema
    // Creates a project database from the administration database's templates. False when
    // the file exists and is not empty, or after a reported failure (the new file is removed).
    bool New(const QString& aDatabase, bool _dutchDb, bool _mappingProject, bool _share);
    // Copies reference tables from the administration database ("_nl" dropped from the
    // target name); the last table of the list only in the maintainer mode.
    void CopyMasterTables(const QStringList& tables);
    void UpgradeSchema();
    void UpgradeSelectionsDatabase();
    void ResetEmptyDatabase();
    void GetMasterList(TOwnedList<TMaster>& theMasterList);
    // The placeholder taxon (id -1) in the taxon list; nothing when it exists.
    void AddDummyTaxon(int taxonListID);
    // The catalogue imports of the reference-data subsystem (empty until it is built).
    void ImportCatalogues(bool mappingProject);
    void ImportTraits();
    // The statements that create a new selections database.
    static QString SelectionsDatabaseScript();

    // ------------------------------------------------------------ fields and taxa (flags)
    // True when a field of that name exists in any domain (case-insensitive).
    bool FieldNameExists(const QString& fieldName);
    bool TaxonListsMappedToQMR();

    // ------------------------------------------------------------ database index
    // The item role of the index tree that holds each node's TIndex (by value: the tree owns it).
    static constexpr int IndexDataRole = 0x0100 + 1;  // Qt::UserRole + 1
    // Adds the groups, taxon lists, datasets and selections below the focused node of the tree,
    // whose model must be a QStandardItemModel. Counts nothing; always true.
    bool GetIndex(QTreeView* _index, bool _isShared);

    // ------------------------------------------------------------ indicators and derived plot data
    // Indicator code (or trait field id as text) -> class value -> label.
    using TIndicatorLabels = std::map<QString, std::map<quint8, QString>>;
    // _indicator: a column of _Qmr_IndicatorValues (EVA databases) or a trait field id.
    void CalcIndicatorValues(const QString& _indicator, int _minSpecies,
                             TEcoIndicator& _indicatorValues);
    void GetIndicatorValues(const QString& _indicatorCode, TOwnedList<TIndicator>& _indicators);
    // _counts[value] := number of plot observations; the caller sizes the array.
    void CalcSingleIndicator(const QString& _indicator, int _minSpecies, TArrayOfInteger& _counts);
    void GetEcoIndicators(TOwnedList<TIdName>& _items);
    void GetEcoIndicatorsNL(TOwnedList<TIdName>& _items);
    void GetEcoIndicatorLabelsEVA(TIndicatorLabels& _labels);
    void GetEcoIndicatorLabelsNL(TIndicatorLabels& _labels);
    void DataChanged(qint64 aPlotObservationID);
    void StorePhotos(bool _store);
    bool PhotosStored();
    void SetPhotosStored(bool value);
    void DownloadPictures();

    // ------------------------------------------------------------ SQL functions
    // The math functions, on the project connection only; nothing for a closed connection.
    static void RegisterSqlFunctions(TDISQLite3Database& db);

    // ------------------------------------------------------------ state
    bool IsOpen() const { return FIsOpen; }
    bool IsAdminOpen() const { return FIsAdminOpen; }
    bool IsAdminEncrypted() const { return FIsAdminEncrypted; }
    const QString& DatabaseFolder() const { return FDatabaseFolder; }
    const QString& DbAdminFolder() const { return FDbAdminFolder; }
    const QString& BackupFolder() const { return FBackupFolder; }
    const QStringList& DatabaseFolders() const { return FDatabaseFolders; }
    int TempPlotObsCount() const { return FTempPlotObsCount; }
    bool IsVUDAMappingProject() const { return FCVDIsMappingProject; }
    const QList<qint64>& PreviousSelection() const { return FPreviousSelection; }
    bool IsDutchDb() const { return FIsDutchDb; }
    bool IsEVADb() const { return FIsEVADb; }
    bool IsEVADbSimple() const { return FIsEVADbSimple; }
    bool IsPasswordProtected() const { return FIsPasswordProtected; }
    void SetForeignKeysMainActive(bool on);
    void SetForeignKeysSelectionsActive(bool on);
    void SetExclusive(bool on);

    MainWindowServices& MainWindow() { return FMainWindow; }

private:
    // Attaches the administration database file to DBMain under the name "Admin".
    void AttachAdminDatabase();
    void StoreDefaultDatasetGroup(const QString& name);
    void UpgradeCoverCodeUris();
    void CopyLookupDataDescriptions();
    // Raises when the name is not a plain identifier naming a table of the open database.
    void CheckFixedTableName(const QString& table);
    // The plot observations that SelectAll and RandomSelect take from the main window's
    // project and datasets; empty text when there are none.
    QString SelectionScopeSql(bool datasetsRequired);
    void RequireSelectionsDatabase();
    // The open project file's name without ".db", in upper case.
    QString OpenDatabaseName() const;

    MainWindowServices& FMainWindow;
    bool FIsOpen = false;
    bool FIsAdminOpen = false;
    QString FDbAdminFolder;
    QString FDatabaseFolder;
    QString FBackupFolder;
    QStringList FDatabaseFolders;
    int FTempPlotObsCount = 0;
    bool FIsAdminEncrypted = false;
    bool FCVDIsMappingProject = false;
    QList<qint64> FPreviousSelection;
    bool FIsDutchDb = false;
    bool FIsEVADb = false;
    bool FIsEVADbSimple = false;
    bool FIsPasswordProtected = false;
};
