#pragma once
// The grid of the data-field groups: name, order number and metadata, listed in their order.

#include "ManageBaseForm.h"

class TformManageDatafieldGroups : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage data field groups");
    static inline const QString Query =
        QStringLiteral("SELECT * FROM fieldgroups ORDER BY \"order\"");

    explicit TformManageDatafieldGroups(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void OpenTables(quint8 column) override;
};
