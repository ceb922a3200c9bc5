/*
 * Builds the dialog for one dataset and writes its contents to the database. The caller sets the
 * id, and for an existing dataset the field values, before the dialog is shown; the first show
 * then adapts the caption and report buttons. An id of -1 runs through the code as the mark of a
 * new dataset and decides between storing and updating. A chosen report is only remembered as a
 * path until the dataset is saved, whereas removing a stored one acts at once. Saving runs in one
 * transaction, and the id and saved flag change only after its commit.
 */
#include "ManageDatasetForm.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/DbModule.h"
#include "core/NameLimits.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

TformManageDataset::TformManageDataset(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formManageDataset"), parent)
{
    setWindowTitle(NewCaption);
    setFixedSize(440, 490);
    auto* form = new QFormLayout(RzPanel1);
    edtDatasetName = new QLineEdit(RzPanel1);
    edtDatasetName->setObjectName(QStringLiteral("edtDatasetName"));
    edtDatasetName->setMaxLength(NameLimits::DatasetName);
    auto combo = [this](const char* name) {
        auto* box = new QComboBox(RzPanel1);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    cmxDatasetGroup = combo("cmxDatasetGroup");
    cmxTaxonlist = combo("cmxTaxonlist");
    cmxProfile = combo("cmxProfile");
    cmxCustodian = combo("cmxCustodian");
    cmxDeputyCustodian = combo("cmxDeputyCustodian");
    edtGIVDID = new QLineEdit(RzPanel1);
    edtGIVDID->setObjectName(QStringLiteral("edtGIVDID"));
    edtMetadata = new QPlainTextEdit(RzPanel1);
    edtMetadata->setObjectName(QStringLiteral("edtMetadata"));
    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, RzPanel1);
        b->setObjectName(QLatin1String(name));
        // Keeps Enter in a text field from pressing this button.
        b->setAutoDefault(false);
        return b;
    };
    btnAddPdfFile = button("btnAddPdfFile", QStringLiteral("Add report"));
    btnDeletePdffile = button("btnDeletePdffile", QStringLiteral("Remove report"));
    btnSavePdfFile = button("btnSavePdfFile", QStringLiteral("Save report"));
    form->addRow(QStringLiteral("* Dataset name"), edtDatasetName);
    form->addRow(QStringLiteral("* Dataset group"), cmxDatasetGroup);
    form->addRow(QStringLiteral("* Taxonomy"), cmxTaxonlist);
    form->addRow(QStringLiteral("Profile"), cmxProfile);
    form->addRow(QStringLiteral("Custodian"), cmxCustodian);
    form->addRow(QStringLiteral("Deputy custodian"), cmxDeputyCustodian);
    form->addRow(QStringLiteral("GIVD ID"), edtGIVDID);
    form->addRow(QStringLiteral("Metadata"), edtMetadata);
    auto* reports = new QHBoxLayout();
    reports->addWidget(btnAddPdfFile);
    reports->addWidget(btnDeletePdffile);
    reports->addWidget(btnSavePdfFile);
    form->addRow(reports);

    btnSave = new QPushButton(QStringLiteral("Save"), RzPanel2);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    // The cast is unchecked, so the base form must give RzPanel2 a box layout. Index 0 puts Save
    // before the buttons already there.
    static_cast<QBoxLayout*>(RzPanel2->layout())->insertWidget(0, btnSave);

    TmodDb& db = MainWindow().Db();
    // Optional lists get a blank first item with data -1 and start on it. Required lists have no
    // such item and start with nothing selected, so the user has to make a choice before Save is
    // enabled.
    auto fill = [&db](QComboBox* box, const char* table, bool withNone) {
        if (withNone) box->addItem(QString(), -1);
        db.FillComboxbox([box](const QString& caption, int id) { box->addItem(caption, id); },
                         QLatin1String(table));
        box->setCurrentIndex(withNone ? 0 : -1);
    };
    fill(cmxDatasetGroup, "datasetgroups", false);
    fill(cmxTaxonlist, "taxonlists", false);
    fill(cmxProfile, "profiles", true);
    fill(cmxCustodian, "custodians", true);
    fill(cmxDeputyCustodian, "custodians", true);

    // An exception may not leave a Qt slot, so the button handlers run through this wrapper and
    // report the error instead.
    auto guarded = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    };
    connect(edtDatasetName, &QLineEdit::textChanged, this, [this] { UpdateSave(); });
    connect(cmxDatasetGroup, &QComboBox::currentIndexChanged, this, [this] { UpdateSave(); });
    connect(cmxTaxonlist, &QComboBox::currentIndexChanged, this, [this] { UpdateSave(); });
    connect(btnAddPdfFile, &QPushButton::clicked, this, [=, this] { guarded([&] { ChooseReportFile(); }); });
    connect(btnDeletePdffile, &QPushButton::clicked, this, [=, this] { guarded([&] { RemoveReport(); }); });
    connect(btnSavePdfFile, &QPushButton::clicked, this,
            [=, this] { guarded([&] { SaveReportToFile(); }); });
    // A refused or failed save returns here with the dialog still open, so the input can be
    // corrected.
    connect(btnSave, &QPushButton::clicked, this, [=, this] {
        guarded([&] {
            if (!SaveDataset()) return;
            MainWindow().LastUpdated();
            accept();
        });
    });
    // The lists were filled before the signals were connected, so the starting state of Save has
    // to be set by hand.
    UpdateSave();
}

