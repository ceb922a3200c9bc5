/*
 * Carries out one query and leaves its outcome as the current selection held by the database
 * module. Execute is the entry: it builds the statements, runs the main one through RunStatement,
 * applies the ReSurvey filter and SpatialSteps, and then combines the outcome with the previous
 * selection. The steps pass no result list to each other; each reads and changes the selection
 * inside FDb, so their order matters. Label, Progress, SelectedDatasets and Layers are read during
 * the run, so the owner sets them before calling Execute.
 */
#include "QueryRun.h"

#include <memory>

#include "SpatialSelection.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/gis/GisTypes.h"
#include "platform/ui/UserDialogs.h"

namespace query {

TQueryRun::TQueryRun(MainWindowServices& mainWindow, TmodDb& db) : FMainWindow(mainWindow), FDb(db)
{
}

void TQueryRun::SetLabel(const QString& text)
{
    // Calling a std::function without a target throws, so the test lets a run work for an owner
    // that sets no Label.
    if (Label) Label(text);
}

QString TQueryRun::StatementText(const TSqlText& sql)
{
    QString text = sql.Sql;
    if (sql.Values.isEmpty()) return text;
    QStringList values;
    for (int i = 0; i < sql.Values.size(); ++i) {
        const QVariant& v = sql.Values[i];
        // Numbers are shown bare and other values in quotes: 5 and oak give the line "-- ?1 = 5,
        // ?2 = 'oak'". The leading dashes make that line an SQL comment.
        const bool number = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double ||
                            v.typeId() == QMetaType::Int;
        values << QStringLiteral("?%1 = %2")
                      .arg(i + 1)
                      .arg(number ? v.toString() : QStringLiteral("'%1'").arg(v.toString()));
    }
    return text + QStringLiteral("\n-- ") + values.join(QStringLiteral(", "));
}

namespace {

// The clipboard is a convenience: a failure to reach it never ends a run.
bool CopyToClipboard(const QString& text)
{
    try {
        GeneralFunctions::SetClipboardText(text, true);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void TQueryRun::RunStatement()
{
    // Declared outside the try block, so that the rows read before an error are still added to the
    // selection by the handler.
    TArrayOfInt64 ids;
    try {
        auto st = FDb.DBMain.Prepare(FStatements.Query.Sql);
        BindValues(*st, FStatements.Query.Values);
        while (st->Step() == TDISQLite3Statement::StepRow) ids << st->Column_Int64(0);
    } catch (const ESQLite3Error& e) {
        // The copy is made before the dialog opens, because the warning mentions the clipboard
        // only when the copy succeeded.
        const bool copied = CopyToClipboard(StatementText(FStatements.Query));
        FDb.TempAddPlotObservationIDs(ids, false);
        GeneralFunctions::ShowWarning(copied ? e.Message() + QLatin1Char('\n') + CopiedToClipboard
                                             : e.Message());
        return;
    }
    FDb.TempAddPlotObservationIDs(ids, false);
}

void TQueryRun::ExcludeReSurveyPlots()
{
    const int resurvey = FDb.GetFieldID(QStringLiteral("RESURVEY"), doHeaderData);
    const int forEva = FDb.GetFieldID(QStringLiteral("FOR_EVA"), doHeaderData);
    // A filter on these two fields needs both ids; when either is not found the selection stays as
    // it is.
    if (resurvey <= 0 || forEva <= 0) return;
    TArrayOfInt64 ids;
    {
        // The rows are read in full into ids, and the statement goes out of scope, before the
        // selection is changed.
        auto st =
            FDb.DBMain.Prepare(GeneralFunctions::ResourceText(QStringLiteral("V_NORESURVEY")));
        st->Bind_Int(1, resurvey);
        st->Bind_Int(2, forEva);
        while (st->Step() == TDISQLite3Statement::StepRow) ids << st->Column_Int64(0);
    }
    FDb.TempAddPlotObservationIDs(ids, true);
}

void TQueryRun::SpatialSteps(const TQueryCriteria& criteria, bool selected)
{
    const TQueryOptions& options = criteria.Options;
    // Each step narrows the selection of the steps before it, and the database's own calls
    // take an empty selection for every plot observation: once a step has left nothing, no
    // later one may run.
    const auto nothingLeft = [&] { return selected && FDb.TempCount() == 0; };
    if (nothingLeft()) return;
    if (options.GeoReferencing == grExcludeGeoReferenced) {
        // This option ends the spatial steps: geometries, boxes and layers are not looked at when
        // it is chosen.
        FDb.TempIncludeOrExcludeGeoRefPlots(false, SelectedDatasets);
        return;
    }
    TSpatialSelection spatial(FDb);
    spatial.Progress = Progress;
    if (FMainWindow.IsDeveloper())
        spatial.LocationFailed = [](const QString& text) { GeneralFunctions::ShowWarning(text); };
    if (!criteria.Geometries.isEmpty()) {
        SetLabel(Wait);
        spatial.SelectByGeometries(criteria.Geometries, FDb.IsDutchDb());
        // From here on an empty selection means that nothing was found, no longer that the search
        // covers every plot observation. Each step that has run must raise the flag, or the next
        // one would start again from the whole database.
        selected = true;
    }
    const std::vector<TExtentRecord> boxes = ReadBoundingBoxes(criteria.BoundingBoxes);
    if (!boxes.empty()) {
        if (nothingLeft()) return;
        TOwnedList<TExtent> extents;
        for (const TExtentRecord& box : boxes) {
            auto extent = std::make_unique<TExtent>();
            extent->Extent = box;
            extents.push_back(std::move(extent));
        }
        FDb.GetLocations(extents);
        selected = true;
    }
    if (!Layers.empty()) {
        if (nothingLeft()) return;
        try {
            const QList<qint64>* restrict =
                options.SelectionMode == smRestrict ? &FDb.PreviousSelection() : nullptr;
            spatial.SelectByGisLayers(Layers, options.Buffer, options.PlotsOutsideBoundaries,
                                      restrict);
            // Not reached when the layers fail, so the flag keeps the state of the earlier steps.
            // After the error message the run still goes on to the geo-referencing option.
            selected = true;
        } catch (const SpatialError& e) {
            GeneralFunctions::ShowError(e.Text());
        }
    }
    if (options.GeoReferencing == grOnlyGeoReferenced && !nothingLeft())
        FDb.TempIncludeOrExcludeGeoRefPlots(true, SelectedDatasets);
}

bool TQueryRun::Execute(const TQueryCriteria& criteria)
{
    const TQueryOptions& options = criteria.Options;
    ui::WaitCursor wait;
    try {
        // 2.
        if (options.SelectionMode != smClear) FDb.StorePreviousSelection();
        // The previous selection has to be stored before this clear, or there would be nothing
        // left to extend or restrict in step 10.
        FDb.TempClear(true);
        if (options.SelectionMode == smClear) FMainWindow.UpdateStatusSelectedObservations();

        // 3. and 4.
        TSqlScope scope;
        scope.Datasets = TQuerySqlBuilder::ParseDatasets(SelectedDatasets);
        scope.PlotType = options.PlotType;
        scope.MaxLocationUncertainty = options.MaxLocationUncertainty;
        scope.ExcludeWithoutUncertainty = options.ExcludeWithoutUncertainty;
        FStatements = TQuerySqlBuilder::Build(criteria, scope, FMainWindow.EVAProject());

        // 6.
        const bool spatial = !criteria.Geometries.isEmpty() ||
                             !ReadBoundingBoxes(criteria.BoundingBoxes).empty() ||
                             !Layers.empty() || options.GeoReferencing != grAll;
        // A run with one usable box and no other criteria passes this test. A blank box row does
        // not count as a constraint, since ReadBoundingBoxes drops it.
        if (FStatements.Query.IsEmpty() && !FStatements.QueryWithoutCriteria && !spatial) {
            SetLabel(QString());
            GeneralFunctions::ShowWarning(NoCriteria);
            return false;
        }

        // 7.
        if (FMainWindow.IsDeveloper() && !FStatements.Query.IsEmpty())
            CopyToClipboard(StatementText(FStatements.Query));
        SetLabel(Wait);
        if (FStatements.Runs()) RunStatement();

        // 8.
        if (options.ExcludeReSurveyPlots && FDb.TempCount() > 0) ExcludeReSurveyPlots();
        // 9.
        SpatialSteps(criteria, FStatements.Runs());
        // 10.
        if (options.SelectionMode == smExtend)
            FDb.ExtendPreviousSelection();
        else if (options.SelectionMode == smRestrict)
            FDb.RestrictPreviousSelection();
        // 11.
        if (options.MaxSpeciesPerPlotObs > 0) {
            // The limit comes after step 10, so it works on the combined selection and not just on
            // what this run found. Values above 65535 are capped first, since a plain conversion
            // to quint16 would turn 65536 into 0.
            SetLabel(Updating);
            FDb.TempDeletePlotsWithTooManySpecies(
                quint16(qMin(options.MaxSpeciesPerPlotObs, 65535)));
            FMainWindow.UpdateStatusSelectedObservations();
        }
        // 12.
        SetLabel(SelectedPrefix + GeneralFunctions::FormatThousands(FDb.TempCount()));
        FMainWindow.UpdateStatusSelectedObservations();
        return true;
    } catch (const std::exception& e) {
        // A CriteriaError thrown while the statements are built arrives here, and its text, which
        // names the row, follows the general message. An SQLite error in the main statement does
        // not: RunStatement handles it and the later steps still run.
        SetLabel(QString());
        GeneralFunctions::ShowWarning(ExecutionFailed + QLatin1Char('\n') +
                                      QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace query
