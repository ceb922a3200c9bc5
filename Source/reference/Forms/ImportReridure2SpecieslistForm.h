#pragma once
// "Import species list": a species list of the predecessor program (species.dbf, or a
// workbook with the same columns and trait columns) into a new or an existing taxon list.

#include "core/ConstantsAndTypes.h"
#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QToolButton;

class TformImportReridure2Specieslist : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Import species list");
    static inline const QString Filter = QStringLiteral(
        "Reridure species list (species.dbf)|species.dbf|Reridure species list (*.xlsx)|*.xlsx|");
    static inline const QString NameInUse = QStringLiteral(
        "The name '%1' is already in use.\nDo you want to update this list, rather creating a "
        "new list?");
    static inline const QString TaxonomyInUse =
        QStringLiteral("The taxonomy '%1' is already in use.\nDo you want to continue?");

    explicit TformImportReridure2Specieslist(MainWindowServices& mainWindow,
                                             QWidget* parent = nullptr);

    // Runs the import of the chosen file into the named list.
    void Import();
    // Something was stored by a run of this dialog.
    bool Imported() const { return FImported; }
    int TaxonListID() const { return FTaxonListID; }

    QLineEdit* edtPath = nullptr;
    QToolButton* btnBrowse = nullptr;
    QComboBox* cmxName = nullptr;
    QCheckBox* chkOEM = nullptr;
    QListWidget* lstLog = nullptr;
    QLabel* lblMessage = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QAction* actImport = nullptr;

private:
    void Browse();
    void UpdateImport();
    void ImportDbf(const QString& path, const QString& name);
    void ImportWorkbook(const QString& path, const QString& name);
    void ShowLog(const QStringList& lines);

    TCaptionList<TIdName> FTaxonomies;
    int FTaxonListID = 0;
    bool FImported = false;
};
