#pragma once
// The grid of the data units: name and description of each unit.

#include "ManageBaseForm.h"

class TformManageDataUnits : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage data units");
    static inline const QString Query = QStringLiteral("SELECT * FROM units");

    explicit TformManageDataUnits(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void OpenTables(quint8 column) override;
};
