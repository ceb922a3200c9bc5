/*
 * Builds the dialog that edits one plot observation: header fields spread over tabs, a species
 * grid beside them and a map on the last tab. The constructor makes the fixed frame, and the first
 * show event calls BuildWindow, which needs Fields to be set by then. Header controls are
 * registered in FControls, which both the search by field name and the snapshot read. Species
 * state lives in the grid cells themselves, hidden id columns included, so the delegate, the
 * delete button and the colouring all work through cell texts. Save turns controls and cells into
 * a snapshot, passes it to the storing code, takes over the result and closes. FFilling silences
 * the cell-change handler while the form itself writes cells.
 */
#include "EditObservationForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "TaxonCellDelegates.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/NoValue.h"
#include "core/PickLists.h"
#include "dialogs/Forms/PicklistForm.h"
#include "maps/Forms/MapOSMFrame.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/TypeAheadEdit.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/ValueState.h"

namespace {


// A lookup control: read-only text (the caption padded to 100 characters and the item id)
// with a button that opens the pick list. The text shows from its start, so the caption is
// what the user sees, not the id at its end.
class TLookupBox : public QWidget {
public:
    explicit TLookupBox(QWidget* parent) : QWidget(parent)
    {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        Edit = new QLineEdit(this);
        Edit->setReadOnly(true);
        Button = new QToolButton(this);
        Button->setText(QStringLiteral("..."));
        l->addWidget(Edit, 1);
        l->addWidget(Button);
    }
    void SetValue(const QString& text)
    {
        Edit->setText(text);
        Edit->setCursorPosition(0);
    }
    QLineEdit* Edit;
    QToolButton* Button;
};

int TagOf(const QWidget* w)
{
    return w->property("Tag").toInt();
}

// The first format that fits wins, and an invalid date comes back when none does. Apart from the
// year-first formats the day precedes the month, so "03/04/2020" is read as 3 April.
QDate ReadDate(const QString& text)
{
    for (const char* format : {"yyyy-MM-dd", "yyyy/MM/dd", "dd-MM-yyyy", "d-M-yyyy", "dd.MM.yyyy",
                               "d.M.yyyy", "dd/MM/yyyy", "d/M/yyyy"}) {
        const QDate d = QDate::fromString(text, QString::fromLatin1(format));
        if (d.isValid()) return d;
    }
    return {};
}

bool ReadNumber(const QString& text, double& value)
{
    bool ok = false;
    value = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok && std::isfinite(value);
}

}  // namespace

// The editors of the species grid: type-ahead for the taxon name, drop-downs for layer and
// cover; rows marked deleted get none.
class TSpeciesDelegate : public QStyledItemDelegate {
public:
    // The form is passed as parent and so owns the delegate; a view does not take ownership of a
    // delegate set on it.
    explicit TSpeciesDelegate(TformEditObservation& form) : QStyledItemDelegate(&form), FForm(form)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        const int row = index.row();
        const QAbstractItemModel* m = index.model();
        // Anything but the exact text "0" blocks editing, an empty cell too. FillSpeciesGrid
        // therefore writes "0" into this hidden column for every row, also the blank ones meant
        // for new species.
        if (m->index(row, TformEditObservation::colDel).data().toString() != QLatin1String("0"))
            return nullptr;
        switch (index.column()) {
            case TformEditObservation::colTaxon: {
                // Each item carries the taxon id with its name, and setModelData later asks the
                // editor for the chosen id. The search runs through the form because MatchingTaxa
                // also records which taxa are synonyms.
                auto* edit = new ui::TypeAheadEdit(
                    [this](const QString& typed, int limit) {
                        QList<ui::TypeAheadEdit::Item> items;
                        for (const TTaxon& t : FForm.MatchingTaxa(typed)) {
                            if (items.size() >= limit) break;
                            items.append({t.ID, t.Name});
                        }
                        return items;
                    },
                    parent);
                edit->SetSearchRule(TaxonSearchDue);
                return edit;
            }
            case TformEditObservation::colStratum: {
                auto* box = new QComboBox(parent);
                for (const TIdName& l : FForm.Layers()) box->addItem(l.Name, l.ID);
                box->setMaxVisibleItems(25);
                return box;
            }
            case TformEditObservation::colCover: {
                auto* box = new QComboBox(parent);
                for (const TIdName& c : FForm.CoverCodes()) box->addItem(c.Name, c.ID);
                // With more than 50 codes the box also accepts typing, so the text can be
                // something that is not in the list; setModelData handles that case. Shorter lists
                // can only be picked from.
                box->setEditable(FForm.CoverCodes().size() > 50);
                box->setMaxVisibleItems(25);
                return box;
            }
            default:
                return QStyledItemDelegate::createEditor(parent, option, index);
        }
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // findText gives -1 for a text that is not in the list, which leaves the box without a
            // selection. An editable box then still gets the cell's text, so an unlisted cover is
            // shown instead of a blank.
            const int i = box->findText(index.data().toString());
            box->setCurrentIndex(i);
            if (box->isEditable()) box->setEditText(index.data().toString());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        const int row = index.row();
        if (auto* edit = dynamic_cast<ui::TypeAheadEdit*>(editor)) {
            const QString text = edit->text().trimmed();
            // Opening and leaving the editor without a change must not reach the code below, where
            // a text without a chosen item clears the taxon id.
            if (text == index.data().toString()) return;
            const qint64 id = edit->ChosenID();
            if (id != -1) {
                FForm.ChooseTaxon(row, int(id), text, false);
            } else {
                // A name that was typed but not chosen keeps its text and loses its id. The id
                // goes first, so that the recolouring set off by the name change already sees the
                // row as having no taxon and paints it red.
                model->setData(model->index(row, TformEditObservation::colTaxonID), QString());
                model->setData(index, text);
            }
            return;
        }
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            const int i = box->currentIndex();
            // In an editable box the current index can stay on an earlier item while other text is
            // typed. If "2a" was selected and the text is now "2x", the index still points to
            // "2a", so the texts are compared before the item's id is trusted.
            const bool matched = i >= 0 && box->itemText(i) == box->currentText();
            if (index.column() == TformEditObservation::colStratum) {
                if (i >= 0) FForm.ChooseLayer(row, box->itemData(i).toInt(), box->itemText(i));
            } else if (matched) {
                FForm.ChooseCover(row, box->itemData(i).toInt(), box->itemText(i));
            } else {
                // Typed but not chosen: no cover code id.
                model->setData(model->index(row, TformEditObservation::colCoverID), QString());
                model->setData(index, box->currentText());
            }
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TformEditObservation& FForm;
};

