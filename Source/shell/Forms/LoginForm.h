#pragma once
// The login to a shared database: the user's login name, a password and the profile to log in
// with ("Guest", "Editor", "Manager"), checked against the accounts of the user database; a
// passed login gives the access roles of the profile.

#include <QDialog>
#include <QPointer>

#include "core/ConstantsAndTypes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TmodDb;
namespace settings {
class IniStore;
}

class TformLogin : public QDialog {
    Q_OBJECT

public:
    static inline const QString MsgWrongLogin =
        QStringLiteral("You selected a wrong profile or entered a wrong password");
    // Profile values of the profile box.
    static constexpr int ProfileGuest = 0;
    static constexpr int ProfileEditor = 1;
    static constexpr int ProfileManager = 2;

    // centreOn: the window the dialog is centred on when shown (it is not its owner).
    TformLogin(settings::IniStore& registry, TmodDb& db, QWidget* centreOn = nullptr);

    // The login has passed ("Log in" with a profile the account allows).
    bool Passed() const { return FPassed; }
    // The roles the login gives: viewer, editor from profile 1 on, manager with profile 2.
    TSetOfAccessRoles AccessRoles() const { return FAccessRoles; }

    QLineEdit* edtUserName = nullptr;
    QLineEdit* edtPassword = nullptr;
    QComboBox* cmxProfile = nullptr;
    QLabel* lblNote = nullptr;
    QPushButton* btnLogin = nullptr;

public slots:
    void btnLoginClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int SelectedProfile() const;
    // The password is asked only for a profile other than "Guest".
    void ApplyProfileRule();

    settings::IniStore& FRegistry;
    TmodDb& FDb;
    QPointer<QWidget> FCentreOn;
    bool FPassed = false;
    TSetOfAccessRoles FAccessRoles;
};
