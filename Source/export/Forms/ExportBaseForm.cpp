/*
 * Builds the shared frame of the export dialogs and supplies helpers for their subclasses. A file
 * name arrives by typing or through SelectFileName; either way the edit's text change triggers
 * actExportUpdate, which decides whether the export action is enabled. The action then calls the
 * virtual actExportExecute, where a subclass does its work and can report through ShowStatus. The
 * remaining helpers fill the profile list, collect the header fields for its choice and translate
 * taxon group ids into names.
 */
#include "ExportBaseForm.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <stdexcept>

#include "ExportFileRow.h"
#include "core/DbModule.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"
#include "core/ProposedFileName.h"
#include "platform/ui/SaveFilterDialog.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Indexed by group code 0 to 6, as is the Dutch table below; both must keep the same order and
// length.
const std::array<const char*, 7> InternationalGroupNames = {
    "Unknown", "Vascular plant", "Stonewort", "Moss", "Lichen", "Mushroom", "Alga"};
const std::array<const char*, 7> DutchGroupNames = {"",         "Hogere plant", "Kranswier", "Mos",
                                                    "Korstmos", "Paddestoel",   "Wier"};
// Group code of the international taxon group ids 0 to 10.
const std::array<quint8, 11> GroupCodeOfID = {0, 1, 3, 4, 3, 2, 3, 6, 5, 0, 0};

}  // namespace

TformExportBase::TformExportBase(MainWindowServices& mainWindow, const QString& name,
                                 QWidget* parent)
    : TformBase(mainWindow, name, parent)
{
    auto* client = new QVBoxLayout(RzPanel1);
    const exportforms::TFileRow fileRow = exportforms::MakeFileRow(RzPanel1, QStringLiteral("edtFileName"));
    RzLabel1 = fileRow.Label;
    RzLabel1->setObjectName(QStringLiteral("RzLabel1"));
    edtFileName = fileRow.Edit;
    connect(fileRow.FolderButton, &QAction::triggered, this, &TformExportBase::edtFileNameBtnClick);
    // A line edit has no signal for a mouse press, so eventFilter watches for it.
    edtFileName->installEventFilter(this);
    client->addLayout(fileRow.Layout);
    FClientLayout = new QVBoxLayout;
    client->addLayout(FClientLayout);
    client->addStretch(1);

    actExport = new QAction(QStringLiteral("Export"), this);
    actExport->setObjectName(QStringLiteral("actExport"));
    // The lambda makes a virtual call when the action fires, so a subclass's override runs without
    // connecting anything itself.
    connect(actExport, &QAction::triggered, this, [this] { actExportExecute(); });
    connect(edtFileName, &QLineEdit::textChanged, this, [this] { actExportUpdate(); });

    // The bottom bar: "Export" at its left, the message line and the progress bar beside it,
    // "Close" at its right.
    btnExport = new QToolButton(RzPanel2);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnExport->setDefaultAction(actExport);
    auto* status = new QWidget(RzPanel2);
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(4, 0, 4, 0);
    statusLayout->setSpacing(2);
    ProgressBar = new QProgressBar(status);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setMaximumHeight(8);
    ProgressBar->setTextVisible(false);
    lblMessage = new QLabel(status);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    statusLayout->addWidget(ProgressBar);
    statusLayout->addWidget(lblMessage);
    // The cast is unchecked: RzPanel2 must already have a horizontal layout from the base form.
    // Inserting at 0 and 1 puts the button and the status area ahead of what that layout already
    // holds.
    auto* bar = static_cast<QHBoxLayout*>(RzPanel2->layout());
    bar->insertWidget(0, btnExport);
    bar->insertWidget(1, status, 1);
    // Sets the initial state. During construction this reaches the version of this class, not an
    // override, so a subclass with further conditions has to call its own once it is built.
    actExportUpdate();
}

void TformExportBase::actExportUpdate()
{
    actExport->setEnabled(!edtFileName->text().isEmpty());
}

void TformExportBase::actExportExecute() {}

