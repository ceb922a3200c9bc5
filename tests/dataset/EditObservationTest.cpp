// The plot observation editor on the fixture databases, offscreen: a new plot with species
// saved in one transaction and read back, header history through the dataset view, a save
// refused in the middle that rolls back and keeps the entries, cleared dates, the closing
// prompt, coordinates typed in the header, and the rounding of the location uncertainty.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/DbModule.h"
#include "core/KSFields.h"
#include "dataset/Forms/AddNewPlotForm.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/Forms/EditObservationForm.h"
#include "dataset/ObservationSave.h"
#include "dialogs/Forms/PicklistForm.h"
#include "maps/Forms/MapOSMFrame.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/TypeAheadEdit.h"
#include "platform/ui/VirtualGrid.h"
#include "support/ModalWindows.h"
#include "support/PlotDataCase.h"

namespace {

// IDs of header fields in the fixture database, used in the queries on PlotObservationHeaderData
// and to look up a field's position.
constexpr int FieldReleveNr = 1, FieldCoverScale = 6, FieldDate = 9, FieldCoverTotal = 16,
              FieldRemarks = 36;

// The grid row of the editor that shows the species record; -1 when none does.
int SpeciesRowOf(const TformEditObservation& form, qint64 record)
{
    // Cells that were not filled have no item, so the pointer is tested before its text is
    // compared with the record ID.
    for (int r = 0; r < TformEditObservation::SpeciesRows; ++r)
        if (const QTableWidgetItem* id = form.GridSpecies->item(r, TformEditObservation::colID);
            id && id->text() == QString::number(record))
            return r;
    return -1;
}

// The same fixture on one of two databases: false for the international one, true for the Dutch
// one. The using declarations are needed because the base depends on the template parameter, and
// unqualified names would not be looked up in it.
template <bool Dutch>
class EditObservationCaseOf : public plotdata::PlotDataCaseOf<Dutch> {
public:
    using Base = plotdata::PlotDataCaseOf<Dutch>;
    using Base::Count;
    using Base::Db;
    using Base::Exec;
    using Base::Main;
    using Base::Row;
    using Base::Rows;

    // Starts from a user with full rights and a zero counter, so a test can tell whether a save
    // reported an update. The header fields loaded here are shared by the editors that the tests
    // open.
    void SetUp() override
    {
        Base::SetUp();
        Main().Roles = TSetOfAccessRoles{arViewer, arEditor, arManager};
        Main().LastUpdatedCalls = 0;
        Db().GetHeaderFields(1, Fields, false);
    }
    void TearDown() override
    {
        // Both windows are destroyed before the base takes the database down, the editor first and
        // the view after it.
        Form.reset();
        Frame.reset();
        Base::TearDown();
    }

    // The view of dataset 1 on screen, on the plot observation (0: none chosen).
    TframeDataset& ShowView(qint64 plotObservation)
    {
        // The dataset, taxon list and profile are set before GetHeaderData reads the rows, and the
        // jump to an observation comes last because it needs a row to go to. The returned
        // reference is valid until the next call or TearDown replaces the frame.
        Frame = std::make_unique<TframeDataset>(Main());
        Frame->SetDatasetID(1);
        Frame->SetTaxonListID(1);
        Frame->SetProfileID(1);
        Frame->GetHeaderData();
        Frame->show();
        if (plotObservation > 0) Frame->GoToPlotObservation(plotObservation);
        return *Frame;
    }

    // The editor as the dataset view opens it for a new observation of a new plot.
    TformEditObservation& NewObservation()
    {
        // The inputs are set before show. PlotID 0 together with New asks for a new plot as well
        // as a new observation.
        Form = std::make_unique<TformEditObservation>(Main());
        Form->New = true;
        Form->DatasetID = 1;
        Form->PlotID = 0;
        // The editor gets the address of the fixture's list, not ownership of it, so the list has
        // to outlive the form.
        Form->Fields = &Fields;
        Form->TaxonListID = 1;
        Form->ProfileID = 1;
        // Sizes the value arrays to the number of fields, so that a field's position can serve as
        // an index into HeaderValues.
        Form->SetLengthValues(Fields.Count());
        Form->show();
        QApplication::processEvents();
        return *Form;
    }
    QLineEdit* Edit(const QString& field)
    {
        // The control for a field is either a line edit itself or a compound control with one
        // inside, such as the cover scale box with its button. The result is null when the field
        // has no control or the control has no line edit.
        QWidget* w = Form->FindControlByFieldName(field);
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
        return w ? w->findChild<QLineEdit*>() : nullptr;
    }
    // The cover scale of the fixture chosen as the pick list would.
    void ChooseCoverScale()
    {
        // The cover scales are in lookup table 1 of the Dutch database and in table 2 of the other
        // one.
        const QVariantList scale =
            Row("SELECT ID, Description1 FROM LookupData WHERE LookupTableID = ? AND Code = '01'",
                {Db().IsDutchDb() ? 1 : 2});
        // A lookup box carries both parts in one text: the name padded to 100 characters, then the
        // ID. The padding keeps the ID at a fixed place whatever the length of the name.
        Edit("COVERSCALE")
            ->setText(scale[1].toString().leftJustified(100, ' ') + scale[0].toString());
        // The text was set by code and not typed, so the change is reported to the form
        // explicitly.
        Form->SetHasChanged(true);
    }
    // Searches the codes the form offers at the moment. An unknown code is recorded as a test
    // failure and gives 0, so the test runs on but cannot pass.
    int CoverID(const QString& code)
    {
        for (const TIdName& c : Form->CoverCodes())
            if (c.Name == code) return c.ID;
        ADD_FAILURE() << "no cover code " << code.toStdString();
        return 0;
    }
    // Fills a grid row the way the pick lists do: taxon, then layer, then cover. Going through
    // these calls stores the IDs behind the texts, which a text set directly in a cell would lack.
    // The layer name stays empty when the form does not know the layer ID.
    void AddSpecies(int row, int taxonID, const QString& name, int layerID, const QString& cover)
    {
        Form->ChooseTaxon(row, taxonID, name, false);
        QString layerName;
        for (const TIdName& l : Form->Layers())
            if (l.ID == layerID) layerName = l.Name;
        Form->ChooseLayer(row, layerID, layerName);
        Form->ChooseCover(row, CoverID(cover), cover);
    }
    QString Cell(int row, int column) const
    {
        const QTableWidgetItem* item = Form->GridSpecies->item(row, column);
        return item ? item->text() : QString();
    }

