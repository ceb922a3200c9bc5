/*
 * Builds a page of read-only fields in four group boxes and fills it from the database in two
 * steps. UpdateData stores both ids, writes the dataset, project and custodian texts from one
 * database call, and then lets FillObservation fill the rest from a query on the stored
 * observation id. The GIVD code and the metadata text stand in the dataset group but come from
 * that second query, so they are blank when it finds no row.
 */
#include "DatasetMetadataFrame.h"

#include <QFormLayout>
#include <QScrollArea>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/sqlite/JulianDay.h"

namespace {

// The object name repeats the member's name, so that the field can be found by name among the
// children. Read-only still lets the user select and copy the text.
QLineEdit* Line(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}

// The height limit keeps a long text from stretching the page; the memo scrolls inside its 70
// pixels instead.
QPlainTextEdit* Memo(QWidget* parent, const char* name)
{
    auto* e = new QPlainTextEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setMaximumHeight(70);
    return e;
}

// Indexed by the regime number of the observation query, 0 to 4, so the order of the entries must
// not change.
const char* const MetadataRegimeNames[] = {"UnDefined", "Free", "SemiRestricted", "Restricted",
                                   "PrivateData"};

// Turns a Julian day number into a date in the user's short format and drops the time of day.
// NULL, zero and a number that gives no valid date all become an empty text. By the standard
// count, 2451545 is 1 January 2000.
QString DateText(TDISQLite3Statement& st, int column)
{
    if (st.Column_IsNull(column)) return QString();
    const double jd = st.Column_Double(column);
    // Without this test a stored zero would be converted like a real day number.
    if (jd == 0) return QString();
    const QDate date = QDateFromDateTime(JulianDayToDate(jd));
    return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
}

}  // namespace

TframeDatasetMetadata::TframeDatasetMetadata(MainWindowServices& mainWindow, QWidget* parent)
    : QWidget(parent), FMainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frameDatasetMetadata"));
    // The groups scroll where the window is lower than they are, so that the page never makes
    // the main window taller than the screen.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the page; otherwise it would keep its own size inside
    // the scroll area.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    // Returns the box as parent for the fields and the form that places them. The boxes appear in
    // the order of the calls.
    auto group = [&](const QString& title) {
        auto* box = new QGroupBox(title, content);
        auto* form = new QFormLayout(box);
        layout->addWidget(box);
        return std::pair{box, form};
    };
    auto [dataset, fd] = group(QStringLiteral("Metadata dataset"));
    // The member pointer is assigned inside the addRow call, here and in the rows below, so a
    // field exists only once its row has been added.
    fd->addRow(QStringLiteral("Name dataset"), edtName = Line(dataset, "edtName"));
    fd->addRow(QStringLiteral("Taxon list"), edtTaxonlist = Line(dataset, "edtTaxonlist"));
    fd->addRow(QStringLiteral("Profile"), edtProfile = Line(dataset, "edtProfile"));
    fd->addRow(QStringLiteral("Name dataset group"), edtDatasetgroup = Line(dataset, "edtDatasetgroup"));
    fd->addRow(QStringLiteral("GIVD code"), edtGIVDCode = Line(dataset, "edtGIVDCode"));
    fd->addRow(QStringLiteral("Projects"), edtProjects = Memo(dataset, "edtProjects"));
    fd->addRow(QStringLiteral("Metadata"), edtMetadata = Memo(dataset, "edtMetadata"));
    auto [obs, fo] = group(QStringLiteral("Metadata plot observation"));
    fo->addRow(QStringLiteral("Change by"), edtChangedBy = Line(obs, "edtChangedBy"));
    fo->addRow(QStringLiteral("Date changed"), edtChangedWhen = Line(obs, "edtChangedWhen"));
    fo->addRow(QStringLiteral("GUID"), edtGUID = Line(obs, "edtGUID"));
    fo->addRow(QStringLiteral("Access regime"), edtAvailability = Line(obs, "edtAvailability"));
    fo->addRow(QStringLiteral("Date created"), edtCreatedWhen = Line(obs, "edtCreatedWhen"));
    auto [cust, fc] = group(QStringLiteral("Custodian"));
    fc->addRow(QStringLiteral("Name"), edtCustodianName = Line(cust, "edtCustodianName"));
    fc->addRow(QStringLiteral("Institution"), edtCustodianInstitution = Line(cust, "edtCustodianInstitution"));
    fc->addRow(QStringLiteral("Email"), edtCustodianEmail = Line(cust, "edtCustodianEmail"));
    auto [dep, fdp] = group(QStringLiteral("Deputy custodian"));
    fdp->addRow(QStringLiteral("Name"), edtDeputyCustodianName = Line(dep, "edtDeputyCustodianName"));
    fdp->addRow(QStringLiteral("Institution"),
                edtDeputyCustodianInstitution = Line(dep, "edtDeputyCustodianInstitution"));
    fdp->addRow(QStringLiteral("Email"), edtDeputyCustodianEmail = Line(dep, "edtDeputyCustodianEmail"));
    // Takes up the spare height, so that the groups stay together at the top.
    layout->addStretch(1);
}

