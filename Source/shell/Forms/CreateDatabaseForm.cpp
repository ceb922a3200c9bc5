/*
 * Collects the name, folder and two options of a new database. The constructor builds the widgets,
 * restores the last Dutch choice and fills the folder list. Both the Create button and Enter in
 * the name edit lead to btnCreateClick, which checks the name and passes on to Accept for the
 * checks that need the folder. The result fields are written just before the dialog closes as
 * accepted, so after a refused attempt the dialog stays open with its results unchanged.
 */
#include "CreateDatabaseForm.h"

#include <QFile>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/fs/FileSystem.h"
#include "platform/settings/IniStore.h"

namespace {

const QString General = QStringLiteral("General");
const QString KeyCreateDutch = QStringLiteral("CreateDutchDatabase");
const QString KeyPrivateFolder = QStringLiteral("PrivateDatabaseFolder");

// Items of a comma text: separated by commas, an item may be double-quoted.
QStringList FromCommaText(const QString& text)
{
    // A quote flips the state and is itself dropped, so a comma between quotes stays part of its
    // item: "C:\a,b", D:\c gives C:\a,b and D:\c, the blank after the comma being trimmed.
    QStringList items;
    QString current;
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(',') && !quoted) {
            items << current.trimmed();
            current.clear();
        } else
            current += c;
    }
    // The last item has no comma behind it and is added here. An empty text therefore yields one
    // empty item, which the next line removes together with those from doubled commas.
    items << current.trimmed();
    items.removeAll(QString());
    return items;
}

}  // namespace

