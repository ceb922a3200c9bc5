#pragma once
// The maintainer's editor of the companion system's central species list: rows retrieved by a
// search text, filtered by synonym mark, flora and group, numbered, flagged and submitted; the
// current taxon looked up on the web; rows and look-ups kept in the cache folder between
// sessions, so that work goes on offline.

#include <QList>
#include <functional>
#include <memory>
#include <utility>

#include "dialogs/Forms/BaseForm.h"
#include "reference/CentralSpeciesEditor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTimer;
class TmodQuillmereSpeciesList;
namespace ui {
class WebView;
}

class TformManageQuillmereSpecieslist : public TformBase {
    Q_OBJECT

public:
    static inline const QString ComponentName = QStringLiteral("formManageQuillmereSpecieslist");
    static inline const QString Caption = QStringLiteral("Manage Quillmere taxon database");
    // Settings of section "ManageSpecies": the sites of the web searches (base addresses) and
    // the folder of the exported list.
    static inline const QString PesiUrlKey = QStringLiteral("PESIUrl");
    static inline const QString ThePlantListUrlKey = QStringLiteral("ThePlantListUrl");
    static inline const QString WebSearchUrlKey = QStringLiteral("WebSearchUrl");
    static inline const QString DefaultPesiUrl = QStringLiteral("http://www.eu-nomen.eu/");
    static inline const QString DefaultThePlantListUrl =
        QStringLiteral("http://www.theplantlist.org/");
    static inline const QString DefaultWebSearchUrl = QStringLiteral("http://www.google.com/");
    static inline const QString ExportFolderKey = QStringLiteral("ExportFolder");
    // The help page, after the server's base address.
    static inline const QString HelpPage = QStringLiteral("quillmereeu\\speciesmanagehelp.htm");

    explicit TformManageQuillmereSpecieslist(MainWindowServices& mainWindow,
                                             QWidget* parent = nullptr);
    ~TformManageQuillmereSpecieslist() override;

    // Another species source in place of the settings' connection (made on first use); stops
    // the start-up timer.
    void SetSource(std::unique_ptr<centralspecies::TCentralSpeciesSource> source);
    // What the start-up timer does: the look-ups and the rows of the last session, the help
    // page, the filter and the last search text.
    void StartUp();
    // The look-ups (from the source when online, else from their cache files) and the rows of
    // the last session.
    void LoadLookupTables();
    void RetrieveMain();
    // The read-only helper rows of a second search; a refused text searches the start values.
    void RetrieveHelper();
    // Copies the helper row's number into the main row (the Equalize button).
    void Equalize();
    void ApplyMainFilter();
    void SubmitCentralChanges();
    void NewNumber();
    void ZeroNumbers();
    void EqualNumbers();
    centralspecies::TCentralSpeciesList* List() const { return FList.get(); }
    centralspecies::TCentralSpeciesList* HelperList() const { return FHelper.get(); }
    // The rank, family or group of the row chosen in the pick list of its look-up.
    void PickValue(int row, int column);
    // Flips the flag of a check-box column of the main grid (not 9 and 10).
    void ToggleBooleanCell(int row, int column);
    // The look-ups of the pick lists and the grid's texts, (id, text) in id order, and the
    // site codes of the countries.
    centralspecies::TLookupList FTaxonRanks, FFamilies, FGroups, FFloras;
    QStringList FCountries;

    // The maintenance tab: each runs one operation of a central species-list module made for
    // it (by SpeciesListModule when set, else from the settings' connection).
    void UpdateQmrNrs();
    void UpdateFamilyNrs();
    void ImportKSSpecieslist();
    // The "Save" button: the whole central list as a text file in the export folder.
    void SaveToExcel();
    std::function<std::unique_ptr<TmodQuillmereSpeciesList>()> SpeciesListModule;
    // Settings of section "ManageSpecies": the folder of the predecessor species lists and the
    // file that receives the rows a load could not store (default: errors.txt in that folder).
    static inline const QString ListsFolderKey = QStringLiteral("SpeciesListsFolder");
    static inline const QString ErrorsFileKey = QStringLiteral("ErrorsFile");
    static inline const QString ListsFolderTitle =
        QStringLiteral("Folder of the predecessor species lists");

    QLineEdit* edtSpeciesMain = nullptr;
    QPushButton* btnRetrieveMain = nullptr;
    QCheckBox* chkSynonyms = nullptr;
    QCheckBox* chkExactMatch = nullptr;
    QComboBox* cmxTaxonLists = nullptr;
    QComboBox* cmxGroup = nullptr;
    QTableWidget* DBGridMain = nullptr;
    QPushButton* btnSubmit = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnZero = nullptr;
    QPushButton* btnEqual = nullptr;
    QPushButton* btnSaveToExcel = nullptr;
    QLabel* lblNrOfRecords = nullptr;
    QLabel* lblMessage = nullptr;
    // The colour legend of the grids.
    QLabel* lblTypeRecord = nullptr;
    QLabel* lblAssigned = nullptr;
    QLabel* lblSynonym = nullptr;
    QLabel* lblExcludeTypeRecord = nullptr;
    QLineEdit* edtSpeciesHelper = nullptr;
    QPushButton* btnRetrieveHelper = nullptr;
    QTableWidget* DBGridHelper = nullptr;
    QPushButton* btnEqualize = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* tabMain = nullptr;
    QWidget* tabTaxonLists = nullptr;
    QListWidget* LbxChkFloras = nullptr;
    QWidget* tabDistribution = nullptr;
    QListWidget* LbxChkCountries = nullptr;
    ui::WebView* FWBPESI = nullptr;
    ui::WebView* FWBThePlantList = nullptr;
    ui::WebView* FWBGoogle = nullptr;
    ui::WebView* FWBHelp = nullptr;
    QWidget* tabMaintenance = nullptr;
    QPushButton* btnUpdateQmrNrs = nullptr;
    QPushButton* btnUpdateFamilyNrs = nullptr;
    QPushButton* btnImportKS2 = nullptr;

public slots:
    // Closing: the main grid's column widths and the rows of both grids are kept.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMainTab();
    void CreateOtherTabs();
    const centralspecies::TLookupList* LookupOf(const QString& column) const;
    bool EnsureSource();
    void RunMaintenance(const std::function<void(TmodQuillmereSpeciesList&)>& operation);
    void FillLookups(const centralspecies::TLookups& lookups);
    void LoadRowsFiles();
    void SaveRowsFiles();
    QString CacheFile(const QString& name) const;
    void FillGrid();
    void FillHelperGrid();
    void FillRows(QTableWidget* grid, const centralspecies::TCentralSpeciesList& list, bool main);
    void ApplyGridLayout(QTableWidget* grid);
    void UpdateButtons();
    void UpdateEqualize();
    QList<int> SelectedRows() const;
    int CurrentRow() const;
    // The main row the tabs show: the current one, else the first.
    int ShownRow() const;
    void CellEdited(int row, int column);
    void CellActivated(int row, int column);
    void TabChanged(int index);
    void ShowDistribution();
    void ShowWebSearch(ui::WebView* view, const QString& key, const QString& defaultUrl,
                       QString (*address)(const QString&, const QString&));

    std::unique_ptr<centralspecies::TCentralSpeciesSource> FSource;
    std::unique_ptr<centralspecies::TCentralSpeciesList> FList;
    std::unique_ptr<centralspecies::TCentralSpeciesList> FHelper;
    QTimer* FStartTimer = nullptr;
    bool FFilling = false;
    bool FClosed = false;
    bool FRowsLoaded = false;
};