    // Declared before the two windows, so it is destroyed after them; the editor keeps a pointer
    // to it.
    TKSFields Fields{true};
    std::unique_ptr<TformEditObservation> Form;
    std::unique_ptr<TframeDataset> Frame;
};

using EditObservationTest = EditObservationCaseOf<false>;
using EditObservationDutchTest = EditObservationCaseOf<true>;

TEST_F(EditObservationTest, NewPlotWithThreeSpeciesIsStoredInOneGo)
{
    // Both values are taken before the editor opens, and the save is measured against them below.
    const qint64 observations = Count("SELECT COUNT(*) FROM PlotObservations");
    const int maxReleve = Db().GetMaxReleveNr(1);
    TformEditObservation& form = NewObservation();
    EXPECT_EQ(form.windowTitle(), "Edit plot observation");
    EXPECT_EQ(form.PageControl->tabText(form.PageControl->count() - 1), "Geographic location");
    EXPECT_EQ(form.findChild<QLabel*>("lblPlotNr")->text(), "Plot nr: new / Observation nr: new");
    // The box of a new observation shows -1 as its relevé number; the real number is assigned
    // during the save and checked further down.
    EXPECT_EQ(Edit("RELEVE_NR")->text(), "-1");
    EXPECT_FALSE(form.GridSpecies->isEnabled());  // no cover scale yet

    ChooseCoverScale();
    EXPECT_TRUE(form.GridSpecies->isEnabled());
    Edit("DATE")->setText("2021-05-04");
    Edit("COV_TOTAL")->setText("80");
    form.findChild<QPlainTextEdit*>()->setPlainText("Typed in the editor");
    // The three rows differ in taxon, layer and cover, so a mix-up between rows or columns would
    // show when they are read back.
    AddSpecies(0, 1, "Fagus sylvatica", 1, "4");
    AddSpecies(1, 2, "Anemone nemorosa", 6, "1");
    AddSpecies(2, 6, "Polytrichum formosum", 9, "+");
    EXPECT_EQ(form.lblSpeciesNr->text(), "3 species");
    form.frameMapOSM->edtX->setValue(5.9);
    form.frameMapOSM->edtY->setValue(52.1);
    // The typed coordinates become the form's geometry with this click, written as a point with
    // five decimals.
    form.frameMapOSM->btnShowLocation->click();
    EXPECT_EQ(form.Geometry(), "POINT(5.90000 52.10000)");
    form.frameMapOSM->edtLocationUncertainty->setValue(12.5);

    // A fatal check, because the rest reads the records that the save is expected to create. The
    // dialog texts go into the message to tell why a save was refused.
    ASSERT_TRUE(form.Save()) << Dialogs->Texts().join('|').toStdString();
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join('|').toStdString();
    EXPECT_TRUE(form.HasDataChanged());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Main().LastUpdatedCalls, 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), observations + 1);
    // The save has written the new IDs back into the form, and they lead to the stored records
    // from here on.
    const qint64 obs = form.PlotObservationID;
    const qint64 plot = form.PlotID;
    ASSERT_GT(obs, 0);
    ASSERT_GT(plot, 0);
    EXPECT_EQ(Row("SELECT PlotID, Quality, ChangedBy IS NOT NULL, GUID IS NOT NULL FROM "
                  "PlotObservations WHERE ID = ?",
                  {obs}),
              (QVariantList{plot, 0, 1, 1}));
    // The plot with its location and uncertainty (12.5 rounds to the even 12).
    const QVariantList p =
        Row("SELECT p.DatasetID, p.LocationUncertainty, l.EPSG, l.WKT FROM Plots p "
            "JOIN Locations l ON l.ID = p.LocationID WHERE p.ID = ?",
            {plot});
    // Without a stored location the join returns no row, so the size is checked before the
    // elements are read.
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p[0].toInt(), 1);
    EXPECT_EQ(p[1].toInt(), 12);
    EXPECT_EQ(p[2].toInt(), 4326);
    EXPECT_TRUE(p[3].toString().startsWith("POINT")) << p[3].toString().toStdString();
    EXPECT_EQ(form.LocationRecord.LocationUncertainty, 12);
    // Header values, one current row each, the relevé number the dataset's highest + 1.
    const auto value = [&](int field, const char* column) {
        // The column name is put into the text because a parameter cannot stand for a column; the
        // IDs are bound. Deleted ISNULL limits the result to the current value, and a second
        // current row for the field would make itself felt in the comparison or not at all,
        // depending on how Row reads it.
        return Row(QString("SELECT %1 FROM PlotObservationHeaderData WHERE PlotObservationID = ? "
                           "AND FieldID = ? AND Deleted ISNULL")
                       .arg(column),
                   {obs, field});
    };
    EXPECT_EQ(value(FieldReleveNr, "ValueInteger"), QVariantList{maxReleve + 1});
    EXPECT_EQ(value(FieldCoverTotal, "ValueInteger"), QVariantList{80});
    EXPECT_EQ(value(FieldRemarks, "ValueString"), QVariantList{"Typed in the editor"});
    // Dates are stored as Julian day numbers in ValueFloat, and SQLite's date function turns them
    // back into text.
    EXPECT_EQ(value(FieldDate, "date(ValueFloat)"), QVariantList{"2021-05-04"});
    EXPECT_EQ(
        value(FieldCoverScale, "LookupDataID").value(0).toLongLong(),
        Row("SELECT ID FROM LookupData WHERE LookupTableID = 2 AND Code = '01'")[0].toLongLong());
    // The species with layers and covers, in the order typed.
    EXPECT_EQ(
        Rows("SELECT s.TaxonID, s.VegetationLayerID, c.Code FROM SpeciesObservations s JOIN "
             "CoverCodes c ON c.ID = s.CovercodeID WHERE s.PlotObservationID = ? ORDER BY s.ID",
             {obs}),
        (QList<QVariantList>{{1, 1, "4"}, {2, 6, "1"}, {6, 9, "+"}}));
    // The caller's arrays are those of the save.
    const int releve = Fields.IndexByID(FieldReleveNr);
    // The -1 shown at the start has been replaced in the form as well, so a caller can read the
    // assigned number without asking the database.
    EXPECT_EQ(form.HeaderValues[releve].toString(), QString::number(maxReleve + 1));
}