TformCreateDatabase::TformCreateDatabase(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formCreateDatabase"), parent)
{
    setWindowTitle(QStringLiteral(" Create a database"));

    auto* form = new QFormLayout(RzPanel1);
    edtDatabaseName = new QLineEdit(RzPanel1);
    edtDatabaseName->setObjectName(QStringLiteral("edtDatabaseName"));
    edtDatabaseName->setPlaceholderText(QStringLiteral("Enter name for database "));
    edtDatabaseName->installEventFilter(this);
    form->addRow(QStringLiteral("Database name"), edtDatabaseName);

    cbxDutchVersion = new QCheckBox(QStringLiteral("Dutch version"), RzPanel1);
    cbxDutchVersion->setObjectName(QStringLiteral("cbxDutchVersion"));
    cbxMappingProject = new QCheckBox(QStringLiteral("Mapping project"), RzPanel1);
    cbxMappingProject->setObjectName(QStringLiteral("cbxMappingProject"));
    form->addRow(cbxDutchVersion);
    form->addRow(cbxMappingProject);

    cmxDatabaseFolder = new QComboBox(RzPanel1);
    cmxDatabaseFolder->setObjectName(QStringLiteral("cmxDatabaseFolder"));
    form->addRow(QStringLiteral("Database folder"), cmxDatabaseFolder);

    btnCreate = new QPushButton(QStringLiteral("Create"), RzPanel2);
    btnCreate->setObjectName(QStringLiteral("btnCreate"));
    // Enter acts on its release in the name edit only.
    btnCreate->setAutoDefault(false);
    // The cast is unchecked: RzPanel2 must already have a QHBoxLayout when this constructor body
    // runs.
    static_cast<QHBoxLayout*>(RzPanel2->layout())->insertWidget(1, btnCreate);
    connect(btnCreate, &QPushButton::clicked, this, &TformCreateDatabase::btnCreateClick);

    // A mapping project is always a Dutch database.
    connect(cbxDutchVersion, &QCheckBox::toggled, this, [this](bool dutch) {
        if (!dutch) cbxMappingProject->setChecked(false);
        cbxMappingProject->setEnabled(dutch);
    });
    // A stored true changes the new box and so runs the handler above. A stored false changes
    // nothing and emits no signal, which is why the next line sets the mapping box's state itself.
    cbxDutchVersion->setChecked(MainWindow().Registry().ReadBool(General, KeyCreateDutch, false));
    cbxMappingProject->setEnabled(cbxDutchVersion->isChecked());

    FillFolders();
}

TformCreateDatabase::~TformCreateDatabase()
{
    // Runs however the dialog was closed, so the choice is kept after a cancel too.
    MainWindow().Registry().WriteBool(General, KeyCreateDutch, cbxDutchVersion->isChecked());
}

void TformCreateDatabase::FillFolders()
{
    const QString programDb =
        fs::WithTrailingDelimiter(MainWindow().ApplicationFolder()) + QStringLiteral("Db");
    const QStringList entries =
        FromCommaText(MainWindow().Registry().ReadString(General, KeyPrivateFolder, programDb));
    // The default applies when the key is absent; this branch covers a stored value without any
    // item, such as an empty text or only commas. The program's folder is then added without a
    // test that it exists.
    if (entries.isEmpty()) {
        cmxDatabaseFolder->addItem(programDb);
    } else {
        // Configured folders that do not exist are left out. If none is left the box stays empty,
        // and Accept answers with MsgSelectFolder.
        for (const QString& entry : entries)
            if (QFileInfo(entry).isDir()) cmxDatabaseFolder->addItem(entry);
    }
    if (cmxDatabaseFolder->count() > 0) cmxDatabaseFolder->setCurrentIndex(0);
    // With a single folder there is nothing to choose, so the box only shows it.
    cmxDatabaseFolder->setEnabled(cmxDatabaseFolder->count() > 1);
}

bool TformCreateDatabase::IsPlainFileName(const QString& name)
{
    // Both kinds of slash are refused on every platform, and so is a null character, which would
    // end the name early in a system call.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

QString TformCreateDatabase::NameTooLong(const QString& folder, const QString& name)
{
    // The longest file beside the database is its rollback journal.
    static const int suffix = int(QByteArrayLiteral(".db-journal").size());
    // The suffix takes 11 bytes, so a folder that allows names of 255 bytes leaves 244 for the
    // database name. The encoded bytes are counted, not the characters: an accented letter takes
    // two in UTF-8.
    const int limit = fs::MaxFileNameBytes(folder) - suffix;
    const int bytes = int(QFile::encodeName(name).size());
    return bytes > limit ? MsgNameTooLong.arg(limit).arg(bytes) : QString();
}

void TformCreateDatabase::btnCreateClick()
{
    const QString name = edtDatabaseName->text().trimmed();
    if (name.isEmpty()) {
        GeneralFunctions::ShowWarning(MsgEnterName);
        return;
    }
    // The name becomes a file in the chosen folder and nowhere else.
    if (!IsPlainFileName(name)) {
        GeneralFunctions::ShowWarning(MsgInvalidName.arg(name));
        return;
    }
    Accept();
}

bool TformCreateDatabase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtDatabaseName && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // An empty name is passed over without a warning here, unlike a click on Create. The
            // key release is consumed in both cases.
            if (!edtDatabaseName->text().trimmed().isEmpty()) btnCreateClick();
            return true;
        }
    }
    return TformBase::eventFilter(watched, event);
}

void TformCreateDatabase::Accept()
{
    const QString folder = cmxDatabaseFolder->currentText().trimmed();
    if (folder.isEmpty()) {
        GeneralFunctions::ShowWarning(MsgSelectFolder);
        return;
    }
    if (!MainWindow().Db().AddDatabaseFolder(folder)) {
        GeneralFunctions::ShowWarning(MsgFolderMissing);
        return;
    }
    // Tested after the folder has been accepted, because the limit depends on that folder.
    if (const QString tooLong = NameTooLong(folder, edtDatabaseName->text().trimmed());
        !tooLong.isEmpty()) {
        GeneralFunctions::ShowWarning(tooLong);
        return;
    }
    FDatabaseFolder = fs::WithTrailingDelimiter(folder);
    FDatabaseName = edtDatabaseName->text().trimmed();
    // The toggled handler clears the mapping box when Dutch is switched off, so the two results
    // agree.
    FDutchVersion = cbxDutchVersion->isChecked();
    FMappingProject = cbxMappingProject->isChecked();
    accept();
}