void TframeDatasetMetadata::UpdateData(int aDatasetID, qint64 aObservationID)
{
    // Both ids must be stored before FillObservation runs, because it takes the observation id
    // from the member and not from a parameter.
    FDatasetID = aDatasetID;
    FObservationID = aObservationID;
    QString group, profile, taxonList, name, metadata, projects, custName, custInst, custMail,
        depName, depInst, depMail;
    // The results come back in a row of QString arguments, so two swapped names would still
    // compile and show up only as texts in the wrong fields.
    FMainWindow.Db().GetMetadataDataset(aDatasetID, aObservationID, group, profile, taxonList,
                                        name, metadata, projects, custName, custInst, custMail,
                                        depName, depInst, depMail);
    edtName->setText(name);
    edtTaxonlist->setText(taxonList);
    edtProfile->setText(profile);
    edtDatasetgroup->setText(group);
    edtProjects->setPlainText(projects);
    edtCustodianName->setText(custName);
    edtCustodianInstitution->setText(custInst);
    edtCustodianEmail->setText(custMail);
    edtDeputyCustodianName->setText(depName);
    edtDeputyCustodianInstitution->setText(depInst);
    edtDeputyCustodianEmail->setText(depMail);
    FillObservation();
}

void TframeDatasetMetadata::FillObservation()
{
    // Cleared before the query, so that an observation without a row does not keep showing the
    // values of the one before it.
    for (QLineEdit* e : {edtChangedBy, edtChangedWhen, edtGUID, edtGIVDCode, edtAvailability,
                         edtCreatedWhen})
        e->clear();
    edtMetadata->clear();
    auto st = FMainWindow.Db().DBMain.Prepare(
        GeneralFunctions::ResourceText(QStringLiteral("V_PLOTOBSERVATIONMETADATA")));
    st->Bind_Int64(1, FObservationID);
    if (st->Step() != TDISQLite3Statement::StepRow) return;
    // The numbers follow the column order of the V_PLOTOBSERVATIONMETADATA query and must change
    // along with it.
    edtChangedBy->setText(st->Column_Str(1));
    edtChangedWhen->setText(DateText(*st, 2));
    edtGUID->setText(st->Column_Str(3));
    edtGIVDCode->setText(st->Column_Str(4));
    const int regime = st->Column_Int(5);
    // A number outside 0 to 4 shows as the first name: 7 becomes index 0, "UnDefined". This keeps
    // the index inside the array.
    edtAvailability->setText(QLatin1String(MetadataRegimeNames[regime >= 0 && regime <= 4 ? regime : 0]));
    edtCreatedWhen->setText(DateText(*st, 6));
    edtMetadata->setPlainText(st->Column_Str(7));
}