TEST_F(EditObservationTest, TheCoverScalePickOffersScalesOnlyAndTheBoxShowsTheName)
{
    TformEditObservation& form = NewObservation();
    QWidget* box = form.FindControlByFieldName("COVERSCALE");
    ASSERT_NE(box, nullptr);
    // The expected names are sorted by description, which makes the first of them comparable with
    // row 0 of the pick list.
    const QStringList scales = [&] {
        QStringList names;
        for (const QVariantList& r :
             Rows("SELECT Description1 FROM LookupData WHERE LookupTableID = 2 ORDER BY "
                  "Description1"))
            names << r[0].toString();
        return names;
    }();
    ASSERT_FALSE(scales.isEmpty());
    QStringList offered;
    // Registered before the button is clicked, since the click does not return until the pick list
    // is closed. The handler notes what is offered and then chooses the first entry.
    testsupport::WhenModal<TformPickList>([&](TformPickList& pick) {
        for (int r = 0; r < pick.ListView->count(); ++r) offered << pick.ListView->item(r)->text();
        pick.ListView->setCurrentRow(0);
        pick.btnSelect->click();
    });
    box->findChild<QToolButton*>()->click();
    // A cover scale is required before species can be entered, so this pick list must not contain
    // an entry for no value.
    EXPECT_FALSE(offered.contains("<NULL>")) << offered.join('|').toStdString();
    EXPECT_EQ(offered.size(), scales.size());
    // The box holds the name padded to 100 characters and the id, and shows it from its start:
    // the name, not the id at the end.
    QLineEdit* edit = Edit("COVERSCALE");
    EXPECT_EQ(edit->text().left(100).trimmed(), scales.first());
    EXPECT_EQ(edit->cursorPosition(), 0);
    // Choosing through the real pick list unlocks the species grid without a call to
    // SetHasChanged.
    EXPECT_TRUE(form.GridSpecies->isEnabled());
}

TEST_F(EditObservationTest, TheSynopticBoxItsLabelAndTheNumberDoNotRunIntoEachOther)
{
    TformEditObservation& form = NewObservation();
    auto* check = form.findChild<QCheckBox*>("chkIsSynoptic");
    auto* label = form.findChild<QLabel*>("lblNrOfPlotObservations");
    auto* number = form.findChild<QWidget*>("edtNrOfPlotObservations");
    ASSERT_TRUE(check && label && number);
    EXPECT_EQ(check->text(), "Synoptic table?");
    EXPECT_EQ(label->text(), "# of relev\u00e9s in synoptic table");
    // The box must be at least as wide as Qt needs for its text, and the label as wide as its text
    // in its own font. The two checks after that compare the right edge of one control with the
    // left edge of the next.
    EXPECT_GE(check->width(), check->sizeHint().width());
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
    EXPECT_GT(label->x(), check->geometry().right());
    EXPECT_GT(number->x(), label->geometry().right());
}

TEST_F(EditObservationTest, EditingAHeaderValueTwiceThroughTheViewKeepsTheHistory)
{
    Frame = std::make_unique<TframeDataset>(Main());
    Frame->resize(1000, 600);
    Frame->SetDatasetID(1);
    Frame->SetTaxonListID(1);
    Frame->SetProfileID(1);
    Frame->GetHeaderData();
    Frame->show();
    QApplication::processEvents();
    Frame->GoToPlotObservation(1);
    // Two edits in a row, because the second has to keep both the first edit and the original
    // value as history.
    for (const char* v : {"70", "60"}) {
        // A handler is registered for each pass, as EditPlotObservation opens a new editor and
        // waits for it to close.
        testsupport::WhenModal<TformEditObservation>([&](TformEditObservation& form) {
            EXPECT_EQ(form.PlotObservationID, 1);
            auto* edit = qobject_cast<QLineEdit*>(form.FindControlByFieldName("COV_TOTAL"));
            ASSERT_NE(edit, nullptr);
            edit->setText(v);
            form.SetHasChanged(true);
            EXPECT_TRUE(form.Save()) << Dialogs->Texts().join('|').toStdString();
        });
        Frame->EditPlotObservation(false);
    }
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join('|').toStdString();
    // The current value comes first, followed by the former ones from the newest to the oldest: 95
    // was the original, then 70, then 60.
    EXPECT_EQ(Db().GetHistory(1, FieldCoverTotal, dtInteger), "60\n70\n95");
    // The view shows the new value of the reloaded row, and nothing else was rewritten.
    EXPECT_EQ(Frame->CurrentPlotObsID(), 1);
    const int position = Frame->HeaderFields().IndexByID(FieldCoverTotal);
    EXPECT_EQ(Frame->CurrentHeaderData().Values[position].toString(), "60");
    // No other field of the observation has a former value, so unchanged fields were not stored
    // anew by either save.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE PlotObservationID = 1 "
                    "AND Deleted = 1 AND FieldID <> ?",
                    {FieldCoverTotal}),
              0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations WHERE PlotObservationID = 1"), 3);
}

