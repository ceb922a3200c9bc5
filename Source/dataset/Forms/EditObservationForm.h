#pragma once
// The plot observation editor ("Edit plot observation"): one control per header field of the
// dataset, spread over tabs by field group; the species list (taxon with type-ahead, layer,
// cover code, the profile's species fields, the original taxon concept); and the location on
// the tab "Geographic location" with the location map frame. The caller fills the public
// properties, shows the window modally and reads the outcome back: HasDataChanged, the ids and
// the header values and counters, which change only after a save was committed.

#include <QString>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "core/KSFields.h"
#include "core/NoValue.h"
#include "dataset/ObservationSave.h"
#include "dialogs/Forms/BaseForm.h"

class QAction;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableWidget;
class TframeMapOSM;

class TformEditObservation : public TformBase {
    Q_OBJECT

public:
    // Columns of the species grid.
    enum TSpeciesColumn {
        colIndicator,
        colDel,
        colSyn,
        colID,
        colTaxonID,
        colLayerID,
        colCoverID,
        colTaxon,
        colStratum,
        colCover,
        colFirstField
    };
    static constexpr int SpeciesRows = 1000;
    static constexpr int NoLocation = NoInteger;
    static inline const QString FormName = QStringLiteral("formEditObservation");
    static inline const QString SectionSplitter = QStringLiteral("SplitterPosition");

    explicit TformEditObservation(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformEditObservation() override;

    // ----- what the caller sets before showing (plain fields)
    const TKSFields* Fields = nullptr;  // header fields in display order, not owned
    int DatasetID = 0;
    qint64 PlotID = 0;             // 0: a new plot
    qint64 PlotObservationID = 0;  // 0: new
    // PlotID 2147483647 unless the location is copied from another plot.
    TLocationRecord LocationRecord{NoLocation, NoLocation, -1};
    int TaxonListID = 0;
    int ProfileID = 0;
    bool New = false;
    bool ReadOnly = false;
    TArrayOfVariant HeaderValues;
    TArrayOfInteger DeletedValues;
    bool Synoptic = false;
    int NrOfPlotObservations = 0;
    int Srid = 0;
    std::vector<TSpeciesData> SpeciesData;

    // Sizes HeaderValues and DeletedValues (empty values, counters 999).
    void SetLengthValues(int n);
    // The header values were copied from another observation; also marks the window changed.
    void SetCopyHeader(bool value);
    bool CopyHeader() const { return FCopyHeader; }
    // A geometry set on the map (WKT; "-" removes the location).
    void SetGeometry(const QString& wkt);
    const QString& Geometry() const { return FGeometry; }
    bool HasChanged() const { return FHasChanged; }
    void SetHasChanged(bool value);
    bool HasDataChanged() const { return FHasDataChanged; }

    // Builds tabs, controls and the species grid; runs once, when first shown at the latest.
    void BuildWindow();
    // The save sequence: true when everything was stored and committed (the window closes).
    // A refusal or failure is shown and leaves the window and its entries as they were.
    bool Save();

    // The value control of a header field by name (tabs before the location tab); null when
    // none.
    QWidget* FindControlByFieldName(const QString& fieldName) const;
    // What choosing an entry of a drop-down of the species grid does.
    void ChooseTaxon(int row, int taxonID, const QString& name, bool synonym);
    void ChooseLayer(int row, int layerID, const QString& name);
    void ChooseCover(int row, int coverID, const QString& code);
    // Delete or undelete the current species row (asks first).
    void ToggleSpeciesDeleted();
    void UpdateSpeciesCount();
    void UpdateCoverScale();
    // The cover codes of the chosen scale and the vegetation layers (id and caption).
    const std::vector<TIdName>& CoverCodes() const { return FCoverCodes; }
    const std::vector<TIdName>& Layers() const { return FLayers; }
    // The captions offered by the type-ahead taxon search for a typed text.
    QList<TTaxon> MatchingTaxa(const QString& typed);
    // The first tab of the field group with that caption; -1 when none.
    int TabOf(const QString& caption) const;

    // ----- widgets
    QSplitter* Splitter = nullptr;
    QTabWidget* PageControl = nullptr;
    QTableWidget* GridSpecies = nullptr;
    QLabel* lblSpeciesNr = nullptr;
    QLabel* lblTaxonomy = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDeleteSpecies = nullptr;
    QAction* actSave = nullptr;
    TframeMapOSM* frameMapOSM = nullptr;

public slots:
    // The closing rule: asks "Save changes?" for a changed, writable window.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TControl {
        QWidget* Widget = nullptr;
        int FieldIndex = 0;
        THeaderControlKind Kind = THeaderControlKind::ckText;
        int Tab = 0;
    };
    void BuildFieldGroupPages();
    void BuildHeaderControls();
    void FillSpeciesGrid();
    void ComputeSurfaceArea();
    void PickLookupValue(QWidget* box, int lookupTableID);
    void SpeciesCellChanged(int row, int column);
    void RowColours(int row);
    void UpdateDeleteButton();
    void UpdateSaveEnabled();
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    // The editor's state as the save needs it; a control that cannot be read raises
    // TSaveRefused with its message.
    TObservationEdit Snapshot() const;
    void ApplyResult(const TObservationSaveResult& result);

    TKSFields FSpeciesFields{true};
    std::vector<int> FGroupIDs;  // field groups of the tabs, in tab order
    std::vector<TControl> FControls;
    std::vector<TIdName> FCoverCodes;
    QString FCoverCodesScale;  // the scale FCoverCodes were read for
    std::vector<TIdName> FLayers;
    QHash<qint64, bool> FSynonyms;  // taxa offered by the search: synonym flag
    QString FGeometry;
    bool FCopyHeader = false;
    bool FHasChanged = false;
    bool FHasDataChanged = false;
    bool FBuilt = false;
    bool FFilling = false;
    int FLastColumn = colFirstField;
};
