#pragma once
// "Search and replace species": species records of the current selection moved to another
// taxon (and layer), and names imported without a matching taxon linked to a taxon. Both
// lists are applied in one transaction.

#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QTableWidget;

class TformEditSearchAndReplaceSpecies : public TformBaseSave {
    Q_OBJECT

public:
    static constexpr int EntryRows = 59;
    // Grid columns: ids in the hidden ones.
    enum {
        colFromID = 1,
        colFromName,
        colFromLayerID,
        colFromLayer,
        colToID,
        colToName,
        colToLayerID,
        colToLayer,
        ColumnCount
    };

    explicit TformEditSearchAndReplaceSpecies(MainWindowServices& mainWindow,
                                              QWidget* parent = nullptr);
    ~TformEditSearchAndReplaceSpecies() override;

    void SetTaxonListID(int id);
    int TaxonListID() const { return FTaxonListID; }
    bool Success() const { return FSuccess; }

    // One replacement row (row from 1) as the drop-downs fill it; layer ids -1 for none.
    void SetReplacement(int row, int fromTaxonID, const QString& fromName, int fromLayerID,
                        int toTaxonID, const QString& toName, int toLayerID);
    // Links the unmatched name of the lower grid's row (from 1) to a taxon.
    void SetLink(int row, int taxonID, const QString& name);
    // Runs both lists; true after a committed replacement (the window then closes).
    bool Replace();
    // Writes the unmatched names, one a line.
    void ExportNames();

    QTableWidget* Grid1 = nullptr;
    QTableWidget* Grid2 = nullptr;
    QAction* actReplace = nullptr;
    QAction* actExport = nullptr;

private:
    void LoadNonMatchingTaxa();
    QString LayerName(int id) const;

    int FTaxonListID = 0;
    bool FSuccess = false;
    QList<QPair<int, QString>> FLayers;
};