TEST_F(EditObservationTest, SpeciesFieldsOfEveryKindAreStoredAndACellClearedRemovesItsValue)
{
    QMap<QString, qint64> fields;
    // Adds three species fields of data types 0, 3 and 4: a text, a date and a yes/no value.
    for (const auto& [name, type, description] : {std::tuple{"PHENOLOGY", 0, "Phenology"},
                                                  {"FLOWERED", 3, "Flowered"},
                                                  {"FERTILE", 4, "Fertile"}}) {
        Exec(
            "INSERT INTO Fields (FieldDomainID, DataTypeID, FieldName, FieldType, Description) "
            "VALUES (2, ?, ?, 'C', ?)",
            {type, name, description});
        // Read directly after the insert, because the next insert on this connection overwrites
        // the value.
        fields[description] = Count("SELECT last_insert_rowid()");
        Exec(
            "INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\") VALUES (1, ?, "
            "90 + ?, 1)",
            {fields[description], type});
    }
    const qint64 record =
        Count("SELECT MIN(ID) FROM SpeciesObservations WHERE PlotObservationID = 1");
    // Only Phenology starts with a stored value; the other two fields begin empty. This lets one
    // save cover both removing and adding a value.
    Exec(
        "INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueString) VALUES "
        "(?, ?, 'flowering')",
        {record, fields["Phenology"]});
    // The view is opened after the inserts, so the new fields and the stored value are there when
    // the editor reads them.
    ShowView(1);
    testsupport::WhenModal<TformEditObservation>([&](TformEditObservation& form) {
        const int row = SpeciesRowOf(form, record);
        ASSERT_GE(row, 0);
        // Finds a column by its heading. A cell that has no item yet receives an empty one, so its
        // text can be set; when the column is missing, the static item keeps the test from
        // following a null pointer after the failure was recorded.
        const auto cell = [&](const QString& description) -> QTableWidgetItem* {
            for (int c = 0; c < form.GridSpecies->columnCount(); ++c)
                if (form.GridSpecies->horizontalHeaderItem(c)->text() == description) {
                    if (!form.GridSpecies->item(row, c))
                        form.GridSpecies->setItem(row, c, new QTableWidgetItem);
                    return form.GridSpecies->item(row, c);
                }
            ADD_FAILURE() << "no column " << description.toStdString();
            static QTableWidgetItem none;
            return &none;
        };
        EXPECT_EQ(cell("Phenology")->text(), "flowering");
        cell("Phenology")->setText(QString());
        cell("Fertile")->setText("Y");
        // The form rejects the date with slashes and stays open. The same day with dashes is
        // accepted in the second attempt, and the other two entries go along with it.
        cell("Flowered")->setText("13/06/2019");
        form.SetHasChanged(true);
        EXPECT_FALSE(form.Save());
        EXPECT_EQ(Dialogs->Texts(), QStringList{"'13/06/2019' is no date for 'Flowered'"});
        cell("Flowered")->setText("13-06-2019");
        EXPECT_TRUE(form.Save()) << Dialogs->Texts().join('|').toStdString();
    });
    Frame->EditPlotObservation(false);
    // The cleared Phenology has no row left. The date is held as a number in ValueFloat and the
    // yes/no value as text in ValueString, with the other column NULL in both cases.
    EXPECT_EQ(Rows("SELECT FieldID, ValueString, date(ValueFloat) FROM SpeciesObservationData "
                   "WHERE SpeciesObservationID = ? ORDER BY FieldID",
                   {record}),
              (QList<QVariantList>{{fields["Flowered"], QVariant(), "2019-06-13"},
                                   {fields["Fertile"], "Y", QVariant()}}));
}

TEST_F(EditObservationTest, ASpeciesValueTheDatabaseRefusesRollsTheSaveBackWithTheError)
{
    Exec(
        "INSERT INTO Fields (FieldDomainID, DataTypeID, FieldName, FieldType, Description) "
        "VALUES (2, 0, 'PHENOLOGY', 'C', 'Phenology')");
    const qint64 field = Count("SELECT last_insert_rowid()");
    Exec("INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\") VALUES (1, ?, 90, 1)",
         {field});
    const qint64 record =
        Count("SELECT MIN(ID) FROM SpeciesObservations WHERE PlotObservationID = 1");
    // The cover before the edit, compared again at the end to show that the update was undone.
    const qint64 cover =
        Count("SELECT CovercodeID FROM SpeciesObservations WHERE ID = ?", {record});
    // The trigger lets no species value in. RAISE(ABORT) surfaces as a constraint error, number
    // 19, with this text.
    Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON SpeciesObservationData "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    ShowView(1);
    testsupport::WhenModal<TformEditObservation>([&](TformEditObservation& form) {
        const int row = SpeciesRowOf(form, record);
        ASSERT_GE(row, 0);
        int column = -1;
        for (int c = 0; c < form.GridSpecies->columnCount(); ++c)
            if (form.GridSpecies->horizontalHeaderItem(c)->text() == "Phenology") column = c;
        ASSERT_GE(column, 0);
        // Another cover and a value for the species; the database refuses the value.
        const auto other = std::find_if(form.CoverCodes().begin(), form.CoverCodes().end(),
                                        [&](const TIdName& c) { return c.ID != cover; });
        ASSERT_NE(other, form.CoverCodes().end());
        // This change is valid on its own and belongs to the same save as the refused value, so it
        // may not survive the failure.
        form.ChooseCover(row, other->ID, other->Name);
        form.GridSpecies->setItem(row, column, new QTableWidgetItem("flowering"));
        form.SetHasChanged(true);
        EXPECT_FALSE(form.Save());
        EXPECT_EQ(Dialogs->Texts(), QStringList{"SQLite3 Error 19 - refused by the test"});
        EXPECT_TRUE(form.isVisible());
        // The unsaved entries are still in the form, so closing it asks whether to save; the
        // answer is queued for that moment.
        Dialogs->Answers << ui::Answer::No;  // closing without saving
    });
    Frame->EditPlotObservation(false);
    // The old cover is back, no species value was stored, and the main window was told of no
    // update.
    EXPECT_EQ(Count("SELECT CovercodeID FROM SpeciesObservations WHERE ID = ?", {record}), cover);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservationData WHERE SpeciesObservationID = ?",
                    {record}),
              0);
    EXPECT_EQ(Main().LastUpdatedCalls, 0);
}

TEST_F(EditObservationTest, RefusedSaveRollsBackKeepsTheEntriesAndASecondSaveSucceeds)
{
    // Plots, locations and observations are counted separately, because a new plot writes to all
    // three tables and a rollback has to cover them together.
    const qint64 observations = Count("SELECT COUNT(*) FROM PlotObservations");
    const qint64 plots = Count("SELECT COUNT(*) FROM Plots");
    const qint64 locations = Count("SELECT COUNT(*) FROM Locations");
    TformEditObservation& form = NewObservation();
    ChooseCoverScale();
    Edit("COV_TOTAL")->setText("55");
    AddSpecies(0, 1, "Fagus sylvatica", 1, "4");
    AddSpecies(1, 5, "Molinia caerulea", 6, "2");
    form.frameMapOSM->edtX->setValue(6.1);
    form.frameMapOSM->edtY->setValue(52.2);
    form.frameMapOSM->btnShowLocation->click();
    // A second connection removes the taxon of the second row meanwhile.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Db().DBMain.DatabaseName().toUtf8().constData(), &other), SQLITE_OK);
    // The grid has already accepted taxon 5 for its second row, so the loss cannot show until the
    // save.
    ASSERT_EQ(sqlite3_exec(other, "DELETE FROM Taxa WHERE ID = 5", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The second connection is closed before the save, so it cannot hold a lock that would cause a
    // different error.
    sqlite3_close(other);

    EXPECT_FALSE(form.Save());
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(
        Dialogs->Messages[0].Text,
        "Error while storing 'Molinia caerulea'\nThe taxon no longer exists in the taxon list");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), observations);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Plots"), plots);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations"), locations);
    // The typed cover total of 55 serves as a marker: no header value of the failed save may be
    // left.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE ValueInteger = 55"), 0);
    // Nothing of the editor changed: still a new plot, the entries as typed.
    EXPECT_EQ(form.PlotID, 0);
    // The IDs handed out during the failed save are not kept. With both still 0, the next save
    // creates a new plot and observation instead of addressing records that were rolled back.
    EXPECT_EQ(form.PlotObservationID, 0);
    EXPECT_FALSE(form.HasDataChanged());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Edit("COV_TOTAL")->text(), "55");
    EXPECT_EQ(Cell(1, TformEditObservation::colTaxon), "Molinia caerulea");
    EXPECT_EQ(Main().LastUpdatedCalls, 0);

    // Fixed: another taxon in the row; the second save stores exactly one observation.
    Dialogs->Messages.clear();
    // Only the taxon of the row is replaced; its layer and cover stay as entered before.
    form.ChooseTaxon(1, 4, "Calluna vulgaris", false);
    ASSERT_TRUE(form.Save()) << Dialogs->Texts().join('|').toStdString();
    // Each table grew by exactly one record over both attempts, so the failed one left nothing
    // behind.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), observations + 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Plots"), plots + 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations"), locations + 1);
    EXPECT_EQ(
        Rows("SELECT TaxonID FROM SpeciesObservations WHERE PlotObservationID = ? ORDER BY ID",
             {form.PlotObservationID}),
        (QList<QVariantList>{{1}, {4}}));
}

