#pragma once
// "Manage datasets": every dataset of the project database in one grid; references are picked
// from lists, new datasets and full edits go through the dataset dialog, and a dataset that
// holds plot observations is deleted only by a manager who confirms how many go with it.

#include "ManageBaseForm.h"

class QToolButton;

class TformManageDatasets : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage datasets");
    static inline const QString Query = QStringLiteral(
        "SELECT *, CASE WHEN Document IS NULL THEN '' ELSE ' ' END AS Pdf FROM datasets");
    static inline const QString DeleteQuestion = QStringLiteral(
        "Dataset '%1' holds %2 plot observation(s), which will be deleted with it. Delete the "
        "dataset?");
    static inline const QString ManagerOnly = QStringLiteral(
        "Dataset '%1' holds %2 plot observation(s); only a user with the manager role may "
        "delete it");
    // The picture of a stored document in the "Document" column.
    static inline const QString DocumentPicture = QStringLiteral(":/icons/x-office-document.png");

    explicit TformManageDatasets(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void OpenTables(quint8 column) override;
    // The dialog for a new dataset; the grid then shows it.
    void NewDataset();
    // The dialog for the dataset of the current row.
    void EditDatasetInDialog();

    QToolButton* btnEdit = nullptr;

protected:
    void DBNavigator2Click(ui::NavButton button) override;
    bool BeforeDelete(ui::SqlTableModel& set) override;

private:
    void ReadPickLists();
};