// The id and report flag are set after construction, so what depends on them waits for the first
// show. FShown keeps later shows from resetting the buttons, which RemoveReport may have changed
// since.
void TformManageDataset::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    if (FShown) return;
    FShown = true;
    if (FDatasetID == -1) {
        btnDeletePdffile->setEnabled(false);
        btnSavePdfFile->setEnabled(false);
    } else {
        setWindowTitle(EditCaption);
        btnDeletePdffile->setEnabled(FHasPdfFile);
        btnSavePdfFile->setEnabled(FHasPdfFile);
    }
}

// For an id that is not in the list, the search for -1 finds the blank item of an optional list. A
// required list has none, so findData answers -1 and the selection is cleared.
void TformManageDataset::SelectID(QComboBox* box, int id)
{
    const int index = box->findData(id);
    box->setCurrentIndex(index >= 0 ? index : box->findData(-1));
}

// No selection and the blank item both give -1, so callers need to test for one value only.
int TformManageDataset::ChosenID(const QComboBox* box)
{
    return box->currentIndex() < 0 ? -1 : box->currentData().toInt();
}

// Stored ids count from 1 here: -1 and 0 both keep Save disabled. The profile and custodians are
// optional and are not checked.
void TformManageDataset::UpdateSave()
{
    btnSave->setEnabled(!edtDatasetName->text().isEmpty() && ChosenID(cmxDatasetGroup) > 0 &&
                        ChosenID(cmxTaxonlist) > 0);
}

// Only the path is kept; SaveDataset hands it to the database. Cancelling leaves an earlier choice
// in place.
void TformManageDataset::ChooseReportFile()
{
    const QString file =
        ui::Dialogs().OpenFileName(QStringLiteral("Add report"), ReportFilter, QString());
    if (file.isEmpty()) return;
    FPdfFile = file;
    btnAddPdfFile->setText(ReportCaption.arg(QFileInfo(file).fileName()));
}

// For a stored dataset the report leaves the database at once, without waiting for Save, so
// cancelling the dialog does not bring it back. A path chosen but not yet saved is dropped too.
void TformManageDataset::RemoveReport()
{
    if (FDatasetID != -1) MainWindow().Db().RemoveDatasetDocument(FDatasetID);
    btnDeletePdffile->setEnabled(false);
    btnSavePdfFile->setEnabled(false);
    FHasPdfFile = false;
    FPdfFile.clear();
    btnAddPdfFile->setText(QStringLiteral("Add report"));
}

void TformManageDataset::SaveReportToFile()
{
    const QString file = ui::Dialogs().SaveFileName(QStringLiteral("Save report"),
                                                    SaveReportFilter, QString());
    if (file.isEmpty()) return;
    QString name = file;
    // A name without a suffix gets one: "report" becomes "report.pdf", while "report.txt" stays as
    // typed.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".pdf");
    MainWindow().Db().SaveDatasetDocument(FDatasetID, name);
}

