/*
 * Collects the ids to be read once, in ascending order, and then loads the rows in slices, each an
 * id range bound to prepared statements. The two factories differ in what they prepare: a
 * selection gets separate statements for observations, header values and captions, a dataset one
 * combined statement. LoadNext takes the absence of FObservations as the sign of a dataset and
 * picks the matching Load of the rows.
 */
#include "DatasetRowsLoader.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "dataset/DatasetRows.h"
#include "platform/sqlite/DISQLite3.h"

namespace {

std::vector<qint64> Ids(TDISQLite3Statement& st)
{
    std::vector<qint64> ids;
    while (st.Step() == TDISQLite3Statement::StepRow) ids.push_back(st.Column_Int64(0));
    st.Reset();
    return ids;
}

}  // namespace

// Defined here because the header only declares TDISQLite3Statement, and the unique_ptr members
// need the complete type to delete it.
TDatasetRowsLoader::~TDatasetRowsLoader() = default;

std::unique_ptr<TDatasetRowsLoader> TDatasetRowsLoader::ForSelection(TmodDb& db)
{
    std::unique_ptr<TDatasetRowsLoader> loader(new TDatasetRowsLoader);
    loader->FKeys = Ids(*db.DBMain.Prepare(
        QStringLiteral("SELECT id FROM mem._plotobservations WHERE id IS NOT NULL ORDER BY id")));
    // std::unique drops only neighbouring duplicates, so it relies on the ORDER BY above: 4, 4, 7
    // becomes 4, 7. A duplicate split over two slices would load the same plot observation twice.
    loader->FKeys.erase(std::unique(loader->FKeys.begin(), loader->FKeys.end()),
                        loader->FKeys.end());
    loader->FObservations = db.DBMain.Prepare(
        GeneralFunctions::ResourceText(QStringLiteral("V_SELECTIONOBSERVATIONS")));
    loader->FValues = db.DBMain.Prepare(
        GeneralFunctions::ResourceText(QStringLiteral("V_SELECTIONHEADERVALUES")));
    loader->FCaption =
        db.DBMain.Prepare(QStringLiteral("SELECT Description1 FROM LookupData WHERE ID = ?"));
    return loader;
}

std::unique_ptr<TDatasetRowsLoader> TDatasetRowsLoader::ForDataset(TmodDb& db, int datasetID,
                                                                   const QString& fieldIDs)
{
    std::unique_ptr<TDatasetRowsLoader> loader(new TDatasetRowsLoader);
    auto plots = db.DBMain.Prepare(
        QStringLiteral("SELECT ID FROM Plots WHERE DatasetID = ?1 ORDER BY ID"));
    plots->Bind_Int64(1, datasetID);
    loader->FKeys = Ids(*plots);
    // The view's statement for the plots with ids from ?1 to ?2.
    QString sql =
        db.SQLHeaderdata(datasetID, fieldIDs.isEmpty() ? QStringLiteral("-1") : fieldIDs);
    const QString where = QStringLiteral("WHERE Plots.DatasetID = ");
    // The id range is put in by text replacement. Without this text ?1 and ?2 would not exist and
    // a slice would not be limited to its own plots, so loading stops here.
    if (!sql.contains(where)) throw std::logic_error("the header data statement has no dataset condition");
    sql.replace(where, QStringLiteral("WHERE Plots.ID BETWEEN ?1 AND ?2 AND Plots.DatasetID = "));
    loader->FValues = db.DBMain.Prepare(sql);
    return loader;
}

int TDatasetRowsLoader::LoadNext(TDatasetRows& rows, int keys)
{
    if (AtEnd() || keys <= 0) return 0;
    // The slice is cut to the keys left: with 10 keys, FNext 8 and keys 5, last is 9. The check
    // above ensures at least one key, so the subtraction cannot wrap.
    const size_t last = FNext + std::min(static_cast<size_t>(keys), FKeys.size() - FNext) - 1;
    const qint64 from = FKeys[FNext];
    const qint64 to = FKeys[last];
    // Advanced before reading, so a slice whose reading throws is not read again by the next call.
    FNext = last + 1;
    // The statements are reset also when reading fails, so that none keeps stepping.
    struct TResetAll {
        TDatasetRowsLoader& L;
        TDatasetRows& Rows;
        ~TResetAll()
        {
            for (auto* st : {L.FObservations.get(), L.FValues.get(), L.FCaption.get()})
                if (st) st->Reset();
            // The provider holds a reference to the caption statement, which belongs to the
            // loader. The rows may outlive it and must not keep the reference.
            Rows.SetCaptionProvider({});
        }
    } reset{*this, rows};
    FValues->Bind_Int64(1, from);
    FValues->Bind_Int64(2, to);
    if (!FObservations) return rows.Load(*FValues);
    FObservations->Bind_Int64(1, from);
    FObservations->Bind_Int64(2, to);
    TDISQLite3Statement& caption = *FCaption;
    rows.SetCaptionProvider([&caption](qint64 id) -> std::optional<QString> {
        // One statement serves all captions, and SQLite accepts new bindings only after a reset.
        caption.Reset();
        caption.Bind_Int64(1, id);
        if (caption.Step() != TDISQLite3Statement::StepRow || caption.Column_IsNull(0))
            return std::nullopt;
        return caption.Column_Str(0);
    });
    return rows.Load(*FObservations, *FValues);
}