TEST_F(EditObservationTest, RowsWithoutAUsableCoverAndBadHeaderValuesStopTheSave)
{
    // One faulty entry and the message it must produce. Enter receives the test object so that it
    // can use the form and helpers of the fixture, which are public for that reason of access.
    struct Case {
        const char* Name;
        std::function<void(EditObservationTest&)> Enter;
        QString Message;
    };
    const std::vector<Case> cases = {
        {"no cover",
         [](EditObservationTest& t) { t.Form->ChooseTaxon(0, 1, "Fagus sylvatica", false); },
         "No cover value for 'Fagus sylvatica'\nCorrect or delete the row"},
        {"cover typed, not chosen",
         [](EditObservationTest& t) {
             // The taxon is chosen properly, but the cover text is put into the cell directly, so
             // there is no code of the scale behind it.
             t.Form->ChooseTaxon(0, 1, "Fagus sylvatica", false);
             t.Form->GridSpecies->setItem(0, TformEditObservation::colCover,
                                          new QTableWidgetItem("4x"));
         },
         "The cover '4x' of 'Fagus sylvatica' is not a code of the cover scale\nCorrect or delete "
         "the row"},
        {"name without taxon",
         [](EditObservationTest& t) {
             // The reverse case: the name is mere text without a taxon, while the cover is chosen
             // properly.
             t.Form->GridSpecies->setItem(0, TformEditObservation::colTaxon,
                                          new QTableWidgetItem("Fagus sylv"));
             t.Form->ChooseCover(0, t.CoverID("4"), "4");
         },
         "Error while storing 'Fagus sylv'"},
        {"out of range", [](EditObservationTest& t) { t.Edit("COV_TOTAL")->setText("101"); },
         "The value 101 is outside the range of 'Cover total (%)'"},
        {"no number", [](EditObservationTest& t) { t.Edit("COV_TOTAL")->setText("8o"); },
         "'8o' is not a valid value for 'Cover total (%)'"},
        {"bad date", [](EditObservationTest& t) { t.Edit("DATE")->setText("2021-13-45"); },
         "Date not correct: '2021-13-45' (Date of recording)"},
    };
    const qint64 observations = Count("SELECT COUNT(*) FROM PlotObservations");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs->Messages.clear();
        // Each case starts with a new editor and a valid cover scale, so the entered fault is the
        // only reason for a refusal.
        NewObservation();
        ChooseCoverScale();
        c.Enter(*this);
        EXPECT_FALSE(Form->Save());
        // Comparing the whole list also makes sure that a single message appears and not a second
        // one after it.
        EXPECT_EQ(Dialogs->Texts(), QStringList{c.Message});
        EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), observations);
        EXPECT_TRUE(Form->isVisible());
        Form.reset();
    }
}

TEST_F(EditObservationTest, AHeaderValueThatCannotBeStoredStopsTheSaveWithItsMessage)
{
    TformEditObservation& form = NewObservation();
    ChooseCoverScale();
    // A lookup box whose item id does not exist.
    Edit("COUNTRY")->setText(QString("Atlantis").leftJustified(100, ' ') + "999999");
    form.SetHasChanged(true);
    EXPECT_FALSE(form.Save());
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    // Only the beginning of the message and the offending ID are compared, which leaves the
    // wording between them free.
    EXPECT_TRUE(Dialogs->Messages[0].Text.startsWith("Error processing value(s) with tag # ()\n"))
        << Dialogs->Messages[0].Text.toStdString();
    EXPECT_TRUE(Dialogs->Messages[0].Text.contains("999999"))
        << Dialogs->Messages[0].Text.toStdString();
    // The fixture's observations have the IDs 1 to 4, so a higher ID would be a leftover of the
    // refused save.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations WHERE ID > 4"), 0);
}

TEST_F(EditObservationTest, ClearedDateOfAnExistingObservationIsStoredAsNoValue)
{
    ShowView(2);
    testsupport::WhenModal<TformEditObservation>([&](TformEditObservation& form) {
        auto* date = qobject_cast<QLineEdit*>(form.FindControlByFieldName("DATE"));
        ASSERT_NE(date, nullptr);
        // Confirms that the box was filled from the database, so clearing it is a real change.
        EXPECT_EQ(date->text(), "2019-06-13");
        date->clear();
        form.SetHasChanged(true);
        EXPECT_TRUE(form.Save()) << Dialogs->Texts().join('|').toStdString();
    });
    Frame->EditPlotObservation(false);
    // No current row (no day 0), the old date kept as history.
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE PlotObservationID = 2 AND "
              "FieldID = ? AND Deleted ISNULL",
              {FieldDate}),
        0);
    // The value was marked deleted instead of being removed, and remains the one former row of
    // this field.
    EXPECT_EQ(Rows("SELECT date(ValueFloat) FROM PlotObservationHeaderData WHERE PlotObservationID "
                   "= 2 AND FieldID = ? AND Deleted = 1",
                   {FieldDate}),
              (QList<QVariantList>{{"2019-06-13"}}));
    const int position = Frame->HeaderFields().IndexByID(FieldDate);
    // The 1 stands for a single former row without a current one, the same counting as in the
    // value states of the dataset rows.
    EXPECT_EQ(Frame->CurrentHeaderData().DeletedValues[position], 1);  // a former value only
    // A second save of an existing observation resets its quality.
    EXPECT_EQ(Row("SELECT Quality FROM PlotObservations WHERE ID = 2"), QVariantList{0});
}

