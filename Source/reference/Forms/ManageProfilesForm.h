#pragma once
// "Manage profiles": the data profiles (named, ordered selections of header and species fields
// with the marks shown, mandatory and read-only) beside the fields of the chosen profile.
// Names are stored as they are edited, the field rows by "&Save profile".

#include "core/ConstantsAndTypes.h"
#include "core/KSFields.h"
#include "dialogs/Forms/BaseForm.h"
#include "platform/sqlite/SqlHelpers.h"

#include <optional>

class QAction;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

class TformManageProfiles : public TformBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage profiles");
    static inline const QString SaveQuestion =
        QStringLiteral("Do you want to save the changes made in the profile data table?");
    static inline const QString NameInUse = QStringLiteral("Profile name already in use");
    static inline const QString DeleteQuestion =
        QStringLiteral("Do you want to delete profile '%1'?");
    static inline const QString DeleteRefused = QStringLiteral(
        "Unable to delete this profile; there is probably a reference to one or more datasets");
    static inline const QString RemoveFieldQuestion =
        QStringLiteral("Do you want to remove field '%1' from the profile?");
    static inline const QString AlreadySelected =
        QStringLiteral("Field name '%1' is already selected");
    static inline const QString SelectOne = QStringLiteral("Select at least one field name");
    static inline const QString Saved = QStringLiteral("The profile is saved to the database");
    static inline const QString SaveError = QStringLiteral("An error occurred while saving the data.\n");
    static inline const QString WorkbookFilter = QStringLiteral(
        "Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|CSV (comma separated text "
        "file) (*.csv)|*.csv|");
    static inline const QString ImportCaption = QStringLiteral("Define profile from file");
    static inline const QString ImportPrompt = QStringLiteral(
        "Update, create profile '%1' or select an existing profile from the list to be updated");
    static inline const QString FieldsMissing =
        QStringLiteral("Field(s) '%1' not present in the database");
    // Fields up to this id are the standard fields; a flip leaves them alone.
    static constexpr int LastStandardFieldID = 36;
    // Columns of the field grid.
    enum { colID, colFieldID, colDomain, colField, colShow, colMandatory, colReadOnly };

    explicit TformManageProfiles(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformManageProfiles() override;

    // -1: all profiles; another id locks the window to that profile. Set before showing.
    void SetProfileID(int value) { FProfileID = value; }
    int ProfileID() const { return FProfileID; }
    bool IsSaved() const { return FIsSaved; }

    void FillProfiles();
    void ShowProfileData(int profileID);
    void AddProfile();
    void DeleteProfile();
    // Appends the fields (ids) not yet in the grid, warning for those that are.
    void AddFields(const QList<int>& fieldIDs);
    void PickFields();
    void DeleteField();
    void FlipNonStandardFields();
    // The profile's field rows as a workbook (name, type, width, decimals and the three
    // marks), and a profile made or replaced from such a workbook.
    void ExportProfile();
    void ImportProfile();
    // Stores name and field rows; false after a reported failure.
    bool SaveProfile();
    bool SaveProfileData();
    // The id in a grid cell; -1 when there is none.
    static int CellID(const QTableWidget* grid, int row, int column);

    QTableWidget* gridProfiles = nullptr;
    QTableWidget* gridProfileData = nullptr;
    QWidget* panelProfileButtons = nullptr;
    QPushButton* btnAddProfile = nullptr;
    QPushButton* btnDeleteProfile = nullptr;
    QPushButton* btnAddField = nullptr;
    QPushButton* btnDeleteField = nullptr;
    QPushButton* btnFlip = nullptr;
    QPushButton* btnSave = nullptr;
    QToolButton* btnImportExport = nullptr;
    QAction* actExportProfile = nullptr;
    QAction* actImportProfile = nullptr;

    bool Changed() const { return FChanged; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void ProfileNameChanged(QTableWidgetItem* item);
    void ProfileRowChanged(int row, int previous);
    bool StoreProfileName(int row);
    void Guarded(const std::function<void()>& action);

    TKSFields FFields;
    int FProfileID = -1;
    int FShownProfile = -1;
    bool FChanged = false;
    bool FIsSaved = false;
    bool FShown = false;
    bool FFilling = false;
    std::optional<sqlite::ForeignKeysGuard> FForeignKeys;
};
