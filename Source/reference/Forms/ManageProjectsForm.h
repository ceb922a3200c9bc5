#pragma once
// "Manage projects": the projects (named groups of datasets) with their name and metadata, and
// the datasets of the chosen project. Names and metadata are stored as they are confirmed; the
// dataset links of a project by "&Save project", all in one transaction.

#include "core/ConstantsAndTypes.h"
#include "dialogs/Forms/BaseForm.h"
#include "platform/sqlite/SqlHelpers.h"

#include <optional>

class QTableWidget;
class QTableWidgetItem;

class TformManageProjects : public TformBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage projects");
    static inline const QString NameInUse = QStringLiteral("Project name already in use");
    static inline const QString DeleteQuestion =
        QStringLiteral("Do you want to delete project '%1'?");
    static inline const QString DeleteRefused = QStringLiteral(
        "Unable to delete this project; there is probably a reference to one or more data sets");
    static inline const QString DeleteDatasetQuestion =
        QStringLiteral("Do you want to delete dataset '%1'?");
    static inline const QString AlreadySelected = QStringLiteral("Dataset '%1' is already selected");
    static inline const QString SaveFailed =
        QStringLiteral("The datasets of the project could not be saved:\n%1");

    explicit TformManageProjects(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformManageProjects() override;

    bool IsSaved() const { return FIsSaved; }

    void FillProjects();
    void FillProjectDatasets(int projectID);
    // Stores name and metadata of the current project row; false when refused.
    bool SaveProjectRow();
    void SaveProjectDatasets();
    // Picks a dataset for the row of the datasets grid; dataset -1 asks the pick list.
    void PickDataset(int row, int datasetID = -1);
    void AddProjectRow();
    void DeleteProjectRow();
    void AddDatasetRow();
    void DeleteDatasetRow();
    // The id of a grid row; -1 when it has none.
    static int RowID(const QTableWidget* grid, int row, int column);

    QTableWidget* gridProjects = nullptr;
    QTableWidget* gridDatasets = nullptr;
    QPushButton* btnAddProject = nullptr;
    QPushButton* btnDeleteProject = nullptr;
    QPushButton* btnAddDataset = nullptr;
    QPushButton* btnDeleteDataset = nullptr;
    QPushButton* btnSave = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ProjectCellChanged(QTableWidgetItem* item);
    void Guarded(const std::function<void()>& action);

    TOwnedList<TDataset_> FDatasets;
    bool FIsSaved = false;
    bool FShown = false;
    bool FFilling = false;
    std::optional<sqlite::ForeignKeysGuard> FForeignKeys;
};
