/*
 * Asks for a password and a profile and checks them against the user database before the dialog
 * closes as accepted. The constructor builds the widgets and fills them from the last login kept
 * in the settings; showEvent places the dialog and applies the rule that the guest profile takes
 * no password. The button and an Enter key released in the password edit both end in
 * btnLoginClick, which does the check, stores the login and sets the roles and the passed flag
 * just before accept.
 */
#include "LoginForm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <exception>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/crypt/DataProtection.h"
#include "platform/settings/IniStore.h"

namespace {

const QString LoginGeneral = QStringLiteral("General");
const QString KeyPassword = QStringLiteral("Password");
const QString KeyProfile = QStringLiteral("Profile");

}  // namespace

TformLogin::TformLogin(settings::IniStore& registry, TmodDb& db, QWidget* centreOn)
    : QDialog(nullptr), FRegistry(registry), FDb(db), FCentreOn(centreOn)
{
    setObjectName(QStringLiteral("formLogin"));
    setWindowTitle(QStringLiteral("Reridure3 login"));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    edtUserName = new QLineEdit(this);
    edtUserName->setObjectName(QStringLiteral("edtUserName"));
    edtUserName->setReadOnly(true);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    // Sends the edit's events through eventFilter below, which turns a released Enter into a
    // login.
    edtPassword->installEventFilter(this);
    cmxProfile = new QComboBox(this);
    cmxProfile->setObjectName(QStringLiteral("cmxProfile"));
    // The items are added in the order of their profile values 0, 1 and 2, so a position in the
    // box equals a profile value; the constructor relies on this when it restores the stored
    // profile.
    cmxProfile->addItem(QStringLiteral("Guest"), ProfileGuest);
    cmxProfile->addItem(QStringLiteral("Editor"), ProfileEditor);
    cmxProfile->addItem(QStringLiteral("Manager"), ProfileManager);
    form->addRow(QStringLiteral("User name"), edtUserName);
    form->addRow(QStringLiteral("Password"), edtPassword);
    form->addRow(QStringLiteral("Profile"), cmxProfile);
    layout->addLayout(form);
    lblNote =
        new QLabel(QStringLiteral("A password is not required if you log in as 'guest'"), this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    layout->addWidget(lblNote);
    btnLogin = new QPushButton(QStringLiteral("Log in"), this);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    // Enter logs in when it is released in the password edit, never on its press as well.
    btnLogin->setAutoDefault(false);
    layout->addWidget(btnLogin, 0, Qt::AlignRight);
    connect(btnLogin, &QPushButton::clicked, this, &TformLogin::btnLoginClick);

    edtUserName->setText(GeneralFunctions::GetWindowsUserName());
    // The last login: its password (kept protected) and its profile. Only a change by the
    // user empties the password.
    cmxProfile->setCurrentIndex(ProfileGuest);
    edtPassword->setText(crypto::DataProtection::ReadSecret(FRegistry, LoginGeneral, KeyPassword));
    const int profile = FRegistry.ReadInteger(LoginGeneral, KeyProfile, ProfileGuest);
    // A stored value outside the box falls back to guest: with three items 2 is kept, while 3 and
    // -1 become 0.
    cmxProfile->setCurrentIndex(profile >= 0 && profile < cmxProfile->count() ? profile
                                                                              : ProfileGuest);
    // Qt sends activated for a choice by the user and not for setCurrentIndex, so restoring the
    // profile above leaves the stored password in place.
    connect(cmxProfile, &QComboBox::activated, this, [this] {
        edtPassword->clear();
        ApplyProfileRule();
    });
}

int TformLogin::SelectedProfile() const
{
    return cmxProfile->currentData().toInt();
}

void TformLogin::ApplyProfileRule()
{
    edtPassword->setEnabled(SelectedProfile() != ProfileGuest);
}

void TformLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored; the dialog then stays where the user put it.
    if (event->spontaneous()) return;
    if (FCentreOn) {
        QRect frame = frameGeometry();
        frame.moveCenter(FCentreOn->frameGeometry().center());
        move(frame.topLeft());
    }
    QCoreApplication::processEvents();
    ApplyProfileRule();
    if (!edtUserName->text().isEmpty() && edtPassword->isEnabled()) edtPassword->setFocus();
}

bool TformLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtPassword && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnLoginClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TformLogin::btnLoginClick()
{
    const int profile = SelectedProfile();
    const QString password = edtPassword->text().trimmed();
    try {
        // The account's profile must be at least the chosen one: an account with 1 passes for 0
        // and 1 and is refused for 2. After a refusal the dialog stays open and nothing is stored.
        if (FDb.GetUserProfile(edtUserName->text(), password) < profile) {
            GeneralFunctions::ShowWarning(MsgWrongLogin);
            return;
        }
        // Storing is part of the same try: when it throws, the error is shown and the dialog stays
        // open without roles, although the check itself had passed.
        crypto::DataProtection::WriteSecret(FRegistry, LoginGeneral, KeyPassword, password);
        FRegistry.WriteInteger(LoginGeneral, KeyProfile, profile);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    FAccessRoles.Clear();
    FAccessRoles.Include(arViewer);
    if (profile >= ProfileEditor) FAccessRoles.Include(arEditor);
    if (profile == ProfileManager) FAccessRoles.Include(arManager);
    FPassed = true;
    accept();
}