// Fills a new profile with the header fields whose id is not above that of REMARKS. It runs inside
// the transaction of SaveDataset, so an error here also undoes the profile record.
void TformManageDataset::StoreDefaultProfile(int profileID)
{
    TmodDb& db = MainWindow().Db();
    TKSFields fields;
    db.GetAllFields(fields);
    const int remarks = db.GetFieldID(QStringLiteral("REMARKS"), doHeaderData);
    for (int i = 0; i < fields.Count(); ++i) {
        const TKSField* f = fields[i];
        if (f->FieldDomainID != doHeaderData || f->ID > remarks) continue;
        QString name;
        QString type;
        quint16 width = 0;
        quint16 decimals = 0;
        db.GetFieldInfo(f->ID, name, type, width, decimals);
        // The comparisons below are with upper-case names.
        name = name.toUpper();
        // The number i + 1 counts the skipped fields as well: if the first two are skipped, the
        // first one stored gets 3. The space added to the name stops a mere beginning from
        // matching, as "LONG " does not occur in "LONGITUDE ".
        db.StoreProfileDataRecord(profileID, f->ID, i + 1,
                                  !HiddenFields.contains(name + QLatin1Char(' ')),
                                  name == QLatin1String("COVERSCALE"),
                                  name == QLatin1String("RELEVE_NR"));
    }
}

// Checks the name first and then writes the profile, dataset and report as one unit. Any exception
// ends in a warning and false, with FDatasetID unchanged, so another attempt on a new dataset
// takes the creating path again.
bool TformManageDataset::SaveDataset()
{
    TmodDb& db = MainWindow().Db();
    const QString name = edtDatasetName->text().trimmed();
    const bool inUse =
        FDatasetID == -1 ? db.DatasetExists(name) : db.DatasetNameInUse(name, FDatasetID);
    if (inUse) {
        GeneralFunctions::ShowWarning(NameInUse);
        return false;
    }
    ui::WaitCursor wait;
    const int group = ChosenID(cmxDatasetGroup);
    const int taxonList = ChosenID(cmxTaxonlist);
    int profile = ChosenID(cmxProfile);
    const int custodian = ChosenID(cmxCustodian);
    const int deputy = ChosenID(cmxDeputyCustodian);
    int id = FDatasetID;
    try {
        // Declared inside the try block, so an exception leaves its scope before Commit is
        // reached.
        sqlite::Transaction transaction(db.DBMain);
        if (FDatasetID == -1) {
            // Only a new dataset gets a default profile, stored under the dataset's own name. An
            // existing dataset with the blank profile chosen is updated with -1.
            if (profile <= 0) {
                profile = static_cast<int>(db.StoreProfileRecord(name));
                if (profile <= 0)
                    throw std::runtime_error("The profile of the dataset could not be stored");
                StoreDefaultProfile(profile);
            }
            id = db.StoreDatasetRecord(group, taxonList, profile, custodian, deputy, -1,
                                       edtGIVDID->text(), edtDatasetName->text(),
                                       GeneralFunctions::NewGuidText(),
                                       edtMetadata->toPlainText());
            if (id <= 0) throw std::runtime_error("The dataset could not be stored");
        } else {
            // The associated custodian stays as stored.
            const int associated = db.GetAssociatedCustodianID(FDatasetID);
            db.UpdateDatasetRecord(FDatasetID, group, taxonList, profile, custodian, deputy,
                                   associated, edtGIVDID->text(), name,
                                   edtMetadata->toPlainText());
        }
        // Needs the id from the step above, which a new dataset does not have earlier. The path is
        // empty when no report was chosen.
        db.StoreDatasetDocument(id, FPdfFile);
        transaction.Commit();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(SaveFailed.arg(QString::fromUtf8(e.what())));
        return false;
    }
    // Set only after the commit, since callers read both to learn whether and under which id the
    // dataset exists.
    FDatasetID = id;
    FSaved = true;
    return true;
}