void TformExportBase::SelectFileName()
{
    // An empty box proposes a name after the database and the selection in view.
    const QString given = edtFileName->text().isEmpty()
                              ? ProposedFileName(MainWindow(), QString(), SaveDialog.DefaultExt)
                              : edtFileName->text();
    QString name = ui::SaveFileNameWithFilter(SaveDialog.Title, SaveDialog.Filter, given,
                                              SaveDialog.FilterIndex);
    // An empty name means the dialog was cancelled; the box keeps its text and FileNameSelected is
    // not called.
    if (name.isEmpty()) return;
    // DefaultExt may be given with or without its dot: "plots" becomes "plots.xlsx" for both
    // "xlsx" and ".xlsx". A name such as "plots.v2" already counts as having an extension and is
    // left alone.
    if (!SaveDialog.DefaultExt.isEmpty() && QFileInfo(name).suffix().isEmpty()) {
        if (!SaveDialog.DefaultExt.startsWith(QLatin1Char('.'))) name += QLatin1Char('.');
        name += SaveDialog.DefaultExt;
    }
    // The text is set before the hook runs, so FileNameSelected can read the final name from the
    // box.
    edtFileName->setText(name);
    FileNameSelected();
}

void TformExportBase::edtFileNameBtnClick()
{
    SelectFileName();
}

void TformExportBase::edtFileNameMouseDown()
{
    // With a name present, a click just places the cursor, so the text can be edited by hand.
    if (edtFileName->text().isEmpty()) SelectFileName();
}

bool TformExportBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtFileName && event->type() == QEvent::MouseButtonPress) {
        edtFileNameMouseDown();
        return false;  // the edit still takes the press (focus, cursor)
    }
    return TformBase::eventFilter(watched, event);
}

void TformExportBase::ShowStatus(const QString& Text)
{
    lblMessage->setText(Text);
    // Lets the label repaint during a long export that blocks the event loop. Pending user input
    // is handled here as well, so callers must expect other slots to run before this returns.
    QCoreApplication::processEvents();
}

// Each item carries its profile id as data, with -1 and 0 for the two fixed entries;
// AddProfileHeaderFields expects these same values. The fixed entries must stay first, because
// index 1 is preselected.
void TformExportBase::FillProfileList(QComboBox* list, TmodDb& db, const QString& standardCaption)
{
    list->clear();
    list->addItem(QString(), -1);
    list->addItem(standardCaption, 0);
    TOwnedList<TProfile> profiles;
    db.GetProfiles(profiles);
    for (const auto& profile : profiles) list->addItem(profile->Name, profile->ID);
    list->setCurrentIndex(1);
}

void TformExportBase::AddProfileHeaderFields(TmodDb& db, int profile, TKSFields& fields)
{
    if (profile > 0) {
        TKSFields ofProfile;
        db.GetHeaderFields(profile, ofProfile, true);
        // Fields already present, matched by id, keep their place and settings. The others are
        // added as copies, since ofProfile and its fields end with this block.
        for (int i = 0; i < ofProfile.Count(); ++i)
            if (fields.IndexByID(ofProfile[i]->ID) < 0)
                fields.Add(std::make_unique<TKSField>(*ofProfile[i]));
    } else if (profile == 0) {
        db.GetHeaderFields(QStringLiteral("-999"), true, fields, false, true, false);
    }
}

QString TformExportBase::GetTaxonGroupName(quint8 TaxonGroupID, quint8& GroupCode) const
{
    return GetTaxonGroupName(MainWindow().Db().IsDutchDb(), TaxonGroupID, GroupCode);
}

// GroupCode is both input and output, so the caller must initialise it: a Dutch database, or an id
// above 10, uses the value passed in. Otherwise the table overwrites it; id 5 gives code 2,
// "Stonewort", and id 7 gives code 6, "Alga".
QString TformExportBase::GetTaxonGroupName(bool isDutchDb, quint8 TaxonGroupID, quint8& GroupCode)
{
    if (!isDutchDb && TaxonGroupID < GroupCodeOfID.size()) GroupCode = GroupCodeOfID[TaxonGroupID];
    // Checked after the mapping and before either name table is indexed, so it also covers codes
    // that came straight from the caller.
    if (GroupCode >= InternationalGroupNames.size())
        throw std::range_error(QStringLiteral("Taxon group code %1 is out of range (0 to 6)")
                                   .arg(GroupCode)
                                   .toStdString());
    return QString::fromUtf8(isDutchDb ? DutchGroupNames[GroupCode]
                                       : InternationalGroupNames[GroupCode]);
}