TEST_F(EditObservationTest, ClosingAChangedEditorAsksAndYesSavesLikeSave)
{
    TformEditObservation& form = NewObservation();
    ChooseCoverScale();
    Edit("COV_TOTAL")->setText("33");
    // The answer waits in the queue before the form is closed, because the question is asked
    // during close. No discards the entry and lets the window go.
    Dialogs->Answers.enqueue(ui::Answer::No);
    form.close();
    EXPECT_EQ(Dialogs->Questions, QStringList{"Save changes?"});
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.HasDataChanged());

    Form.reset();
    NewObservation();
    ChooseCoverScale();
    Edit("COV_TOTAL")->setText("34");
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    // The button leads to the same question as closing the window. With Yes the value 34 is stored
    // and the form reports changed data, just as after a direct save.
    Form->btnClose->click();
    EXPECT_TRUE(Form->HasDataChanged());
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE ValueInteger = 34 AND "
                    "FieldID = ?",
                    {FieldCoverTotal}),
              1);

    // Read-only: nothing offered, nothing stored.
    Form.reset();
    Form = std::make_unique<TformEditObservation>(Main());
    Form->ReadOnly = true;
    Form->Fields = &Fields;
    Form->DatasetID = 1;
    Form->TaxonListID = 1;
    Form->ProfileID = 1;
    Form->SetLengthValues(Fields.Count());
    Form->show();
    // Even with the change flag set by hand, a read-only form keeps saving disabled.
    Form->SetHasChanged(true);
    EXPECT_FALSE(Form->actSave->isEnabled());
    Form->close();
    // Still the two questions from the first two editors, so closing the read-only one asked
    // nothing.
    EXPECT_EQ(Dialogs->Questions.size(), 2);
}

TEST_F(EditObservationTest, TheTaxonNameSearchesOnlyAtAWordAndALetter)
{
    NewObservation();
    ChooseCoverScale();
    Form->UpdateCoverScale();
    const QModelIndex cell = Form->GridSpecies->model()->index(0, TformEditObservation::colTaxon);
    Form->GridSpecies->setCurrentIndex(cell);
    // Opening the cell for editing creates the type-ahead box inside the grid, which is why it can
    // be looked up only after this call.
    Form->GridSpecies->edit(cell);
    auto* edit = Form->GridSpecies->findChild<ui::TypeAheadEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // A single word offers nothing yet. The next keystrokes make it "Mol c", a word followed by
    // the first letter of the next, and that finds one name.
    QTest::keyClicks(edit, "Mol");
    EXPECT_EQ(edit->Offered(), QStringList());
    QTest::keyClicks(edit, " c");
    // A fatal check, because the first element is read right after it.
    ASSERT_EQ(edit->Offered().size(), 1);
    EXPECT_TRUE(edit->Offered()[0].startsWith("Molinia caerulea"))
        << edit->Offered()[0].toStdString();
}

TEST_F(EditObservationTest, DeleteMarksAndTheCountOfAnExistingObservation)
{
    ShowView(1);
    testsupport::WhenModal<TformEditObservation>([&](TformEditObservation& form) {
        EXPECT_EQ(form.lblSpeciesNr->text(), "3 species");
        // The toggle works on the current row, so row 1 is made current first. It asks before
        // marking, hence the queued answer.
        form.GridSpecies->setCurrentCell(1, TformEditObservation::colTaxon);
        Dialogs->Answers.enqueue(ui::Answer::Yes);
        form.ToggleSpeciesDeleted();
        // A row marked as deleted still counts among the three species until the save and is
        // reported separately.
        EXPECT_EQ(form.lblSpeciesNr->text(), "3 species (1 deleted)");
        // The cover of the first row changes in place.
        QString three;
        // Looks the code up by name, since the choice needs the ID belonging to the observation's
        // own cover scale.
        for (const TIdName& c : form.CoverCodes())
            if (c.Name == "3") form.ChooseCover(0, c.ID, c.Name);
        EXPECT_TRUE(form.Save()) << Dialogs->Texts().join('|').toStdString();
    });
    Frame->EditPlotObservation(false);
    // The marked species remains as a record with Deleted set to 1. COALESCE turns the NULL of
    // unmarked rows into 0 for the comparison, and the first row has its new cover under the same
    // place in the order.
    EXPECT_EQ(
        Rows("SELECT s.TaxonID, c.Code, COALESCE(s.Deleted, 0) FROM SpeciesObservations s JOIN "
             "CoverCodes c ON c.ID = s.CovercodeID WHERE PlotObservationID = 1 ORDER BY s.ID"),
        (QList<QVariantList>{{1, "3", 0}, {2, "1", 1}, {6, "+", 0}}));
}

TEST_F(EditObservationTest, RemovingThePlotLocationOnTheMapTabDetachesItOnSave)
{
    ShowView(1);
    testsupport::WhenModal<TformEditObservation>([&](TformEditObservation& form) {
        EXPECT_EQ(form.frameMapOSM->edtLocationUncertainty->value(), 10);
        // A single vertex, so the stored location was loaded as a point.
        EXPECT_EQ(form.frameMapOSM->Vertices().size(), 1u);
        Dialogs->Answers.enqueue(ui::Answer::Yes);
        form.frameMapOSM->actRemoveGeometry->trigger();
        EXPECT_EQ(Dialogs->Questions, QStringList{"Remove plot location?"});
        // Removal leaves a "-" as geometry instead of an empty text, which lets the save tell a
        // removed location from one that was not touched.
        EXPECT_EQ(form.Geometry(), "-");
        EXPECT_TRUE(form.HasChanged());
        EXPECT_TRUE(form.Save()) << Dialogs->Texts().join('|').toStdString();
        EXPECT_EQ(form.LocationRecord.LocationID, TformEditObservation::NoLocation);
    });
    Frame->EditPlotObservation(false);
    // The uncertainty is cleared together with the link to the location, as it has no meaning
    // without one.
    EXPECT_EQ(Row("SELECT LocationID, LocationUncertainty FROM Plots WHERE ID = 1"),
              (QVariantList{QVariant(), QVariant()}));
    // The other three plots of the fixture keep their locations.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Plots WHERE LocationID IS NOT NULL"), 3);
}