TformEditObservation::TformEditObservation(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, FormName, parent)
{
    setWindowTitle(QStringLiteral("Edit plot observation"));
    SetHelpKeyword(QStringLiteral("EditObservation"));
    resize(1200, 760);

    auto* layout = new QVBoxLayout(RzPanel1);
    layout->setContentsMargins(4, 4, 4, 4);
    Splitter = new QSplitter(Qt::Horizontal, RzPanel1);
    layout->addWidget(Splitter);
    PageControl = new QTabWidget(Splitter);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // Only the user's own move is kept: a species grid squeezed by the map tab is not.
    connect(Splitter, &QSplitter::splitterMoved, this, [this] {
        // A collapsed left pane has width 0 and is not stored, because BuildWindow reads 0 as
        // "nothing stored". Moves before the window is built are ignored too.
        if (const int left = Splitter->sizes().value(0); left > 0 && FBuilt)
            MainWindow().Registry().WriteInteger(SectionSplitter, objectName(), left);
    });

    auto* right = new QWidget(Splitter);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    lblTaxonomy = new QLabel(right);
    lblTaxonomy->setObjectName(QStringLiteral("lblTaxonomy"));
    rl->addWidget(lblTaxonomy);
    // The column count is provisional; FillSpeciesGrid sets the real one once the species fields
    // of the profile are known. The number of rows stays fixed.
    GridSpecies = new QTableWidget(SpeciesRows, colFirstField + 1, right);
    GridSpecies->setObjectName(QStringLiteral("GridSpecies"));
    GridSpecies->setItemDelegate(new TSpeciesDelegate(*this));
    GridSpecies->installEventFilter(this);
    rl->addWidget(GridSpecies, 1);
    auto* tools = new QWidget(right);
    auto* tl = new QHBoxLayout(tools);
    tl->setContentsMargins(0, 0, 0, 0);
    lblSpeciesNr = new QLabel(tools);
    lblSpeciesNr->setObjectName(QStringLiteral("lblSpeciesNr"));
    btnDeleteSpecies = new QPushButton(QStringLiteral("Delete species"), tools);
    btnDeleteSpecies->setObjectName(QStringLiteral("btnDeleteSpecies"));
    btnDeleteSpecies->setToolTip(QStringLiteral("Delete species"));
    // Push buttons in a dialog are auto-default unless told otherwise, and then Enter could press
    // this one.
    btnDeleteSpecies->setAutoDefault(false);
    connect(btnDeleteSpecies, &QPushButton::clicked, this, [this] { ToggleSpeciesDeleted(); });
    tl->addWidget(lblSpeciesNr, 1);
    tl->addWidget(btnDeleteSpecies);
    rl->addWidget(tools);

    btnSave = new QPushButton(QStringLiteral("&Save"), RzPanel2);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    if (auto* bar = qobject_cast<QHBoxLayout*>(RzPanel2->layout())) bar->insertWidget(1, btnSave);
    actSave = new QAction(QStringLiteral("&Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    actSave->setShortcut(QKeySequence(QStringLiteral("Alt+S")));
    addAction(actSave);
    connect(actSave, &QAction::triggered, this, [this] { Save(); });
    // The button goes through the action, so a click and the shortcut take the same path to Save.
    connect(btnSave, &QPushButton::clicked, actSave, &QAction::trigger);

    // The map frame has no parent yet because its tab is only made in BuildFieldGroupPages. Until
    // BuildWindow moves it there, the destructor is responsible for deleting it.
    frameMapOSM = new TframeMapOSM(mainWindow, nullptr);
    connect(frameMapOSM, &TframeMapOSM::geometryChanged, this,
            [this](const QString& wkt, int) { SetGeometry(wkt); });
    connect(frameMapOSM, &TframeMapOSM::edited, this, [this] { SetHasChanged(true); });
    connect(GridSpecies, &QTableWidget::cellChanged, this,
            &TformEditObservation::SpeciesCellChanged);
    connect(GridSpecies, &QTableWidget::currentCellChanged, this, [this] { UpdateDeleteButton(); });
}

TformEditObservation::~TformEditObservation()
{
    // An open cell editor commits its text while the grid is destroyed: the grid no longer
    // signals the half-destroyed form then.
    if (GridSpecies) QObject::disconnect(GridSpecies, nullptr, this, nullptr);
    // The frame lives on the location tab once built; otherwise it has no parent.
    if (!frameMapOSM->parent()) delete frameMapOSM;
}

// Clears as well as resizes: earlier values are lost. Position i in both lists belongs to field i
// of Fields, an agreement that the header controls and the snapshot depend on.
void TformEditObservation::SetLengthValues(int n)
{
    HeaderValues.resize(n);
    DeletedValues.resize(n);
    for (int i = 0; i < n; ++i) {
        HeaderValues[i] = QVariant();
        DeletedValues[i] = ValueState::Current;
    }
}

void TformEditObservation::SetCopyHeader(bool value)
{
    FCopyHeader = value;
    SetHasChanged(true);
}

void TformEditObservation::SetGeometry(const QString& wkt)
{
    FGeometry = wkt;
    SetHasChanged(true);
}

void TformEditObservation::SetHasChanged(bool value)
{
    FHasChanged = value;
    UpdateSaveEnabled();
}

// A copied header is enough to enable saving on its own, since BuildWindow resets FHasChanged and
// would otherwise leave a fresh copy that cannot be stored until something is edited.
void TformEditObservation::UpdateSaveEnabled()
{
    const bool enabled = !ReadOnly && (FHasChanged || FCopyHeader);
    actSave->setEnabled(enabled);
    btnSave->setEnabled(enabled);
}

// The build waits for the first show, when the caller has had the chance to fill in the data.
// Exceptions are caught here because Qt does not support them leaving an event handler.
void TformEditObservation::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    if (!FBuilt) {
        try {
            BuildWindow();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    }
}

void TformEditObservation::BuildWindow()
{
    if (FBuilt) return;
    // Set before the work starts, so a later show event does not add the tabs and controls a
    // second time. A build that fails halfway is not repeated either.
    FBuilt = true;
    if (!Fields) throw std::logic_error("The editor has no header fields");
    // A value list shorter than the field list is filled up with nulls marked as current, so that
    // every field index can be looked up in it.
    if (HeaderValues.size() < Fields->Count()) {
        while (HeaderValues.size() < Fields->Count()) HeaderValues.append(QVariant());
        while (DeletedValues.size() < Fields->Count()) DeletedValues.append(ValueState::Current);
    }
    ui::WaitCursor wait;
    TmodDb& db = MainWindow().Db();
    lblTaxonomy->setText(QStringLiteral("Taxonomy: %1").arg(db.GetTaxonomyName(TaxonListID)));
    FHasChanged = false;
    // The window is on screen already: controls made under a shown page would stay hidden.
    // The pages are built while the page control is hidden and shown whole afterwards.
    PageControl->hide();
    BuildFieldGroupPages();
    BuildHeaderControls();
    PageControl->show();
    {
        TCaptionList<TIdName> layers;
        db.GetVegetationLayers(layers);
        FLayers.clear();
        for (const auto& l : layers) FLayers.push_back({l.Object ? l.Object->ID : 0, l.Caption});
    }
    // The grid is filled after the header controls exist, and UpdateCoverScale follows both: it
    // reads the scale from a header control and looks at the first species row.
    FillSpeciesGrid();
    UpdateCoverScale();

    // Without a stored width the species side gets 500 pixels: a splitter 1190 wide is divided
    // into 690 and 500. A stored 1100 would leave 90 for the grid, which is raised to 200. A
    // splitter narrower than 1000 is reckoned as 1000.
    const int stored = MainWindow().Registry().ReadInteger(SectionSplitter, objectName(), 0);
    const int width = std::max(Splitter->width(), 1000);
    const int left = stored != 0 ? stored : width - 500;
    Splitter->setSizes({left, std::max(width - left, 200)});

    // The location record's own uncertainty comes first, then the one stored for the plot, and -1
    // stands for unknown. A new plot has PlotID 0, so without a value in its record it goes
    // straight to -1.
    int uncertainty = LocationRecord.LocationUncertainty;
    if (uncertainty <= 0 || uncertainty == NoInteger) {
        uncertainty = PlotID != 0 ? db.GetLocationUncertainty(PlotID) : NoInteger;
        if (uncertainty == NoInteger) uncertainty = -1;
    }
    // These are EPSG codes: 28992 is the Dutch national grid (RD New) and 4326 is WGS 84 in
    // degrees.
    Srid = db.IsDutchDb() ? 28992 : 4326;
    // Relies on BuildFieldGroupPages adding the location tab last. A tab added after it would
    // receive the map instead.
    QWidget* locationTab = PageControl->widget(PageControl->count() - 1);
    frameMapOSM->setParent(locationTab);
    locationTab->layout()->addWidget(frameMapOSM);
    frameMapOSM->PrepareGIS(mmEdit);
    frameMapOSM->SetSRID(Srid);
    // A plot named in the location record takes precedence over the observation's own plot. With
    // neither, the id is 0 and the map is left without a current location.
    const qint64 shown = LocationRecord.PlotID != NoLocation ? LocationRecord.PlotID : PlotID;
    if (shown != 0) frameMapOSM->ShowCurrentLocation(shown);
    {
        // Keeps the frame from reporting this programmatic value as an edit by the user.
        const QSignalBlocker block(frameMapOSM);
        frameMapOSM->edtLocationUncertainty->setValue(uncertainty);
    }
    // Drops whatever the build steps marked as a change, so that closing an untouched window asks
    // nothing.
    FHasChanged = false;
    UpdateSaveEnabled();
}

// Makes one tab per field group in use, then the location tab. FGroupIDs[t] is the group of tab t,
// so the two must grow in step. Group 0 counts as group 1: fields with groups 0, 3, 1 and 3 give
// the request "1,3". The tabs follow the order in which GetFieldGroups returns the groups, not the
// sorted one.
void TformEditObservation::BuildFieldGroupPages()
{
    std::vector<int> ids;
    for (int i = 0; i < Fields->Count(); ++i) {
        const int g = (*Fields)[i]->FieldGroupID;
        ids.push_back(g == 0 ? 1 : g);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    FGroupIDs.clear();
    QStringList captions;
    if (!ids.empty()) {
        QStringList list;
        for (int id : ids) list << QString::number(id);
        TOwnedList<TIdName> groups;
        MainWindow().Db().GetFieldGroups(list.join(QLatin1Char(',')), groups);
        for (const auto& g : groups) {
            FGroupIDs.push_back(g->ID);
            captions << g->Name;
        }
    }
    // Without any returned group there is still one page, because BuildHeaderControls needs a tab
    // 0 to put fields on.
    if (FGroupIDs.empty()) {
        FGroupIDs.push_back(1);
        captions << QStringLiteral("General");
    }
    for (int t = 0; t < int(FGroupIDs.size()); ++t) {
        auto* scroll = new QScrollArea(PageControl);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget(scroll);
        inner->setObjectName(QStringLiteral("page%1").arg(FGroupIDs[size_t(t)]));
        // The page keeps this size and scrolls when the window is smaller. It has room for three
        // columns of fields, the third ending at x = 720, and for the remarks box, which ends at y
        // = 660.
        inner->setMinimumSize(760, 680);
        scroll->setWidget(inner);
        scroll->setWidgetResizable(false);
        scroll->setProperty("Tag", FGroupIDs[size_t(t)]);
        PageControl->addTab(scroll, captions.value(t));
    }
    auto* location = new QWidget(PageControl);
    location->setObjectName(QStringLiteral("tsGeographicLocation"));
    auto* l = new QVBoxLayout(location);
    l->setContentsMargins(0, 0, 0, 0);
    PageControl->addTab(location, QStringLiteral("Geographic location"));
}

int TformEditObservation::TabOf(const QString& caption) const
{
    for (int t = 0; t < PageControl->count(); ++t)
        if (PageControl->tabText(t) == caption) return t;
    return -1;
}

// Places the fields in reading order down the columns of their tab. column and rowOf hold the next
// free place of each tab, and every control that is made gets an entry in FControls with its field
// index, kind and tab.
void TformEditObservation::BuildHeaderControls()
{
    std::vector<int> column(FGroupIDs.size(), 0), rowOf(FGroupIDs.size(), 0);
    // Valid for the field group tabs only: the location tab is a plain widget and not a scroll
    // area, so the cast would be wrong for it.
    const auto page = [this](int t) {
        return static_cast<QScrollArea*>(PageControl->widget(t))->widget();
    };
    const auto label = [](QWidget* parent, const QString& text, int left, int top) {
        auto* l = new QLabel(text, parent);
        l->move(left, top);
        l->setProperty("Tag", -1);
        return l;
    };
    for (int i = 0; i < Fields->Count(); ++i) {
        const TKSField& f = *(*Fields)[i];
        const int group = f.FieldGroupID == 0 ? 1 : f.FieldGroupID;
        auto it = std::find(FGroupIDs.begin(), FGroupIDs.end(), group);
        // A field whose group got no tab goes to the first one, so it can still be seen and saved.
        const int t = it == FGroupIDs.end() ? 0 : int(it - FGroupIDs.begin());
        QWidget* parent = page(t);
        if (i == 0 && t == 0) {
            // This strip sits at y = 10, above the fields, whose captions start at y = 50.
            QLabel* nr = label(parent,
                               PlotID == 0 ? QStringLiteral("Plot nr: new / Observation nr: new")
                                           : QStringLiteral("Plot nr: %1 / Observation nr: %2")
                                                 .arg(PlotID)
                                                 .arg(PlotObservationID),
                               25, 10);
            nr->setObjectName(QStringLiteral("lblPlotNr"));
            nr->setStyleSheet(QStringLiteral("color: blue"));
            auto* chk = new QCheckBox(QStringLiteral("Synoptic table?"), parent);
            chk->setObjectName(QStringLiteral("chkIsSynoptic"));
            chk->move(325, 10);
            chk->setChecked(Synoptic);
            chk->setEnabled(!ReadOnly);
            chk->setProperty("Tag", -1);
            // A child widget outside a layout does not take the width of its text by itself, and
            // the next label is placed by this width. A check box 130 wide at x = 325 ends at 454,
            // so the label moves from 435 to 466.
            chk->adjustSize();
            // The label and the number follow the check box's and the label's own widths, so
            // that no text runs into the next.
            QLabel* nrLabel =
                label(parent, QStringLiteral("# of relev\u00e9s in synoptic table"),
                      std::max(435, chk->geometry().right() + 12), 12);
            nrLabel->setObjectName(QStringLiteral("lblNrOfPlotObservations"));
            nrLabel->adjustSize();
            auto* nrObs = new QSpinBox(parent);
            nrObs->setObjectName(QStringLiteral("edtNrOfPlotObservations"));
            nrObs->move(std::max(580, nrLabel->geometry().right() + 8), 10);
            nrObs->setRange(0, 10000);
            nrObs->setValue(NrOfPlotObservations);
            nrObs->setToolTip(QStringLiteral(
                "Number of plot observations that compose the synoptic relev\u00e9"));
            nrObs->setEnabled(Synoptic);
            nrObs->setReadOnly(ReadOnly);
            nrObs->setProperty("Tag", -1);
            // Connected after the initial values are set, here and for the spin box, so that
            // filling the controls does not count as a change.
            connect(chk, &QCheckBox::toggled, this, [this, nrObs](bool on) {
                Synoptic = on;
                nrObs->setEnabled(on);
                SetHasChanged(true);
            });
            connect(nrObs, &QSpinBox::valueChanged, this, [this](int v) {
                NrOfPlotObservations = v;
                SetHasChanged(true);
            });
        }
        const bool readOnly = ReadOnly || f.ReadOnly;
        // A value whose state ranks below Current is shown as an empty control, although
        // HeaderValues still holds it.
        const bool show = DeletedValues.value(i) >= ValueState::Current;
        const QVariant value = show ? HeaderValues.value(i) : QVariant();
        const QString typeSuffix = QLatin1Char('_') + f.FieldType;
        // Remarks are recognised by name, whatever their data type, and get a fixed place below
        // the columns. The early continue skips the row counter, so they leave no gap among the
        // other fields.
        if (f.FieldName.toUpper() == QLatin1String("REMARKS")) {
            label(parent, QStringLiteral("Remarks"), 25, 545);
            auto* memo = new QPlainTextEdit(parent);
            memo->setGeometry(20, 560, 700, 100);
            memo->setToolTip(f.Hint);
            memo->setPlainText(value.toString());
            memo->setReadOnly(readOnly);
            memo->setProperty("Tag", i + 1);
            connect(memo, &QPlainTextEdit::textChanged, this, [this] { SetHasChanged(true); });
            FControls.push_back({memo, i, THeaderControlKind::ckMemo, t});
            continue;
        }
        // Nine fields fill a column. The tenth on a tab has column 1 and row 0, so left is 250 and
        // top is 0; its caption stands at (272, 50) and its control at (270, 65).
        const int left = column[size_t(t)] * 250, top = rowOf[size_t(t)] * 55;
        QLabel* caption = label(
            parent, f.Mandatory ? f.Description + QStringLiteral(" (mandatory)") : f.Description,
            left + 22, top + 50);
        if (f.Mandatory) caption->setStyleSheet(QStringLiteral("color: red"));
        QWidget* control = nullptr;
        THeaderControlKind kind = THeaderControlKind::ckText;
        switch (f.DataType) {
            case dtText: {
                auto* e = new QLineEdit(value.toString(), parent);
                e->setReadOnly(readOnly);
                // textEdited fires for the user's typing and not for setText, so code that fills a
                // field has to call SetHasChanged itself, as ComputeSurfaceArea does.
                connect(e, &QLineEdit::textEdited, this, [this] { SetHasChanged(true); });
                control = e;
                control->setObjectName(f.FieldName + typeSuffix);
                break;
            }
            case dtDate: {
                auto* e = new QLineEdit(parent);
                e->setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
                // Dates are held as Julian day numbers. A null or 0 leaves the field empty.
                const double jd = value.toDouble();
                if (value.isValid() && jd != 0)
                    e->setText(QDateFromDateTime(JulianDayToDate(jd)).toString(Qt::ISODate));
                e->setReadOnly(readOnly);
                connect(e, &QLineEdit::textEdited, this, [this] { SetHasChanged(true); });
                control = e;
                control->setObjectName(f.FieldName);
                kind = THeaderControlKind::ckDate;
                break;
            }
            case dtBoolean: {
                auto* c = new QCheckBox(parent);
                // The third state stands for "not filled in": any value other than "Y" or "N" ends
                // there, and Snapshot turns it back into an empty text.
                c->setTristate(true);
                const QString v = value.toString();
                c->setCheckState(v == QLatin1String("Y")   ? Qt::Checked
                                 : v == QLatin1String("N") ? Qt::Unchecked
                                                           : Qt::PartiallyChecked);
                c->setEnabled(!readOnly);
                connect(c, &QCheckBox::stateChanged, this, [this] { SetHasChanged(true); });
                control = c;
                control->setObjectName(f.FieldName + typeSuffix);
                kind = THeaderControlKind::ckBoolean;
                break;
            }
            case dtInteger:
            case dtReal: {
                if (f.LookupTableID > 0) {
                    auto* box = new TLookupBox(parent);
                    box->SetValue(value.toString());
                    box->Button->setEnabled(!readOnly);
                    const int table = f.LookupTableID;
                    connect(box->Button, &QToolButton::clicked, this,
                            [this, box, table] { PickLookupValue(box, table); });
                    control = box;
                    control->setObjectName(f.FieldName + typeSuffix);
                    kind = THeaderControlKind::ckLookup;
                    // The box is read-only and gets its text from code, which textEdited would not
                    // report. textChanged is therefore used to load the codes of a newly picked
                    // scale.
                    if (f.FieldName.toUpper() == QLatin1String("COVERSCALE"))
                        connect(box->Edit, &QLineEdit::textChanged, this,
                                [this] { UpdateCoverScale(); });
                } else {
                    auto* e = new QLineEdit(parent);
                    QString text = value.toString();
                    // A known SRID replaces the stored value; 0 means none is known, and the
                    // stored text stays.
                    if (f.IsSRID) text = Srid != 0 ? QString::number(Srid) : text;
                    // A new observation has no number yet and shows -1. Snapshot exempts this
                    // field from the range check for the same reason.
                    if (New && f.FieldName.toUpper() == QLatin1String("RELEVE_NR"))
                        text = QStringLiteral("-1");
                    e->setText(text);
                    e->setReadOnly(readOnly);
                    connect(e, &QLineEdit::textEdited, this, [this] { SetHasChanged(true); });
                    const QString upper = f.FieldName.toUpper();
                    if (upper == QLatin1String("WIDTH") || upper == QLatin1String("LENGTH"))
                        connect(e, &QLineEdit::editingFinished, this,
                                [this] { ComputeSurfaceArea(); });
                    control = e;
                    control->setObjectName(f.FieldName + typeSuffix);
                    kind = THeaderControlKind::ckNumeric;
                }
                break;
            }
            case dtNumeric:
                break;
        }
        if (control) {
            control->setGeometry(left + 20, top + 65, 200, 24);
            control->setToolTip(f.Hint);
            // A lookup's tag combines both numbers: field index 4 with lookup table 37 gives 5037.
            // Other controls carry the field index plus 1.
            control->setProperty("Tag", f.LookupTableID > 0 && kind == THeaderControlKind::ckLookup
                                            ? (i + 1) * 1000 + f.LookupTableID
                                            : i + 1);
            FControls.push_back({control, i, kind, t});
        }
        // Row 8 is the last one that fits: its control ends at y = 8 * 55 + 65 + 24 = 529, just
        // above the Remarks label at 545.
        if (++rowOf[size_t(t)] > 8) {
            rowOf[size_t(t)] = 0;
            ++column[size_t(t)];
        }
    }
    PageControl->setCurrentIndex(0);
    FHasChanged = false;
}

void TformEditObservation::FillSpeciesGrid()
{
    // Without this flag each cell written below would run SpeciesCellChanged, which recounts all
    // rows and marks the form as changed.
    FFilling = true;
    MainWindow().Db().GetSpeciesFields(ProfileID, FSpeciesFields);
    const int columns = colFirstField + FSpeciesFields.Count() + 1;
    // The original taxon concept always comes after the variable species fields, so its column is
    // known only at run time. With three species fields it is column 13, after the ten fixed
    // captions (0 to 9) and the fields (10 to 12). The captions must stay in the same order as the
    // columns.
    FLastColumn = columns - 1;
    GridSpecies->setColumnCount(columns);
    QStringList headers{QString(),
                        QStringLiteral("Del"),
                        QStringLiteral("Syn"),
                        QStringLiteral("ID"),
                        QStringLiteral("TaxonID"),
                        QStringLiteral("LayerID"),
                        QStringLiteral("CoverID"),
                        QStringLiteral("Taxon name"),
                        QStringLiteral("Stratum"),
                        QStringLiteral("Cover")};
    for (int k = 0; k < FSpeciesFields.Count(); ++k) headers << FSpeciesFields[k]->Description;
    headers << QStringLiteral("Original taxon concept");
    GridSpecies->setHorizontalHeaderLabels(headers);
    GridSpecies->setColumnWidth(colIndicator, 16);
    // The hidden columns carry the row's state as text: the deletion and synonym flags and the
    // ids. They are what gets saved, so the visible texts must be changed together with them.
    for (int c = colDel; c <= colCoverID; ++c) GridSpecies->setColumnHidden(c, true);
    GridSpecies->setColumnWidth(colTaxon, 220);
    for (int r = 0; r < SpeciesRows; ++r) SetCell(r, colDel, QStringLiteral("0"));
    // Row r shows SpeciesData[r]. Snapshot passes on both the rows and the original data, so rows
    // must not be sorted or moved.
    for (size_t i = 0; i < SpeciesData.size() && int(i) < SpeciesRows; ++i) {
        const TSpeciesData& s = SpeciesData[i];
        const int r = int(i);
        SetCell(r, colDel, s.Deleted ? QStringLiteral("1") : QStringLiteral("0"));
        SetCell(r, colSyn, s.Synonym ? QStringLiteral("1") : QStringLiteral("0"));
        SetCell(r, colID, QString::number(s.ID));
        SetCell(r, colTaxonID, QString::number(s.TaxonID));
        SetCell(r, colLayerID, QString::number(s.VegetationLayersID));
        SetCell(r, colCoverID, QString::number(s.CoverCodeID));
        SetCell(r, colTaxon, s.TaxonName);
        SetCell(r, colStratum, s.StratumFull);
        SetCell(r, colCover, s.Cover);
        for (int k = 0; k < FSpeciesFields.Count(); ++k)
            SetCell(r, colFirstField + k, s.Values.value(k).toString());
        SetCell(r, FLastColumn, s.OriginalTaxonConcept);
        RowColours(r);
    }
    FFilling = false;
    UpdateSpeciesCount();
    UpdateDeleteButton();
}

// Cells are created on demand, so one that was never written reads as an empty text.
QString TformEditObservation::Cell(int row, int column) const
{
    const QTableWidgetItem* item = GridSpecies->item(row, column);
    return item ? item->text() : QString();
}

// Writing a cell raises cellChanged, which leads to SpeciesCellChanged unless FFilling is set.
void TformEditObservation::SetCell(int row, int column, const QString& text)
{
    QTableWidgetItem* item = GridSpecies->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        GridSpecies->setItem(row, column, item);
    } else {
        item->setText(text);
    }
}

// The synonym flag remembered by MatchingTaxa beats the argument, which serves only for taxa that
// no search has returned. The delegate can thus pass false and still get synonyms marked. The id
// and the flag are written before the name, so the recolouring that the name sets off sees them.
void TformEditObservation::ChooseTaxon(int row, int taxonID, const QString& name, bool synonym)
{
    const auto it = FSynonyms.constFind(taxonID);
    const bool syn = it != FSynonyms.constEnd() ? *it : synonym;
    SetCell(row, colTaxonID, QString::number(taxonID));
    SetCell(row, colSyn, syn ? QStringLiteral("1") : QStringLiteral("0"));
    SetCell(row, colTaxon, name.trimmed());
}

// The id and the visible name are written together, because the saved row holds both.
void TformEditObservation::ChooseLayer(int row, int layerID, const QString& name)
{
    SetCell(row, colLayerID, QString::number(layerID));
    SetCell(row, colStratum, name);
    SetHasChanged(true);
}

void TformEditObservation::ChooseCover(int row, int coverID, const QString& code)
{
    SetCell(row, colCoverID, QString::number(coverID));
    SetCell(row, colCover, code);
    SetHasChanged(true);
}

// Serves the type-ahead while the user types. Fewer than two characters give no search, and a
// database error gives an empty list, so typing is not interrupted by a message. The caption
// replaces the taxon's name, which makes it the text that lands in the cell. The synonym flags are
// kept for ChooseTaxon.
QList<TTaxon> TformEditObservation::MatchingTaxa(const QString& typed)
{
    QList<TTaxon> taxa;
    const QString t = typed.left(255).trimmed();
    if (t.size() < 2) return taxa;
    try {
        TCaptionList<TTaxon> list;
        MainWindow().Db().GetTaxa(TaxonListID, list, true, false, t);
        for (const auto& item : list) {
            if (!item.Object) continue;
            TTaxon taxon = *item.Object;
            taxon.Name = item.Caption;
            FSynonyms.insert(taxon.ID, taxon.Synonym);
            taxa.append(taxon);
        }
    } catch (const std::exception&) {
    }
    return taxa;
}

void TformEditObservation::SpeciesCellChanged(int row, int column)
{
    if (FFilling) return;
    // A concept typed into a row without a taxon name makes the row valid without a taxon: its id
    // becomes -1 instead of empty. RowColours then shows the concept in green, not the whole row
    // in red.
    if (column == FLastColumn && !Cell(row, FLastColumn).isEmpty() &&
        Cell(row, colTaxon).isEmpty()) {
        FFilling = true;
        SetCell(row, colDel, QStringLiteral("0"));
        SetCell(row, colSyn, QStringLiteral("0"));
        SetCell(row, colTaxonID, QStringLiteral("-1"));
        FFilling = false;
    }
    // Setting a font or colour on an item raises cellChanged again, so without the flag this
    // handler would call itself.
    FFilling = true;
    RowColours(row);
    FFilling = false;
    SetHasChanged(true);
    UpdateSpeciesCount();
    UpdateCoverScale();
}

// The first rule that applies decides: a deleted row is grey and struck out; a row with text but
// no taxon id is red; a concept without a taxon name is green; a synonym's name is blue. "Poa"
// typed without choosing has an empty id and turns red, while a concept alone has id -1 and turns
// green. Completely blank rows keep the normal colour.
void TformEditObservation::RowColours(int row)
{
    const bool deleted = Cell(row, colDel) != QLatin1String("0");
    const bool noTaxon = Cell(row, colTaxonID).isEmpty();
    for (int c = colCoverID; c < GridSpecies->columnCount(); ++c) {
        QTableWidgetItem* item = GridSpecies->item(row, c);
        if (!item) continue;
        QFont font = item->font();
        font.setStrikeOut(deleted);
        item->setFont(font);
        QColor colour = QApplication::palette().color(QPalette::Text);
        if (deleted)
            colour = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        else if (noTaxon && !(Cell(row, colTaxon).isEmpty() && Cell(row, FLastColumn).isEmpty()))
            colour = Qt::red;
        else if (c == FLastColumn && Cell(row, colTaxon).isEmpty())
            colour = QColor(0, 128, 0);
        else if (c == colTaxon && Cell(row, colSyn) == QLatin1String("1"))
            colour = Qt::blue;
        item->setForeground(colour);
    }
}

// Deleted rows are included in the total: 12 named rows of which 2 are deleted give "12 species (2
// deleted)". Rows with only a concept are not counted.
void TformEditObservation::UpdateSpeciesCount()
{
    int n = 0, d = 0;
    for (int r = 0; r < SpeciesRows; ++r) {
        if (Cell(r, colTaxon).isEmpty()) continue;
        ++n;
        if (Cell(r, colDel) != QLatin1String("0")) ++d;
    }
    QString text = QStringLiteral("%1 species").arg(n);
    if (d > 0) text += QStringLiteral(" (%1 deleted)").arg(d);
    lblSpeciesNr->setText(text);
}

void TformEditObservation::UpdateDeleteButton()
{
    // currentRow is -1 as long as no cell is current; the button then describes the first row.
    const int row = std::max(0, GridSpecies->currentRow());
    const bool deleted = Cell(row, colDel) == QLatin1String("1");
    btnDeleteSpecies->setText(deleted ? QStringLiteral("Undelete species")
                                      : QStringLiteral("Delete species"));
    btnDeleteSpecies->setToolTip(btnDeleteSpecies->text());
    btnDeleteSpecies->setEnabled(!ReadOnly && GridSpecies->isEnabled());
}

// Deleting only sets a flag. The row keeps its texts and ids, which is why it can be undeleted
// here. Rows without a taxon id are left alone.
void TformEditObservation::ToggleSpeciesDeleted()
{
    const int row = GridSpecies->currentRow();
    if (row < 0 || Cell(row, colTaxonID).isEmpty()) return;
    const QString name = Cell(row, colTaxon);
    if (Cell(row, colDel) == QLatin1String("0")) {
        if (!GeneralFunctions::AskYesNo(QStringLiteral("Delete species '%1'").arg(name))) return;
        SetCell(row, colDel, QStringLiteral("1"));
    } else {
        if (!GeneralFunctions::AskYesNo(QStringLiteral("Undelete species '%1'").arg(name))) return;
        // Bringing a row back must not give the same taxon twice in one layer. Blank rows cannot
        // match, since this row's taxon id is known to be filled here.
        for (int r = 0; r < SpeciesRows; ++r) {
            if (r == row) continue;
            if (Cell(r, colTaxonID) == Cell(row, colTaxonID) &&
                Cell(r, colLayerID) == Cell(row, colLayerID)) {
                GeneralFunctions::ShowWarning(
                    QStringLiteral("The combination of taxon name and statum already exists"));
                return;
            }
        }
        SetCell(row, colDel, QStringLiteral("0"));
    }
    SetHasChanged(true);
    RowColours(row);
    // The cell-change handler does not refresh the button, and the current row stays the same, so
    // its caption has to be switched here.
    UpdateDeleteButton();
    UpdateSpeciesCount();
}

// Ties the species grid to the chosen cover scale. Without a scale the grid is disabled, because
// the cover drop-down has no codes to offer. It runs when the scale's text changes and after every
// cell edit, so it must stay cheap when the scale is the same.
void TformEditObservation::UpdateCoverScale()
{
    auto* box = dynamic_cast<TLookupBox*>(FindControlByFieldName(QStringLiteral("COVERSCALE")));
    if (!box) return;
    const QString text = box->Edit->text();
    GridSpecies->setEnabled(!text.isEmpty());
    // A picked scale is a caption padded to 100 characters followed by its id: "Percentage" with
    // id 12 makes 102 characters, of which the first 100, trimmed, give "Percentage". A text of
    // 100 characters or fewer is taken whole.
    const QString scale = text.size() > 100 ? text.left(100).trimmed() : text;
    // The codes are read again only when another cover scale is chosen, not at every cell edit.
    if (!text.isEmpty() && scale != FCoverCodesScale) {
        TCaptionList<TIdName> codes;
        try {
            MainWindow().Db().GetCoverValues(0, scale, codes);
            // Set only after a successful read, so a failed one is tried again at the next call.
            FCoverCodesScale = scale;
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
        FCoverCodes.clear();
        for (const auto& c : codes)
            FCoverCodes.push_back(
                {c.Object ? c.Object->ID : 0, c.Object ? c.Object->Name : c.Caption});
    }
    // The covers already entered are codes of the current scale, so the scale can be picked only
    // while the first row has no taxon name.
    box->Button->setEnabled(!ReadOnly && Cell(0, colTaxon).isEmpty());
}

// Runs when the user leaves the width or length field. All three fields must exist as plain text
// fields; a missing or unreadable number, or an area of 0, leaves the old surface area as it is.
void TformEditObservation::ComputeSurfaceArea()
{
    auto* w = qobject_cast<QLineEdit*>(FindControlByFieldName(QStringLiteral("WIDTH")));
    auto* l = qobject_cast<QLineEdit*>(FindControlByFieldName(QStringLiteral("LENGTH")));
    auto* a = qobject_cast<QLineEdit*>(FindControlByFieldName(QStringLiteral("SURF_AREA")));
    if (!w || !l || !a) return;
    double width = 0, length = 0;
    if (!ReadNumber(w->text(), width) || !ReadNumber(l->text(), length)) return;
    const double area = width * length;
    if (area != 0) {
        // Two decimals are always written first, so the pattern strips only zeros after the point:
        // "12.50" becomes "12.5" and "100.00" becomes "100", not "1".
        a->setText(
            QString::number(area, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$"))));
        SetHasChanged(true);
    }
}

void TformEditObservation::PickLookupValue(QWidget* widget, int lookupTableID)
{
    auto* box = static_cast<TLookupBox*>(widget);
    try {
        TPickList list;
        {
            // The inner block ends the wait cursor before the pick list opens.
            ui::WaitCursor wait;
            MainWindow().Db().GetPickList(lookupTableID, list);
        }
        // A plot observation's cover scale is never cleared: its pick list offers the scales
        // only, without the empty item.
        if (widget == FindControlByFieldName(QStringLiteral("COVERSCALE")) && list.Count() > 0 &&
            list[0].ID == NoInteger)
            list.Delete(0);
        TformPickList pick(MainWindow(), this);
        pick.SetReportStyle(true);
        pick.Fill(list);
        pick.exec();
        // -1 means nothing was chosen and the old value stays. NoInteger is the empty item: it
        // blanks the caption, but its number is still written after the padding.
        if (pick.SelectedValue() == -1) return;
        QString caption = pick.SelectedCaption();
        // A leading code is dropped from the caption: "03 - Grassland" with id 7 becomes
        // "Grassland" padded to 100 characters, then "7". Cutting and padding to exactly 100 makes
        // the id start at a fixed position, which UpdateCoverScale counts on.
        const int dash = caption.indexOf(QStringLiteral(" - "));
        if (dash >= 0) caption = caption.mid(dash + 3);
        caption = caption.left(100);
        if (pick.SelectedValue() == NoInteger) caption.clear();
        box->SetValue(caption.leftJustified(100, QLatin1Char(' ')) +
                      QString::number(pick.SelectedValue()));
        SetHasChanged(true);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

// Ignores case and returns null when the field has no control or the controls are not built yet,
// so callers must check the result.
QWidget* TformEditObservation::FindControlByFieldName(const QString& fieldName) const
{
    for (const TControl& c : FControls) {
        const TKSField* f = (*Fields)[c.FieldIndex];
        if (f && f->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return c.Widget;
    }
    return nullptr;
}

bool TformEditObservation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GridSpecies && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The key is swallowed even when the form is read-only. The filter sits on the grid alone,
        // so Delete inside an open cell editor still edits the text there.
        if (key->key() == Qt::Key_Delete) {
            if (!ReadOnly) ToggleSpeciesDeleted();
            return true;
        }
    }
    return TformBase::eventFilter(watched, event);
}

// ---------------------------------------------------------------- saving

TObservationEdit TformEditObservation::Snapshot() const
{
    // Collects everything the save needs, so that the storing code does not touch the widgets.
    // Fields, SpeciesFields and SpeciesData are passed as pointers and not copied: the form must
    // outlive the snapshot and leave them unchanged meanwhile. Unusable input throws TSaveRefused,
    // before anything is stored.
    TObservationEdit e;
    e.Fields = Fields;
    e.SpeciesFields = &FSpeciesFields;
    e.DatasetID = DatasetID;
    e.PlotID = PlotID;
    e.PlotObservationID = PlotObservationID;
    e.LocationRecord = LocationRecord;
    e.New = New;
    e.Synoptic = Synoptic;
    e.NrOfPlotObservations = NrOfPlotObservations;
    e.Srid = Srid;
    e.Geometry = FGeometry;
    e.CopyHeader = FCopyHeader;
    e.DutchDb = MainWindow().Db().IsDutchDb();
    e.Uncertainty = frameMapOSM->edtLocationUncertainty->value();
    e.HeaderValues = HeaderValues;
    e.DeletedValues = DeletedValues;
    // Sorted by tab, with the field order kept within a tab, so the first value refused is the
    // first one the user meets going through the tabs.
    std::vector<TControl> ordered = FControls;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TControl& a, const TControl& b) { return a.Tab < b.Tab; });
    for (const TControl& c : ordered) {
        const TKSField& f = *(*Fields)[c.FieldIndex];
        THeaderControlValue v;
        v.FieldIndex = c.FieldIndex;
        v.Kind = c.Kind;
        switch (c.Kind) {
            case THeaderControlKind::ckText:
                v.Text = static_cast<QLineEdit*>(c.Widget)->text();
                break;
            case THeaderControlKind::ckMemo:
                v.Text = static_cast<QPlainTextEdit*>(c.Widget)->toPlainText();
                break;
            case THeaderControlKind::ckBoolean: {
                const Qt::CheckState s = static_cast<QCheckBox*>(c.Widget)->checkState();
                v.Text = s == Qt::Checked     ? QStringLiteral("Y")
                         : s == Qt::Unchecked ? QStringLiteral("N")
                                              : QString();
                break;
            }
            case THeaderControlKind::ckLookup:
                v.Text = static_cast<TLookupBox*>(c.Widget)->Edit->text();
                break;
            case THeaderControlKind::ckDate: {
                const QString text = static_cast<QLineEdit*>(c.Widget)->text().trimmed();
                // An empty date is allowed and leaves without clearing Blank; so does an empty
                // number below. Only a value that passed its checks sets Blank to false, which
                // keeps an entered 0 apart from an empty field.
                if (text.isEmpty()) break;
                const QDate d = ReadDate(text);
                if (!d.isValid())
                    throw TSaveRefused(
                        QStringLiteral("Date not correct: '%1' (%2)").arg(text, f.Description));
                // Today is still accepted.
                if (d > QDate::currentDate())
                    throw TSaveRefused(QStringLiteral("Future date is not allowed: '%1' (%2)")
                                           .arg(text, f.Description));
                v.Number = DateToJulianDay(DateTimeFromQDate(d));
                v.Blank = false;
                break;
            }
            case THeaderControlKind::ckNumeric: {
                const QString text = static_cast<QLineEdit*>(c.Widget)->text().trimmed();
                if (text.isEmpty()) break;
                double number = 0;
                // An integer field is judged by its value and not its spelling: "3,0" passes as 3,
                // while "3,5" is refused.
                if (!ReadNumber(text, number) ||
                    (f.DataType == dtInteger && number != std::trunc(number)))
                    throw TSaveRefused(QStringLiteral("'%1' is not a valid value for '%2'")
                                           .arg(text, f.Description));
                // The placeholder -1 of a new observation may lie outside the field's range, and
                // an SRID is not a measured value with limits, so both skip the range check.
                const bool releveNr = New && f.FieldName.toUpper() == QLatin1String("RELEVE_NR");
                if (!releveNr && !f.IsSRID && (number < f.ValMin || number > f.ValMax))
                    throw TSaveRefused(QStringLiteral("The value %1 is outside the range of '%2'")
                                           .arg(text, f.Description));
                v.Number = number;
                v.Blank = false;
                break;
            }
        }
        e.Controls.push_back(v);
    }
    e.SpeciesData = &SpeciesData;
    // All loaded rows are passed on, even if their texts were cleared; the search from the bottom
    // then adds typed rows. With three loaded rows and a new species in row 5, last goes from 2 to
    // 5, and the blank rows 3 and 4 are passed on as well.
    int last = int(SpeciesData.size()) - 1;
    for (int r = SpeciesRows - 1; r > last; --r)
        if (!Cell(r, colTaxon).isEmpty() || !Cell(r, FLastColumn).isEmpty()) {
            last = r;
            break;
        }
    for (int r = 0; r <= last; ++r) {
        TSpeciesRowEntry row;
        row.Deleted = Cell(r, colDel) == QLatin1String("1");
        row.ID = Cell(r, colID);
        row.TaxonID = Cell(r, colTaxonID);
        row.LayerID = Cell(r, colLayerID);
        row.CoverID = Cell(r, colCoverID);
        row.TaxonName = Cell(r, colTaxon);
        row.Stratum = Cell(r, colStratum);
        row.Cover = Cell(r, colCover);
        for (int k = 0; k < FSpeciesFields.Count(); ++k)
            row.FieldTexts << Cell(r, colFirstField + k);
        row.Concept = Cell(r, FLastColumn);
        e.Rows.push_back(row);
    }
    return e;
}

// Called only after the save returned without an exception, so after a failure the form keeps its
// former ids and values. For a new observation this brings in the ids it was stored under.
void TformEditObservation::ApplyResult(const TObservationSaveResult& result)
{
    PlotID = result.PlotID;
    PlotObservationID = result.PlotObservationID;
    LocationRecord = result.LocationRecord;
    HeaderValues = result.HeaderValues;
    DeletedValues = result.DeletedValues;
    Srid = result.Srid;
}

bool TformEditObservation::Save()
{
    if (ReadOnly) return false;
    // An open cell editor commits its text first.
    if (QWidget* focus = QApplication::focusWidget()) {
        if (GridSpecies->isAncestorOf(focus)) GridSpecies->setFocus();
    }
    // Lets events left pending by the change of focus run before the cells are read.
    QApplication::processEvents();
    try {
        // Snapshot stays inside the try block because it refuses bad input by throwing. A refusal
        // appears as a warning, other failures as an error, and both leave the window open with
        // the input intact.
        const TObservationEdit edit = Snapshot();
        TObservationSaveResult result;
        ObservationSave::RunObservationSave(MainWindow().Db(), edit, result);
        ApplyResult(result);
    } catch (const TSaveRefused& refused) {
        GeneralFunctions::ShowWarning(refused.Message);
        return false;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    MainWindow().LastUpdated();
    FHasDataChanged = true;
    FHasChanged = false;
    FCopyHeader = false;
    UpdateSaveEnabled();
    // Closes through done and not reject, so the question about unsaved changes is not asked.
    done(QDialog::Accepted);
    return true;
}

// Escape and the window's close button both arrive here in a QDialog. Answering no to the question
// discards the changes and closes.
void TformEditObservation::reject()
{
    if (!ReadOnly && FHasChanged) {
        if (GeneralFunctions::AskYesNo(QStringLiteral("Save changes?"))) {
            Save();  // closes on success; a failure keeps the window open
            return;
        }
    }
    TformBase::reject();
}
