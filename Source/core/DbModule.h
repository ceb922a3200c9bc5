#pragma once
// The database module: the program's four SQLite connections (project, selections,
// administration, users), the database folders, opening and closing of project
// databases with their flavour flags, transactions, schema probes and metadata.
// The data operations are declared here by topic and defined in DbModule*.cpp files.

#include "ConstantsAndTypes.h"
#include "platform/sqlite/DISQLite3.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class MainWindowServices;
class QComboBox;
class QTreeView;
class TPickList;
class TPickLists;
class TTaxonNameCache;
class TTaxonNameIndex;
enum TKSDataType : quint8;
class TKSFields;
class TPlotObservationStatements;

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
    // Opens a project database; a file that is none (empty, no SQLite file, without the
    // plot tables) is refused with a message naming it before anything is written, and the
    // database open before stays open. One that cannot be brought up to date is refused with
    // a message naming it and left closed.
    bool Open(const QString& database);
    void Close();
    // Why the file is not a project database, or an empty text when it is one. Reads only.
    static QString NotAProjectDatabase(const QString& file);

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

    // ------------------------------------------------------------ finding plot observations
    // The first plot observation that a search of the main window finds (by its id, relevé
    // number, plot id or GUID, the argument bound as it is) and the dataset of its plot;
    // false when none is found. Relevé numbers count also on rows marked deleted.
    bool FindPlotObservation(TKSSearchOption option, const QString& argument, qint64& plotObsID,
                             int& datasetID);
    // The id of the last plot observation with the GUID; -1 when none has it.
    qint64 GetPlotObservationIDByGUID(const QString& guid);
    // Those of the ids that name plot observations of the database.
    QSet<qint64> ExistingPlotObservationIDs(const TArrayOfInt64& ids);
    // Adds to the current selection the plot observations that hold one of the relevé
    // numbers (header field 1; rows marked deleted count too); the number of header rows
    // that matched.
    int TempAddPlotObservationsByReleveNumbers(const TArrayOfInt64& numbers);
    // Those of the numbers that a header row of field 1 holds (rows marked deleted count too).
    QSet<qint64> ReleveNumbersInUse(const TArrayOfInt64& numbers);
    // Adds to the current selection the plot observations of the datasets selected in the
    // main window whose access regime is the regime; for 0 (undefined) it must be NULL. The
    // number of plot observations found.
    int TempAddPlotObservationsByAccessRegime(int regime);
    void RenameSelection(const QString& _oldName, const QString& _newName, bool _isDatabase);
    void MergeSelections(const QString& aSourceName, const QString& aTargetName);
    void GetSelections(TOwnedList<TNameValuePair>& aList);
    // The same sets as pick items (ID = set id, Caption = name); the list must own its items.
    void Selections(TPickList& _pickList);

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
    // The catalogues of a new Dutch database from the companion server: flora lists, cover
    // scales, syntaxa (one transaction, rolled back with a warning when offline or on a
    // failure) and then the traits, when the table Traits is missing. ImportTraits creates the
    // tables Traits and TraitDescriptions first, so they exist (empty) when the download fails,
    // which it reports. Neither raises.
    void ImportCatalogues(bool mappingProject);
    void ImportTraits();
    // The statements that create a new selections database.
    static QString SelectionsDatabaseScript();

    // ------------------------------------------------------------ fields and taxa (flags)
    // True when a field of that name exists in any domain (case-insensitive).
    bool FieldNameExists(const QString& fieldName);
    bool TaxonListsMappedToQMR();

    // ------------------------------------------------------------ fields and profiles
    // Catalogue look-ups; where several rows match, the last one read decides.
    // By exact name, in the domain unless it is 0; -1 when none or without a table Fields.
    int GetFieldID(const QString& aFieldName, quint8 aFieldDomain);
    // By name, type letter and decimals in any domain (the domain argument is not used).
    int GetFieldID(const QString& _fieldName, const QString& _fieldType, quint8 _fieldDecimals,
                   quint8 _fieldDomain);
    // The variables keep their values when the id is not found.
    void GetFieldInfo(int _fieldID, QString& _fieldName, QString& _fieldType,
                      quint16& _fieldWidth, quint16& _fieldDec);
    // The id of the field with that description (exact), -1 when none.
    int GetFieldInfo(const QString& _fieldDesc, QString& _fieldName, quint16& _fieldWidth,
                     quint16& _fieldDec, TKSDataType& _fieldType);
    QString GetFieldDescription(int _fieldID);
    // The width of the field that uses the lookup table; 0 when none does.
    quint16 GetFieldWidth(int _fieldTableID);
    // The names of the fields whose values come from the lookup table, by name.
    QStringList FieldNamesUsingLookupTable(int aLookupTableID);
    // Case-insensitive for the letters A to Z.
    bool FieldDescriptionExists(const QString& _fieldDescription);
    // The current value of a header field (lookup description, text, integer or float);
    // unassigned when the field does not exist or has no current value.
    QVariant GetFieldData(const QString& _fieldName, qint64 _plotObsID);
    // Lists for pickers; each object is a TIdName with the id and the caption.
    void GetFields(TCaptionList<TIdName>& aList);
    void GetFieldGroups(TCaptionList<TIdName>& _fieldGroups);
    // aFieldGroups: integer ids joined by commas (anything else raises std::invalid_argument).
    void GetFieldGroups(const QString& aFieldGroups, TOwnedList<TIdName>& theFieldGroups);
    // Begins with one empty entry without an object.
    void GetUnits(TCaptionList<TIdName>& _units);
    // Field-list builders: each appends to the caller's list and clears nothing. A stored width
    // or number of decimals out of range raises std::range_error; earlier entries stay.
    void GetFields(TKSFields& _fields, quint8 _fieldDomainID, bool _OrderByID);
    // The fields with trait values for taxa of the list, by field name.
    void GetFields(int _taxonListID, TKSFields& _fields);
    void GetAllFields(TKSFields& aFieldList);
    void GetTraitFields(TKSFields& _fields);
    void GetStdFields(TOwnedList<TKSField>& stdFields, bool _isDutchVersion);
    // The header fields of a dataset view: _datasetIDs is "-999" (the selected plot
    // observations), integer dataset ids joined by commas, or empty (every header field).
    void GetHeaderFields(const QString& _datasetIDs, bool _restrictedHeader, TKSFields& _fields,
                         bool _tempSelection, bool _exclLngLat, bool _excludeRemarks);
    void GetHeaderFields(int _profileID, TKSFields& _fields, bool _excludeLngLat);
    void GetSpeciesFields(int aProfileID, TKSFields& theFields);
    void GetSpeciesFields(const QString& aDatasetIDs, TKSFields& theFields, bool tempSelection);
    // The new field's id, or the id of the field of that domain, name and type letter, whose
    // range and allowed values are then handed back (and whose width is raised to aFieldWidth).
    // A range of 0 and 0 means none; a bound without limit is minus or plus infinity, given and
    // handed back, and stored as NULL.
    qint64 StoreFieldRecord(TFieldDomain aFieldDomain, int aLookuptableID, int aUnitID,
                            int aFieldWidth, int aFieldDecimals, const QString& aFieldName,
                            const QString& aFieldType, const QString& aDescription,
                            TKSDataType aDataType, double& valMin, double& valMax, QString& valIn,
                            const QString& hint, int aFieldGroupID, const QString& aMetadata);
    void GetProfiles(TOwnedList<TProfile>& aProfileList);
    // By name, case-insensitive for the letters A to Z; -1 when none.
    int GetProfileID(const QString& _profileName);
    // The dataset's profile (0 when none); -1 when the dataset does not exist.
    int GetProfileID(int _datasetID);
    void GetProfileData(int _profileID, TOwnedList<TProfileData>& _profileDataList);
    bool IsNewProfile(int _profileID);
    int GetMaxProfileID();
    // The new profile's id, or that of the profile of that name; -1 when neither.
    qint64 StoreProfileRecord(const QString& _dataset);
    void UpdateProfileRecord(int aProfileID, const QString& aProfileName);
    // With foreign keys on (outside a transaction only); false when nothing was deleted.
    bool DeleteProfile(int aProfileID);
    // aOrder 2147483647 puts the entry at the end. The new entry's id; for a field that the
    // profile holds already that entry's id; -1 when the profile or the field does not exist.
    int StoreProfileDataRecord(int aProfileID, int aFieldID, int aOrder, bool aShow,
                               bool aMandatory, bool aReadonly);
    // A profile id of -1 deletes the entry.
    void UpdateProfileDataRecord(int profileDataID, int profileID, int fieldID, int order,
                                 bool show, bool mandatory, bool readonly);
    void DeleteProfileData(int _profileID);
    void DeleteProfileDataRecord(int profileDataID);

    // ------------------------------------------------------------ plot observations and header data
    // The new id; -1 when not stored (also when the plot does not exist).
    qint64 StorePlotObservationRecord(qint64 aPlotID, const QString& aGUID,
                                      const QString& aChangedBy, double aChangedWhen, int aQuality,
                                      bool aIsSynoptic, int aNrOfPlotObservations,
                                      TAccessRegime aAccessRegime);
    // An id that does not exist raises std::invalid_argument.
    void UpdatePlotObservationRecord(qint64 aPlotObservationID, const QString& aChangedBy,
                                     double aChangedWhen, int aQuality, bool aIsSynoptic,
                                     int aNrOfPlotObservations);
    // Soft deletion with the change stamp; errors are swallowed.
    void DeletePlotObservation(qint64 aPlotObservationID);
    void UndeletePlotObservation(qint64 aPlotObservationID);
    // The same as the two above, but a refusal of the database raises: for callers that show
    // the state only once the database holds it.
    void MarkPlotObservationDeleted(qint64 aPlotObservationID, bool aDeleted);
    void SetAccessRegime(qint64 aPlotObservationID, TAccessRegime aAccessRegime);
    bool PlotObservationExists(qint64 aPlotObservationID, qint64& aPlotID);
    // -1 when absent.
    qint64 GetPlotID(qint64 aPlotObservationID);
    // -1 when no header row carries the number, -2 when several do.
    qint64 GetPlotID(int aDatasetID, int aReleveNr);
    int GetDatasetID(qint64 aPlotObservationID);
    bool IsPlotObsInDataset(int aDatasetID, qint64 aPlotObservationID);
    // aPlotObservationID is left unchanged when nothing is found.
    bool ReleveExists(const QString& aGUID, int aDatasetID, int aReleveNr,
                      qint64& aPlotObservationID);
    int GetReleveNr(qint64 aPlotObservationID);
    int GetMaxReleveNr(int aDatasetID);
    qint64 MaxPlotObservationID();
    // At most 65,536 ids.
    void GetPlotObservations(int aDatasetID, int aFieldID, const QString& aValue,
                             TArrayOfInt64& thePlotObservations);
    // The current date (a Julian day) of the field DATE; -1 when none.
    double GetDate(qint64 aPlotObservationID);
    void StoreCorvaneRecord(qint64 aPlotObservationID, int aLookupDataID, double aNormLh,
                            double aWeirdness, double aIncompleteness, double aCombinedIndex);
    // "No value": lookup id 0 or less or 2147483647, empty text, integer 2147483647, float
    // +infinity; each is stored as NULL and no row is written when all four are (-1 returned).
    // Otherwise the new row's id. A plot observation, field or lookup item that does not
    // exist, or a float that is NaN or -infinity, raises std::invalid_argument.
    qint64 StorePlotObservationHeaderDataRecord(qint64 aPlotObservationID, int aFieldID,
                                                int aLookupDataID, const QString& aValueString,
                                                int aValueInteger, double aValueFloat);
    // Marks the field's current rows replaced and stores the value in the column of its type;
    // the type's empty value only clears (for text only the empty text: blanks are stored as
    // they stand). A value that the type cannot hold or an id that does
    // not exist raises std::invalid_argument before anything is changed.
    void UpdatePlotObservationHeaderData(qint64 aPlotObservationID, int aFieldID,
                                         int aLookupTableID, TKSDataType aDataType,
                                         const QVariant& aValue);
    void DeletePlotObservationHeaderData(qint64 aPlotObservationID, int aFieldID);
    void DeletePlotObservationHeaderDatas(qint64 aPlotObservationID);
    // The values newest first, one a line; empty when the field has one row or none.
    QString GetHistory(qint64 aPlotObservationID, int aFieldID, TKSDataType aDataType);
    QString GetReference(qint64 aPlotObservationID, int aFieldID);
    // The statements of the dataset view; aFieldIDs: integer ids joined by commas.
    QString SQLHeaderdata(int aDatasetID, const QString& aFieldIDs);
    QString SQLHeaderdataSelection();

    // ------------------------------------------------------------ lookups, covers, pick lists
    // Appends the item 2147483647 "<NULL>", then the table's items by first description, each
    // captioned with its non-empty descriptions joined by blanks. The list must own its items.
    void GetPickList(int aLookuptableID, TPickList& thePickList);
    // One owning pick list per name: "SELECT id, name FROM <source> ORDER BY 2" on _db, where
    // the source (the name without "Deputy"/"Associated") must be a table or view of _db.
    void GetPickLists(TPickLists& _pickLists, const QStringList& _pickListArray,
                      TDISQLite3Database& _db);
    void GetLookupTables(TCaptionList<TIdName>& _list);
    // "???" when the id is not found.
    QString GetLookupTableName(int _lookupTableID);
    // 0 when the field has no lookup table; -1 when it does not exist.
    int GetLookupTableID(int aFieldID);
    int GetLookupTableID(const QString& aFieldName);
    void GetLookupData(int _lookupTableID, TOwnedList<TIdName>& _items);
    // The lookup item of the current value of the header field; 0 when that value has none,
    // -1 when there is no current value.
    qint64 GetLookupDataID(qint64 _plotObservationID, int _fieldID);
    // The item whose code or first description equals the text; -1 when none.
    qint64 GetLookupDataID(qint64 _lookupTableID, const QString& _code);
    qint64 GetLookupDataID(qint64 _lookupTableID, const QString& _description, QString& _code);
    // The new id; the existing table's id when the file name is taken; -1 when neither.
    qint64 StoreLookupTableRecord(const QString& _filename, const QString& _description);
    // The new id; an identical existing item's id negated; -1 when neither. Fewer than four
    // descriptions raise std::out_of_range; a blank first description becomes "???".
    qint64 StoreLookupDataRecord(int aLookuptableID, const QString& aCode,
                                 TDescriptions& aDescriptions, const QString& uri);
    void StoreLookupCaptionRecord(int aLookuptableID, int aColumnNo, const QString& aCaption);
    // The cover scales: the items of lookup table 1 (Dutch database) or 2.
    void GetCoverScales(TCaptionList<TIdName>& aList);
    void GetCoverValues(int _lookupDataID, TOwnedList<TCoverValue>& _coverValues);
    // Refills the list with the codes (object: code id and code) of the scale named aMethod.
    void GetCoverValues(int aLookuptableID, const QString& aMethod, TCaptionList<TIdName>& aList);
    // -1 when none.
    int GetCoverCodeID(const QString& _coverScale, const QString& _coverCode);
    int GetCoverCodeID(int _coverScaleID, const QString& _coverCode);
    qint64 StoreCoverCodeRecord(int aCoverScaleID, const QString& aCode, double aMean, double aMin,
                                double aMax, const QString& uri);
    void UpdateCoverValues(int _id, double _mean, double _min, double _max);
    qint64 StoreCoverScaleRecord(const QString& aName);
    void GetVegetationLayers(TCaptionList<TIdName>& aList);
    // 0 for an empty text, the number for "0" to "10", else the layer whose abbreviation or
    // name matches (the text becomes its name); -1 otherwise.
    int GetLayerID(QString& _layer);
    // The aspects of the administration database; closes it afterwards.
    void GetAspects(TCaptionList<TIdName>& aList);
    // The distinct values of a header field as texts, ascending ignoring case. The dataset ids
    // are a comma-separated list of integers (anything else raises std::invalid_argument).
    void GetFieldValues(const QString& aDataSetsIDs, int aFieldID, bool IsLookupTable,
                        TKSDataType aDataType, TCaptionList<TIdName>& aValueList);

    // ------------------------------------------------------------ taxa and name matching
    // The taxon that a name matches (exactly, or tolerantly with _like), -1 when none; the name
    // becomes the matched scientific name, or empty. An empty name matches nothing.
    int GetTaxonID(QString& _taxonname, int _taxonListID, bool _like);
    int GetTaxonID(int _ks2speciesID, int _taxonListID);
    int GetTaxonID(QString& _taxonname, int _ks2speciesID, int _taxonListID);
    TTaxonRecord GetTaxon(int _taxonID);
    QString GetValidTaxonName(int _taxonListID, int _validID);
    int SynonymToAcceptedTaxon(int _taxonListID, int _taxonID, QString& _taxonname);
    void GetSynonymsOrAcceptedNames(int _taxonListID, int _taxonid, TOwnedList<TTaxon>& _taxa);
    void GetSynonyms(int _taxonListID, QHash<QString, QString>& _dict);
    void GetSynonyms(int _taxonListID, QHash<int, int>& _dict);
    bool IsLettercodeUnique(int _taxonListID, const QString& _letterCode);
    int GetMaxKS2SpeciesNr(int _taxonListID);
    static QString TransformSpeciesname(const QString& aSpeciesname, bool includeHybrid);
    // Refills the list with the taxa whose names match the search text typed so far.
    void GetTaxa(int _taxonListID, TCaptionList<TTaxon>& _taxonList, bool _includeSynonyms,
                 bool _simpleList, const QString& _whereSQL);
    // Keyed by species number (ID = species number); a number already present is kept.
    void GetTaxa(int _taxonListID, QHash<int, TTaxon>& _taxa);
    void GetChildrenTaxon(int _parent, TOwnedList<TTaxon>& _children);
    void GetChildrenTaxon(const QString& _parent, TOwnedList<TTaxon>& _children);
    void GetTaxonGroups(TOwnedList<TIdName>& _taxonGroups);
    void GetUrisZeldzameTaxa(QHash<int, TTaxonUri>& _dictTaxonUris);
    void GetTaxonomies(TCaptionList<TIdName>& _list);
    QString GetTaxonListName(int _taxonListID);
    // The companion system's name for 0 or an unknown id.
    QString GetTaxonomyName(int aTaxonListID);
    // The list shared by the datasets of the current selection; 0 when several or none.
    quint16 GetTaxonListID();
    int GetTaxonListID(qint64 aPlotObservationID);
    quint16 NrOfTaxonomies(int& _taxonListID, QString& _taxonomy);
    // The dataset ids are a comma-separated list of integers.
    quint16 NrOfTaxonomies(const QString& _datasets);
    bool SingleTaxonomy(const QString& _datasets);
    void StoreQmrSpeciesListID(const QString& aTaxonList, quint16 aQmrTaxonListID);
    int GetQMRSpeciesID(int aQmrTaxonListID, int aKS2SpeciesID);
    int GetQMRSpeciesID(const QString& _speciesname);
    QString GetQMRSpeciesName(int aQMRSpeciesID);
    void GetTaxonConcepts(int _taxonListID, QHash<QString, QString>& _d);
    void StoreOriginalTaxonConcept(int _taxonListID, const QString& _originalConcept,
                                   const QString& _acceptedConcept);
    qint64 StoreTaxonListRecord(const QString& _taxonList, const QString& _description,
                                int _qmrTaxonListID);
    // Rebuilds _EM_TaxaCrosswalk from the workbook "AutoImport/MapToEuroPlusMed.xlsx" of the
    // program folder (sheet 1: the names, sheet 2: full names by name); without the workbook the
    // table stays as it is. The rows are stored in one transaction.
    void ImportEuroMedCrosswalk();
    void ImportEuroMedCrosswalk(const QString& _fileName);
    // The new id; for an existing species number of the list its id (negated with _update).
    // Any other failure to store (a full disk, a read-only file, a list that does not exist)
    // throws ESQLite3Error: it is never taken for a taxon that is already there.
    qint64 StoreTaxonRecord(int _taxonListID, int _taxonGroupID, int _speciesNr, int _validnr,
                            const QString& _scientificName, const QString& _vernacularName,
                            const QString& _author, const QString& _letterCode,
                            const QString& _uri, bool _isSynonym, int _qmrSpeciesID, bool _update,
                            const QString& metadata);
    void UpdateTaxon(int _taxonID, const QString& _scientificName, const QString& _vernacularName,
                     const QString& _author, const QString& _letterCode, int _validnr,
                     bool _isSynonym);

    // ------------------------------------------------------------ species, traits, syntaxa
    // The new record's id; -1 when the insert fails.
    qint64 StoreSpeciesObservation(qint64 aPlotObservationID, int aTaxonID, int aLayerID,
                                   int aCovervalueID, const QString& aOrigTaxonConcept);
    void UpdateSpeciesObservation(qint64 _speciesObservationID, int _coverID);
    void StoreOriginalTaxonConcept(qint64 _speciesObsID, const QString& _speciesName);
    void UpdateOriginalTaxonConcept(qint64 _speciesObservationID,
                                    const QString& _originalTaxonConcept);
    void DeleteSpeciesObservation(qint64 aSpeciesObservationID);
    void UndeleteSpeciesObservation(qint64 aSpeciesObservationID);
    // Every record of the plot observation, deleted or not; an id beyond 32 bits raises
    // std::out_of_range.
    void DeleteSpeciesObservations(qint64 _plotObservationID);
    bool PlotHasSpecies(qint64 _plotObsID);
    void GetNonMatchingTaxa(QStringList& _sl);
    // Replaces the field's value of the record; lookup id 0 or less, an empty text, integer
    // 2147483647 and float +infinity are stored as NULL.
    // Errors are swallowed: the value is then not stored.
    void StoreSpeciesObservationDataRecord(qint64 aSpeciesObservationID, int aFieldID,
                                           int aLookupDataID, const QString& aValueString,
                                           int aValueInteger, double aValueFloat);
    // The same, but a refusal of the database raises: for callers that report the value as
    // stored only once the database holds it.
    void WriteSpeciesObservationDataRecord(qint64 aSpeciesObservationID, int aFieldID,
                                           int aLookupDataID, const QString& aValueString,
                                           int aValueInteger, double aValueFloat);
    // Removes the field's value of the record; a refusal of the database raises.
    void ClearSpeciesObservationDataRecord(qint64 aSpeciesObservationID, int aFieldID);
    void UpdateSpeciesObservationDataRecord(qint64 _speciesObservationOldID,
                                            qint64 _speciesObservationNewID);
    // The new row's id; -1 after an update or a removal (empty value).
    int StoreTraitDataRecord(int aTaxonID, int aFieldID, const QString& aValue);
    void GetSyntaxa(QHash<QString, QString>& syntaxa);
    void GetSyntaxa(QHash<QString, int>& syntaxa);
    qint64 StoreSyntaxonRecord(const QString& aCode, const QString& aScientificName,
                               const QString& aVernacularName);

    // ------------------------------------------------------------ database index
    // The item role of the index tree that holds each node's TIndex (by value: the tree owns it).
    static constexpr int IndexDataRole = 0x0100 + 1;  // Qt::UserRole + 1
    // Adds the groups, taxon lists, datasets and selections below the focused node of the tree,
    // whose model must be a QStandardItemModel. Counts nothing; always true.
    bool GetIndex(QTreeView* _index, bool _isShared);

    // ------------------------------------------------------------ plots and locations
    // The location marker 2147483647 and an unknown (negative or 2147483647) uncertainty are
    // stored as NULL. -1 when the insert fails.
    qint64 StorePlotRecord(int aDatasetID, qint64 aLocationID, int aLocationUncertainty);
    // Ids beyond 32 bits raise std::range_error.
    void UpdatePlotRecord(qint64 aPlotID, qint64 aLocationID, int aLocationUncertainty);
    bool HasLocation(qint64 aPlotID);
    // Location id 0 when the plot has none, 2147483647 when the plot does not exist;
    // uncertainty 2147483647 when unknown.
    void GetLocationID(qint64 aPlotID, qint64& aLocationID, int& aUncertainty);
    int GetLocationUncertainty(qint64 aPlotID);
    // -1 when the plot has no location or its system is unknown.
    int GetSRID(qint64 aPlotID);
    // The location with its centre point; x and y 2147483647.0, WKT empty and EPSG unchanged
    // when the plot has none. Uncertainty -1 when unknown.
    void GetLocation(qint64 aPlotID, int& aEPSG, int& aUncertainty, QString& aWKT, double& x,
                     double& y);
    // Detaches the location (the row stays) and removes the coordinate header values.
    void DeleteLocation(qint64 aPlotID);
    // The new or existing id for (EPSG, WKT); 2147483647 for an empty WKT. EPSG -1: unknown.
    // Malformed WKT raises gis::Error and an unknown EPSG code std::invalid_argument; nothing
    // is stored then.
    qint64 StoreLocationRecord(int aEPSG, const QString& aWKT);
    // The 5-km cells of the ETRS89 equal-area grid of the locations in Europe.
    void Add5kmgrid();
    // Replaces the current selection by the plot observations of the ticked datasets (and the
    // main window's project) whose location extent meets one of the extents.
    void GetLocations(const TOwnedList<TExtent>& aExtents);
    // The located, not deleted plot observations of the current selection, or of the ticked
    // datasets when the selection is empty.
    void GetLocations(TOwnedList<TCoordinate>& aCoordinates);
    // One entry per location; aExcluded: location ids joined by commas.
    void GetAllLocations(TOwnedList<TCoordinate>& aCoordinates, bool aEurope,
                         const QString& aExcluded);
    void GetAllLocationsEUNISForest(TOwnedList<TCoordinate>& aCoordinates, bool aEurope,
                                    const QString& aExcluded);
    // Points of the grid distribution tools in ETRS89 equal-area metres with their 10-km cell.
    void GetAllLocations(TOwnedList<TTrimmapsPlot>& aPlots);
    // Only locations from latitude 31; each new 10-km cell code is added to aGridCodes once.
    void GetAllLocations(TOwnedList<TTrimmapsPlot>& aPlots, QStringList& aGridCodes);
    // The same for the stored selection "<habitat type>__", loaded into the current selection.
    void GetAllLocations(TOwnedList<TTrimmapsPlot>& aPlots, QStringList& aGridCodes,
                         const QString& aHabitatType);
    // Years of the first and last date and the joint extent of the located plot observations
    // of the current selection that have a date; all 0 when there are none.
    void GetMetadataDistribution(int& aFirstYear, int& aLastYear, double& aXmin, double& aXmax,
                                 double& aYmin, double& aYmax);
    // Country name (first description of lookup table 3) -> item id.
    void GetCountries(QMap<QString, int>& aCountries);
    // Plot observations per country of the focused dataset group and the project.
    void GetCountsPerCountry(TOwnedList<TCountry>& aCountries, int aProjectID);

    // ------------------------------------------------------------ datasets, groups, projects
    // Custodian ids -1 and empty texts are stored as NULL. The existing dataset of that group,
    // taxon list and name when the insert fails; -1 when none.
    int StoreDatasetRecord(int aDatasetGroupID, int aTaxonListID, int aProfileID,
                           int aCustodianID, int aDeputyCustodianID, int aAssociatedCustodianID,
                           const QString& aGIVDID, const QString& aName, const QString& aGUID,
                           const QString& aMetadata);
    void UpdateDatasetRecord(int aDatasetID, int aDatasetGroupID, int aTaxonListID,
                             int aProfileID, int aCustodianID, int aDeputyCustodianID,
                             int aAssociatedCustodianID, const QString& aGIVDID,
                             const QString& aName, const QString& aMetadata);
    void UpdateDatasetRecord(int aDatasetID, const QString& aMetadata);
    bool ChangeDatasetName(const QString& aOldName, const QString& aNewName);
    // With foreign keys on: the plots and everything below go with the dataset.
    void DeleteDataset(int aDatasetID);
    bool DatasetExists(const QString& aName);
    // -1 when none or several have the name.
    int GetDatasetID(const QString& aName);
    QString GetDatasetName(int aDatasetID);
    // "??" when the dataset does not exist.
    QString GetDatasetGUID(int aDatasetID);
    // The existing group's id when the name is taken; -1 when neither.
    int StoreDatasetGroupRecord(const QString& aName, const QString& aMetadata);
    void UpdateDatasetGroupRecord(int aDatasetGroupID, const QString& aName,
                                  const QString& aMetadata);
    // Warns and leaves everything when datasets still belong to the group.
    void DeleteDatasetgroup(int aDatasetGroupID);
    int StoreProjectRecord(const QString& aName, const QString& aMetadata);
    void UpdateProjectRecord(int aProjectID, const QString& aName, const QString& aMetadata);
    // False when a dataset link still names the project.
    bool DeleteProject(int aProjectID);
    // A link that exists is ignored.
    void StoreProjectDataset(int aProjectID, int aDatasetID);
    // The names in name order: of the group and taxon list, or of every dataset with group -1.
    void GetDatasets(int aTaxonListID, int aDatasetGroupID, QStringList& aList);
    // Every dataset in id order.
    void GetAllDatasets(TOwnedList<TDataset_>& aList);
    // The smallest and largest plot observation id of the dataset's plots; 0 and 0 when none.
    void GetMinMaxDataset(int aDatasetID, qint64& aMinPlotObsID, qint64& aMaxPlotObsID);
    // The texts shown on the metadata tab (the plot observation id is not used). A dataset
    // whose profile, taxon list or group is missing leaves every text empty but the projects,
    // the names of its projects in name order joined by ", "; a missing custodian gives empty
    // texts.
    void GetMetadataDataset(int aDatasetID, qint64 aPlotObsID, QString& aGroupName,
                            QString& aProfileName, QString& aTaxonListName, QString& aName,
                            QString& aMetadata, QString& aProjects, QString& aCustodianName,
                            QString& aCustodianInstitution, QString& aCustodianEmail,
                            QString& aDeputyName, QString& aDeputyInstitution,
                            QString& aDeputyEmail);
    // Both texts empty when the group does not exist.
    void GetDatasetGroup(int aDatasetGroupID, QString& aName, QString& aMetadata);
    // Adds the group names in name order.
    void GetDatasetGroups(QComboBox* aCombobox);
    // Every project in id order; nothing without a table Projects.
    void GetProjects(TOwnedList<TProject>& aList);
    // Links the dataset to each project of the array; links that exist are skipped.
    void StoreProjects(int aDatasetID, const TArrayOfInteger& aProjects);
    void DeleteProjectDatasets(int aProjectID);
    // The datasets linked to the project, in id order.
    void GetProjectDatasets(TOwnedList<TDataset_>& aList, int aProjectID);
    // Project 1: every dataset named by any project link that has a plot observation of access
    // regime 1 to 3; any other project: its linked datasets. Ids in ascending order; an id
    // beyond 16 bits raises std::range_error.
    TArrayOfWord GetDatasetIDsByProjectID(quint16 aProjectID);
    // The dataset's PDF document. Files that cannot be read or written raise std::runtime_error
    // naming the file.
    // Does nothing when the file does not exist.
    void StoreDatasetDocument(int aDatasetID, const QString& aFileName);
    bool DatasetHasDocument(int aDatasetID);
    // A new temporary ".pdf" file with the document (the caller removes it); empty and no
    // file when the dataset has no document or an empty one.
    QString GetDatasetDocument(int aDatasetID);
    // Creates or replaces the file; an empty file when there is no document.
    void SaveDatasetDocument(int aDatasetID, const QString& aFileName);
    void RemoveDatasetDocument(int aDatasetID);

    // ------------------------------------------------------------ merging, moving, renumbering
    // Moves the source's plots into the target and deletes the source (and its profile when
    // no other dataset uses it). Failures, a merge into itself included, are warned of and
    // change nothing.
    void MergeDatasets(int aSourceDatasetID, int aTargetDatasetID);
    void MoveDataset(int aDatasetGroupID, int aDatasetID);
    void MovePlot(qint64 aPlotID, int aNewDatasetID);
    // The plots of the dataset with a plot observation in the current selection; aCount grows
    // by the number moved.
    void MoveSelectedPlots(int aCurrentDatasetID, int aNewDatasetID, int& aCount);
    void AssignPlotObservationToPlot(qint64 aPlotObservationID, qint64 aPlotID);
    // Relevé numbers 1, 2, 3 ... to every plot observation of the datasets (deleted ones
    // too), dataset by dataset and in id order within each; aDatasetIDs: integer ids joined by
    // commas.
    void RenumberRelInDataset(const QString& aDatasetIDs);
    // The access regime of every plot observation of the current selection; the number set.
    int SetSelectionAccessRegime(int aAccessRegime);
    // The location uncertainty (m) of the plots of the dataset whose plot observations are in
    // the current selection; the number of plots set.
    int SetSelectionLocationUncertainty(int aDatasetID, int aUncertainty);
    // Gives the species records of synonyms of the taxon list the accepted taxon (the taxon
    // whose legacy species number is the synonym's valid-name number), keeping the synonym's
    // name as the original concept. Only records of the dataset unless aDatasetID is -1.
    // Runs in the caller's transaction and raises on the first refused record; the number of
    // records converted.
    int ConvertSynonymsToAccepted(int aTaxonListID, int aDatasetID);
    // Copies the duplicate's header values (fields 2 up to COV_LITTER) that the kept plot
    // observation lacks, and adds the duplicate's remarks to the kept one's (the former remarks
    // stay as history). Opens no transaction; the duplicate is left as it is.
    void HarmonisePlot(qint64 aFromPlotObservationID, qint64 aToPlotObservationID);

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
    // Adds the column Picture to Pictures and fills it (_store), or drops it. A failure to
    // change the table raises with SQLite's message; the caller records PhotosStored only
    // after a normal return.
    void StorePhotos(bool _store);
    bool PhotosStored();
    void SetPhotosStored(bool value);
    void DownloadPictures();
    void GetDataForHabitatClassification(qint64 aPlotObsID, QString& theSpecies,
                                         QString& theSyntaxa, QString& theWKT, QString& theRemark);
    // True when no plot observation has the GUID; otherwise the out-values of the last one.
    bool IsGUIDUnique(const QString& _GUID, QString& _dataset, int& _releve, qint64& _plotID,
                      qint64& _plotObsID);
    // Species records of the taxon, deleted ones included.
    int TaxonUseCount(int taxonID);
    QString GetTaxonName(int taxonID);
    int GetMaxProfileDataOrder(int profileID);
    // At least one header value of the field that is not deleted.
    bool HasHeaderValue(qint64 plotObsID, int fieldID);

    // ------------------------------------------------------------ custodians, references, mapping files
    // Empty texts other than the name are stored as NULL. False when the id or name exists.
    bool StoreCustodianRecord(int aID, const QString& aName, const QString& aInstitution,
                              const QString& aEmail, const QString& aMetadata);
    // The new id, or that of the custodian with the name; -1 when neither.
    int StoreCustodianRecord(const QString& aName, const QString& aInstitution,
                             const QString& aEmail, const QString& aMetadata);
    // Empty when absent.
    QString GetCustodian(quint16 aCustodianID);
    // ID, NameCustodian, Institution and Email, by name.
    void GetCustodians(TOwnedList<TCustodian>& aList);
    // One entry per custodian of the datasets of the current selection (of the main window's
    // project when it has one), with the numbers of plot observations in total and per access
    // regime, deleted ones included; datasets without custodian give an entry with id 0.
    void GetCustodiansForSelection(TOwnedList<TCustodian>& aList);
    // "dataset name\trelevé number[\tGUID]" per relevé-number row of the selected plot
    // observations of the custodian's datasets with that access regime, by dataset name and
    // number.
    void GetCustodianData(quint16 aCustodianID, TAccessRegime aAccessRegime, QStringList& aData,
                          bool aIncludeGUID);
    bool AreAllDatasetAssignedToACustodian();
    // The new id, or that of the row with the same author, year, title and published; -1.
    qint64 StoreReferenceRecord(const QString& aCode, const QString& aAuthor, const QString& aYear,
                                const QString& aTitle, const QString& aPublished);
    // Replaces the dataset's mapping file of the same type, in one step: when the new one is
    // refused (the unique key on dataset and layer), the refusal is raised and the former one
    // stays.
    void StoreMappingFile(const TMappingFile& aMappingFile);
    void DeleteMappingFile(int aDatasetID, const QString& aLayer);
    void GetMappingFiles(int aDatasetID, TOwnedList<TMappingFile>& aList);
    // -1 when the dataset has no such layer.
    int GetMappingType(int aDatasetID, const QString& aLayer);
    // More than 255 raise std::range_error.
    quint8 MappingFilesCount(int aDatasetID);

    // ------------------------------------------------------------ reference-data windows
    // Each operation that changes several tables runs in one transaction of its own and raises
    // (with everything rolled back) when a step fails.
    // The field's mandatory and read-only marks in the catalogue.
    void SetFieldFlags(int aFieldID, bool aMandatory, bool aReadOnly);
    // Header values, species values and trait values of the field (deleted ones included).
    qint64 FieldDataCount(int aFieldID);
    // Removes the field's values, its profile entries and the field itself.
    void DeleteFieldAndData(int aFieldID);
    // Moves the header values (current and replaced) and the profile entries of the source
    // field to the target field (a profile holding both keeps the target's entry), turns moved
    // numbers into text for a text target, and deletes the source unless it is a standard field
    // (id up to aLastStandardFieldID).
    void MergeFields(int aSourceID, int aTargetID, TKSDataType aSourceType,
                     TKSDataType aTargetType, int aLastStandardFieldID);
    // One row of a field-definition workbook: the 17 values of fielddomainid to metadata, NULL
    // for an invalid variant. False when the database refuses the row.
    bool InsertFieldDefinition(const QVariantList& aValues);
    // Moves every use of the lookup item aFromID to aToID (header values, species values,
    // classification results; its cover codes, where the target scale has a code of the same
    // name the species records move to that code) and deletes aFromID. Raises when the items
    // are the same or not of one table.
    void MergeLookupItems(qint64 aFromID, qint64 aToID);
    // The stored cover values query (V_COVERVALUES): column names and rows.
    void GetCoverValuesExport(QStringList& aColumns, QList<QVariantList>& aRows);
    // Datasets that name the custodian as custodian, deputy or associated custodian.
    int CustodianUseCount(int aCustodianID);
    // The custodian ids that datasets name, ascending.
    QList<int> CustodianIDsInUse();
    void DeleteAllCustodians();
    // Plot observations of the dataset's plots, deleted ones included.
    qint64 DatasetPlotObservationCount(int aDatasetID);
    // The dataset's associated custodian; -1 when it has none.
    int GetAssociatedCustodianID(int aDatasetID);
    // Another dataset than aExceptID has the name (case-insensitive).
    bool DatasetNameInUse(const QString& aName, int aExceptID);
    // Replaces the project's dataset links by the datasets, in one transaction.
    void StoreProjectDatasets(int aProjectID, const std::vector<int>& aDatasetIDs);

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
    // Open without the project check: New opens the empty file it has just made.
    bool OpenFile(const QString& database, bool projectRequired);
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
    // A comma list of dataset ids such as the main window's ticked datasets; only integers
    // pass into statement texts, anything else raises "Invalid dataset id list: '...'".
    static std::vector<qint64> ParseDatasetIds(const QString& text);
    void RequireSelectionsDatabase();
    // The open project file's name without ".db", in upper case.
    QString OpenDatabaseName() const;

    // The cover-scale lookup table: 1 in a Dutch database, 2 otherwise.
    int CoverScaleLookupTableID() const { return FIsDutchDb ? 1 : 2; }
    // The in-memory name index of a taxon list, rebuilt when the taxa have changed.
    const TTaxonNameIndex& TaxonNames(int taxonListID);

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
    // Name indexes of taxon lists (DbModuleTaxa.cpp).
    std::shared_ptr<TTaxonNameCache> FTaxonNames;

    // Fields, profiles and plot observations (DbModuleFields.cpp, DbModulePlotObservations.cpp).
    // Integer ids joined by commas, rebuilt from the integers; anything else raises
    // std::invalid_argument.
    static QString CheckedIdList(const QString& ids);
    // The profile the main window imposes on every view; 0 when none.
    int MainWindowProfileID() const;
    // The statement of the fields of the domain that the profiles in force show, in their
    // order. For the selection text: the profile given (above 0), else the profiles of the
    // datasets of the plot observations selected in the main window (tempSelection) or of the
    // current selection. For a dataset id list: the profile given when profileForDatasets,
    // else the datasets' profiles. Without ids: every field of the domain.
    QString ProfileFieldsStatement(TFieldDomain fieldDomain, const QString& datasetIDs,
                                   bool tempSelection, int profileID,
                                   bool profileForDatasets) const;
    TPlotObservationStatements& PlotObservationStatements();
    std::shared_ptr<TPlotObservationStatements> FPlotObservationStatements;
};