TEST_F(EditObservationTest, TheGeographicLocationTabLeavesTheSpeciesGridItsWidth)
{
    // Stores a splitter position before the editor is made, so the editor opens with a known
    // layout.
    Main().Registry().WriteInteger(TformEditObservation::SectionSplitter,
                                   TformEditObservation::FormName, 650);
    TformEditObservation& form = NewObservation();
    const QList<int> sizes = form.Splitter->sizes();
    // The grid's pane needs a real width to begin with, otherwise comparing the sizes later would
    // show little.
    ASSERT_GT(sizes.value(1), 300);
    // The location tab is the last page, and its map is the content that could push the splitter
    // aside.
    form.PageControl->setCurrentIndex(form.PageControl->count() - 1);
    QApplication::processEvents();
    EXPECT_EQ(form.PageControl->tabText(form.PageControl->currentIndex()), "Geographic location");
    EXPECT_EQ(form.Splitter->sizes(), sizes);
    form.PageControl->setCurrentIndex(0);
    Form.reset();
    // The next editor opens with the grid where the user left it.
    EXPECT_EQ(Main().Registry().ReadInteger(TformEditObservation::SectionSplitter,
                                            TformEditObservation::FormName, 0),
              650);
}

TEST_F(EditObservationTest, ThePlotLocationTabOfTheViewShowsTheFocusedPlot)
{
    ShowView(2);
    Frame->PageControl->setCurrentIndex(TframeDataset::tsLocation);
    // Gives the event loop time to bring the tab up to date before its contents are read.
    QTest::qWait(400);
    EXPECT_EQ(Frame->frameLocation->MapMode(), mmView);
    EXPECT_EQ(Frame->frameLocation->lblLocationUncertainty->text(), "Location uncertainty: 10m");
    ASSERT_EQ(Frame->frameLocation->Vertices().size(), 1u);
    // The text has five decimals for both coordinates and the uncertainty in brackets.
    EXPECT_EQ(Frame->frameLocation->LocationText(), "5.87900 / 52.04650 (10)");
    // In view mode the tab shows the location but not the controls for entering coordinates.
    EXPECT_FALSE(Frame->frameLocation->panelCoordinates->isVisible());
}

TEST_F(EditObservationTest, FieldsWithoutGroupFillOneTabNineToAColumn)
{
    TKSFields fields{true};
    // Eleven fields are enough to fill the first column of nine and begin a second. The last one
    // has a different data type to show how a field without an input control is treated.
    for (int i = 1; i <= 11; ++i) {
        auto f = std::make_unique<TKSField>();
        f->ID = 100 + i;
        f->FieldName = QString("F%1").arg(i);
        f->FieldType = "N";
        f->Description = QString("Field %1").arg(i);
        f->DataType = i == 11 ? dtNumeric : dtInteger;
        // Infinite limits leave the value range open at both ends.
        f->ValMin = -std::numeric_limits<double>::infinity();
        f->ValMax = std::numeric_limits<double>::infinity();
        fields.Add(std::move(f));
    }
    Form = std::make_unique<TformEditObservation>(Main());
    Form->Fields = &fields;
    Form->DatasetID = 1;
    Form->TaxonListID = 1;
    Form->ProfileID = 1;
    Form->PlotID = 3;
    Form->PlotObservationID = 3;
    Form->SetLengthValues(fields.Count());
    Form->show();
    const QString general = Row("SELECT Name FROM FieldGroups WHERE ID = 1").value(0).toString();
    // One page for the fields and one for the location; fields without a group fall under the name
    // of group 1.
    ASSERT_EQ(Form->PageControl->count(), 2);
    EXPECT_EQ(Form->PageControl->tabText(0), general);
    EXPECT_EQ(Form->PageControl->tabText(1), "Geographic location");
    EXPECT_EQ(Form->findChild<QLabel*>("lblPlotNr")->text(), "Plot nr: 3 / Observation nr: 3");
    ASSERT_NE(Form->FindControlByFieldName("F9"), nullptr);
    // The first page is on screen with its controls, though they were made after the window
    // was shown.
    EXPECT_TRUE(Form->findChild<QLabel*>("lblPlotNr")->isVisible());
    EXPECT_TRUE(Form->FindControlByFieldName("F9")->isVisible());
    // Controls are 55 pixels apart from 65 downwards, so the ninth lies at 8 * 55 + 65 = 505. The
    // tenth starts the second column, back at 65 and 250 pixels further right.
    EXPECT_EQ(Form->FindControlByFieldName("F9")->pos(), QPoint(20, 8 * 55 + 65));
    EXPECT_EQ(Form->FindControlByFieldName("F10")->pos(), QPoint(270, 65));
    // The object name joins the field name and the field type, here F10 and N.
    EXPECT_EQ(Form->FindControlByFieldName("F10")->objectName(), "F10_N");
    // The tag is the field's place counted from one: F10 has the ID 110 and the index 9, but the
    // tag 10.
    EXPECT_EQ(Form->FindControlByFieldName("F10")->property("Tag").toInt(), 10);
    EXPECT_EQ(Form->FindControlByFieldName("F11"), nullptr);  // a numeric field: a label only
    // Creating and filling the controls does not count as a change by the user.
    EXPECT_FALSE(Form->HasChanged());
    EXPECT_FALSE(Form->actSave->isEnabled());
}

