#pragma once
// The grid of the dataset groups: name and metadata of each group.

#include "ManageBaseForm.h"

class TformManageDatasetGroups : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage dataset groups");
    static inline const QString Query = QStringLiteral("SELECT * FROM datasetgroups");

    explicit TformManageDatasetGroups(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void OpenTables(quint8 column) override;
};
