#pragma once
// The manual name mappings of the imports, per taxon list: looked at and deleted, never edited.

#include "ManageBaseForm.h"

class TformManageMappedTaxa : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage mapped taxa");
    static inline const QString Query = QStringLiteral("SELECT * FROM _OriginalTaxonConcepts");

    explicit TformManageMappedTaxa(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void OpenTables(quint8 column) override;
};