TEST(ObservationSaveTest, UncertaintyIsRoundedHalfToEven)
{
    // A half goes to the even neighbour: 12.5 gives 12 and 13.5 gives 14. Both 0.4 and 0.5 round
    // to 0, and that result, like a negative number or NaN, is stored as the largest int instead.
    const struct {
        double Box;
        int Stored;
    } cases[] = {
        {12.5, 12},        {13.5, 14},  {0.4, 2147483647},
        {0.5, 2147483647}, {1.5, 2},    {-1, 2147483647},
        {100000, 100000},  {99.49, 99}, {std::numeric_limits<double>::quiet_NaN(), 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(ObservationSave::RoundUncertainty(c.Box), c.Stored) << c.Box;
}

TEST_F(EditObservationDutchTest, TypedNationalGridCoordinatesBecomeTheLocation)
{
    TKSFields fields{true};
    Db().GetHeaderFields(1, fields, false);
    TObservationEdit edit;
    edit.Fields = &fields;
    edit.DutchDb = true;
    edit.Srid = 28992;
    // Adds a typed number for a field the way the form would collect it. A field that the profile
    // lacks is passed over, and the test is then skipped further down.
    const auto control = [&](const char* name, double value) {
        const int i = fields.IndexByFieldname(name);
        if (i < 0) return;
        THeaderControlValue v;
        v.FieldIndex = i;
        v.Kind = THeaderControlKind::ckNumeric;
        v.Number = value;
        v.Blank = false;
        edit.Controls.push_back(v);
    };
    control("X_COORD", 155000);
    control("Y_COORD", 463000);
    ObservationSave::DeriveGeometryFromCoordinates(edit);
    if (fields.IndexByFieldname("X_COORD") < 0) GTEST_SKIP() << "no X_COORD in the profile";
    // National grid coordinates are written with two decimals, unlike the eight used for degrees.
    EXPECT_EQ(edit.Geometry, "POINT(155000.00 463000.00)");
    EXPECT_EQ(edit.Srid, 28992);

    // A longitude of 200 makes no location; a drawn geometry keeps the database's system.
    TObservationEdit lonLat;
    // Without controls and without a drawn geometry there is nothing to derive from, and the
    // geometry stays empty.
    lonLat.Fields = &fields;
    lonLat.Srid = 0;
    ObservationSave::DeriveGeometryFromCoordinates(lonLat);
    EXPECT_TRUE(lonLat.Geometry.isEmpty());
    // A geometry that is already there is not replaced by typed coordinates; the call settles its
    // coordinate system, 28992 for the Dutch database.
    lonLat.Geometry = "POINT(5 52)";
    lonLat.DutchDb = true;
    ObservationSave::DeriveGeometryFromCoordinates(lonLat);
    EXPECT_EQ(lonLat.Srid, 28992);
}

TEST(ObservationSaveTest, LongitudeAndLatitudeMakeAPointOnlyWithinTheirRanges)
{
    // The position in this list matters: longitude gets index 0 and latitude index 1, which the
    // controls below refer to.
    TKSFields fields{true};
    for (const char* name : {"LONGITUDE", "LATITUDE"}) {
        auto f = std::make_unique<TKSField>();
        f->FieldName = name;
        f->DataType = dtReal;
        fields.Add(std::move(f));
    }
    // The limits themselves are allowed, as -180 and -90 show. A longitude of 200 or a latitude of
    // 95 makes no point, and neither does a longitude as close to zero as 0.00001.
    const struct {
        double Lon, Lat;
        const char* Wkt;
    } cases[] = {{5.5, 52.25, "POINT(5.50000000 52.25000000)"},
                 {200, 52, ""},
                 {5, 95, ""},
                 {0.00001, 52, ""},
                 {-180, -90, "POINT(-180.00000000 -90.00000000)"}};
    for (const auto& c : cases) {
        TObservationEdit edit;
        edit.Fields = &fields;
        edit.Controls = {{0, THeaderControlKind::ckNumeric, {}, c.Lon, false},
                         {1, THeaderControlKind::ckNumeric, {}, c.Lat, false}};
        ObservationSave::DeriveGeometryFromCoordinates(edit);
        EXPECT_EQ(edit.Geometry, c.Wkt) << c.Lon << " " << c.Lat;
        // The coordinate system is checked just for the cases that make a point.
        if (*c.Wkt) EXPECT_EQ(edit.Srid, 4326);
    }
    // The values as loaded: an existing observation keeps its stored location.
    TObservationEdit loaded;
    loaded.Fields = &fields;
    // The loaded values equal those in the controls, so the user changed nothing and no geometry
    // is derived. Setting New afterwards makes the same values count, since a new observation has
    // no stored location to keep.
    loaded.HeaderValues = {"5.5", "52.25"};
    loaded.Controls = {{0, THeaderControlKind::ckNumeric, {}, 5.5, false},
                       {1, THeaderControlKind::ckNumeric, {}, 52.25, false}};
    ObservationSave::DeriveGeometryFromCoordinates(loaded);
    EXPECT_TRUE(loaded.Geometry.isEmpty());
    loaded.New = true;
    ObservationSave::DeriveGeometryFromCoordinates(loaded);
    EXPECT_EQ(loaded.Geometry, "POINT(5.50000000 52.25000000)");
}

TEST_F(EditObservationTest, AddPlotObservationOfTheCurrentPlotCopiesTheHeaderThroughTheView)
{
    ShowView(1);
    const qint64 plots = Count("SELECT COUNT(*) FROM Plots");
    // Two windows open one inside the other. The handler for the editor is registered from within
    // the first one, before the click on OK opens it.
    testsupport::WhenModal<TformAddNewPlot>([&](TformAddNewPlot& dialog) {
        dialog.radGrpNew->SetItemIndex(1);   // of the current plot
        dialog.radGrpCopy->SetItemIndex(0);  // copy the header data
        testsupport::WhenModal<TformEditObservation>([&](TformEditObservation& form) {
            EXPECT_TRUE(form.New);
            EXPECT_EQ(form.PlotID, 1);
            EXPECT_TRUE(form.CopyHeader());
            // Saving is possible at once, although nothing was typed, because the copied header is
            // already new data.
            EXPECT_TRUE(form.actSave->isEnabled());
            EXPECT_TRUE(form.Save()) << Dialogs->Texts().join('|').toStdString();
        });
        dialog.btnOK->click();
    });
    Frame->EditPlotObservation(true);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Plots"), plots);
    // The highest ID belongs to the observation that was just added.
    const qint64 obs = Count("SELECT MAX(ID) FROM PlotObservations");
    EXPECT_EQ(Row("SELECT PlotID FROM PlotObservations WHERE ID = ?", {obs}), QVariantList{1});
    // 95 is the cover total of observation 1 in the fixture, so the value was copied and not left
    // empty.
    EXPECT_EQ(Row("SELECT ValueInteger FROM PlotObservationHeaderData WHERE PlotObservationID = ? "
                  "AND FieldID = ?",
                  {obs, FieldCoverTotal}),
              QVariantList{95});
    // The view has moved to the new observation, away from number 1 where it started.
    EXPECT_EQ(Frame->CurrentPlotObsID(), obs);
    EXPECT_EQ(Main().DatasetCountCalls > 0, true);
}

}  // namespace
