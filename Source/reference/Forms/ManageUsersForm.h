#pragma once
// "Manage users": the accounts of the user database that may log in to shared databases, each
// with its user profile, name and password (kept as a salted hash). Foreign-key enforcement of
// the project database is not touched.

#include "ManageBaseForm.h"

class TformManageUsers : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage users");
    static inline const QString Query = QStringLiteral("SELECT * FROM users");
    static inline const QString DeleteOwnQuestion =
        QStringLiteral("Do you really want to delete your Adminstation account?");
    static inline const QString EmptyPassword = QStringLiteral("The password may not be empty");
    static inline const QString HiddenPassword = QStringLiteral("********");
    static constexpr int AdministratorProfile = 3;

    explicit TformManageUsers(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformManageUsers() override;

    void OpenTables(quint8 column) override;

protected:
    void FormShow() override;
    bool BeforeDelete(ui::SqlTableModel& set) override;
    bool BeforePost(ui::SqlTableModel& set) override;

private:
    // The password of the current row as it was read (or last stored).
    QVariant FStoredPassword;
};
