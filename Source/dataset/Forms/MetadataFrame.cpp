/*
 * Fills a three-tab overview of the open database, one tab at a time and on demand. The
 * constructor only builds the widgets and connects them; Show() then looks at the current tab and
 * runs the one reader that belongs to it, and a change of tab leads back to Show(). The readers
 * leave their results in the grids and the chart, and the export takes its text or picture from
 * there instead of querying the counts again. A page must therefore have been shown before its
 * export has content.
 */
#include "MetadataFrame.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/StatusScope.h"
#include "export/ExcelExportModule.h"
#include "maps/Forms/MapFrame.h"
#include "platform/ui/InputOnlyTo.h"
#include "platform/ui/TableItems.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/DelimitedWriter.h"

namespace {

// The values are tab indexes, so they must follow the order of the addTab calls in the
// constructor. Show() and the export compare them with currentIndex().
enum TPage { pgDatasets, pgSpatial, pgTemporal };

void SetMetadataCell(QTableWidget* grid, int row, int column, const QString& text,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    // The grid takes ownership of the item and deletes the one that was in the cell before.
    grid->setItem(row, column, ui::TextItem(text, false, align));
}

QString CellText(const QTableWidget* grid, int row, int column)
{
    // Cells that were never set have no item, such as the corner cell (0, 0) of the datasets grid;
    // they read as empty text.
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

TframeMetadata::TframeMetadata(MainWindowServices& mainWindow, QWidget* parent)
    : QWidget(parent), FMainWindow(mainWindow)
{
    setObjectName(ComponentName);
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    layout->addWidget(PageControl, 1);

    auto* datasets = new QWidget(PageControl);
    auto* dl = new QVBoxLayout(datasets);
    GridDatasets = new QTableWidget(datasets);
    GridDatasets->setObjectName(QStringLiteral("GridDatasets"));
    GridDatasets->setAlternatingRowColors(true);
    GridDatasets->setStyleSheet(QStringLiteral("alternate-background-color: rgb(240, 247, 251);"));
    GridDatasets->horizontalHeader()->setVisible(false);
    GridDatasets->verticalHeader()->setVisible(false);
    dl->addWidget(GridDatasets, 1);
    auto* gauges = new QHBoxLayout;
    // The labels are tied to the bars by position: ShowDatasets puts the i-th result of
    // DatabaseOverview::Gauges into Gauges[i]. A change of order here must be made there too.
    const char* dials[] = {"Free", "Semi-restricted", "Restricted", "Georeferenced",
                           "Loc-Uncertainty"};
    for (int i = 0; i < 5; ++i) {
        auto* box = new QVBoxLayout;
        Gauges[i] = new QProgressBar(datasets);
        // The bar counts in tenths, so that a gauge of 0 to 100 moves in steps of 0.1.
        Gauges[i]->setRange(0, 1000);
        Gauges[i]->setFormat(QStringLiteral("00.0"));
        box->addWidget(Gauges[i]);
        box->addWidget(new QLabel(QString::fromLatin1(dials[i]), datasets), 0, Qt::AlignHCenter);
        gauges->addLayout(box);
    }
    dl->addLayout(gauges);
    PageControl->addTab(datasets, QStringLiteral("Datasets"));

    auto* spatial = new QWidget(PageControl);
    auto* sl = new QHBoxLayout(spatial);
    FframeMap = new TframeMap(mainWindow, spatial);
    sl->addWidget(FframeMap, 2);
    auto* right = new QVBoxLayout;
    radDensity = new QRadioButton(QStringLiteral("Density (counts per 100 km\u00b2)"), spatial);
    radCounts = new QRadioButton(QStringLiteral("Counts per country"), spatial);
    // Checked before the toggled signal is connected below, so that building the page does not
    // start a count.
    radDensity->setChecked(true);
    right->addWidget(radDensity);
    right->addWidget(radCounts);
    GridCountries = new QTableWidget(spatial);
    GridCountries->setObjectName(QStringLiteral("GridCountries"));
    GridCountries->setAlternatingRowColors(true);
    GridCountries->horizontalHeader()->setVisible(false);
    GridCountries->verticalHeader()->setVisible(false);
    right->addWidget(GridCountries, 1);
    sl->addLayout(right, 1);
    FSpatialPage = PageControl->addTab(spatial, QStringLiteral("Spatial distribution"));

    AdvChart = new QChartView(PageControl);
    AdvChart->setObjectName(QStringLiteral("AdvChart"));
    PageControl->addTab(AdvChart, QStringLiteral("Temporal distribution"));

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btnExport = new QPushButton(QStringLiteral("Excel"), this);
    bottom->addWidget(btnExport);
    layout->addLayout(bottom);

    // Without a COUNTRY field there is nothing to count per country. The tab is hidden and not
    // removed, because removal would shift the temporal tab from index 2 to 1 and break TPage.
    if (FMainWindow.Db().GetFieldID(QStringLiteral("COUNTRY"), 0) == -1)
        PageControl->setTabVisible(FSpatialPage, false);
    PageControl->setCurrentIndex(pgDatasets);

    // An exception must not leave a slot and pass through Qt's event loop, so the slots below run
    // inside this wrapper and report the error in a message. A direct call of Show() from outside
    // is not wrapped, and its caller gets the exception.
    auto guarded = [](auto f) {
        try {
            f();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    };
    // Connected after the tabs exist, since adding the first tab already changes the current index
    // and would start a count here.
    connect(PageControl, &QTabWidget::currentChanged, this,
            [this, guarded] { guarded([this] { Show(); }); });
    // The two radio buttons exclude each other, so radDensity toggles whichever of them is
    // clicked, and one connection serves both.
    connect(radDensity, &QRadioButton::toggled, this,
            [this, guarded] { guarded([this] { ShowCountries(); }); });
    connect(btnExport, &QPushButton::clicked, this,
            [this, guarded] { guarded([this] { ExportActivePage(); }); });
}

TframeMetadata::~TframeMetadata() = default;

void TframeMetadata::Show()
{
    // The windows are painted before the numbers are counted; a click on the index that
    // arrived meanwhile could open another database and delete this overview under the count,
    // so none reaches a window until the page is filled.
    const ui::InputOnlyTo input(nullptr);
    const int page = PageControl->currentIndex();
    // The chart goes to the clipboard and the tables go to a workbook, hence the two captions for
    // one button.
    btnExport->setText(page == pgTemporal ? QStringLiteral("Copy") : QStringLiteral("Excel"));
    const StatusScope status(FMainWindow, QStringLiteral("Wait, numbers are calculated..."));
    // Lets the status text and the new tab paint before the count blocks the thread. The input
    // block above has to be in place first, since events are delivered here.
    QCoreApplication::processEvents();
    switch (page) {
        case pgDatasets:
            ShowDatasets();
            break;
        case pgSpatial:
            ShowCountries();
            break;
        case pgTemporal:
            ShowTemporalChart();
            break;
        default:
            break;
    }
}

// Grid layout: row 0 holds the captions, row 1 the Single/Synoptic split, row 2 the totals, and
// datasets start at row 3. Column 0 is the running number, 1 to 5 are texts, counts start at 6,
// and 17 holds the GIVD codes. ActivePageTable relies on the codes being last.
void TframeMetadata::ShowDatasets()
{
    ui::WaitCursor wait;
    GridDatasets->clear();
    FDatasets = DatabaseOverview::ReadDatasets(FMainWindow.Db(), FMainWindow.EVAProject(),
                                               FMainWindow.Project());
    const int rows = static_cast<int>(FDatasets.Rows.size());
    GridDatasets->setColumnCount(18);
    GridDatasets->setRowCount(rows + 3);
    // Caption c belongs to column c + 1, because column 0 is the running number. value() gives an
    // empty text if the list is shorter.
    for (int c = 0; c <= 16; ++c)
        SetMetadataCell(GridDatasets, 0, c + 1, FDatasets.Captions.value(c), Qt::AlignCenter);
    // The pairs are columns 7-8, 9-10, 11-12 and 13-14. The caption of the left column spans both;
    // the one under the span is hidden on screen but is still an item, so the export contains it.
    for (int c = 7; c <= 13; c += 2) {
        SetMetadataCell(GridDatasets, 1, c, QStringLiteral("Single"), Qt::AlignCenter);
        SetMetadataCell(GridDatasets, 1, c + 1, QStringLiteral("Synoptic"), Qt::AlignCenter);
        GridDatasets->setSpan(0, c, 1, 2);
    }
    SetMetadataCell(GridDatasets, 2, 1, QStringLiteral("Total number"));
    GridDatasets->setSpan(1, 1, 2, 5);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    for (int k = 0; k < 10; ++k)
        SetMetadataCell(GridDatasets, 2, k + 6,
                GeneralFunctions::FormatThousands(static_cast<qint64>(FDatasets.Totals[k])), right);
    // Dataset r goes to row r + 3: the first one has number 1 and stands in row 3.
    for (int r = 0; r < rows; ++r) {
        const DatabaseOverview::TDatasetRow& row = FDatasets.Rows[r];
        SetMetadataCell(GridDatasets, r + 3, 0, QString::number(r + 1));
        for (int c = 0; c < 5; ++c) SetMetadataCell(GridDatasets, r + 3, c + 1, row.Texts.value(c));
        for (int k = 0; k < DatabaseOverview::CountColumns; ++k)
            SetMetadataCell(GridDatasets, r + 3, k + 6, GeneralFunctions::FormatThousands(row.Counts[k]),
                    right);
        SetMetadataCell(GridDatasets, r + 3, 17, row.GIVDIDs);
    }
    for (int c = 1; c <= 5; ++c) GridDatasets->setColumnWidth(c, 100);
    for (int c = 6; c < 18; ++c) GridDatasets->setColumnWidth(c, 80);
    const auto gauges = DatabaseOverview::Gauges(FDatasets);
    for (int i = 0; i < 5; ++i) {
        // A gauge of 7.3 sets the bar to 73 of 1000 and its text to "07.3"; 100 gives "100.0",
        // which is already longer than the four characters padded to.
        Gauges[i]->setValue(GeneralFunctions::RoundHalfUp(gauges[i] * 10));
        Gauges[i]->setFormat(
            QString::number(gauges[i], 'f', 1).rightJustified(4, QLatin1Char('0')));
    }
}

// Runs for the tab and again when the radio choice changes. That choice affects only the map; the
// table has both the count and the density.
void TframeMetadata::ShowCountries()
{
    ui::WaitCursor wait;
    TOwnedList<TCountry> countries;
    // A negative project number is passed as 0 here, while the other two pages pass it unchanged.
    FMainWindow.Db().GetCountsPerCountry(countries, std::max<int>(0, FMainWindow.Project()));
    try {
        FframeMap->ShowMetadataMap(countries, radDensity->isChecked());
    } catch (const std::exception& e) {
        // The map is a view of the same numbers; the table below shows them without it.
        FMainWindow.StatusMessage(QString::fromUtf8(e.what()));
    }
    GridCountries->clear();
    GridCountries->setColumnCount(5);
    const QStringList captions = {"Code", "Name", "Area (km\u00b2)", "Count",
                                  "Density (#/100 km\u00b2)"};
    int rows = 0;
    // Counted with the same condition as the filling loop below, so that the rows match. Of three
    // countries, one without an area, two remain, and with the caption row the grid has three
    // rows.
    for (const auto& c : countries)
        if (c->Area > 0) ++rows;
    GridCountries->setRowCount(rows + 1);
    for (int c = 0; c < 5; ++c) SetMetadataCell(GridCountries, 0, c, captions[c], Qt::AlignCenter);
    int r = 1;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    for (const auto& c : countries) {
        // Density needs an area to divide by, so a country without one is left out. The row number
        // r advances only for countries that are shown.
        if (c->Area <= 0) continue;
        SetMetadataCell(GridCountries, r, 0, c->Code);
        SetMetadataCell(GridCountries, r, 1, c->Name);
        SetMetadataCell(GridCountries, r, 2, QString::number(GeneralFunctions::RoundHalfUp(c->Area)),
                right);
        SetMetadataCell(GridCountries, r, 3, QString::number(c->Count), right);
        SetMetadataCell(GridCountries, r, 4, DatabaseOverview::DensityText(c->Count, c->Area), right);
        ++r;
    }
}

void TframeMetadata::ShowTemporalChart()
{
    ui::WaitCursor wait;
    FChartValues = DatabaseOverview::ReadDecades(FMainWindow.Db(), FMainWindow.Project());
    auto* chart = new QChart;
    chart->legend()->hide();
    auto* series = new QHorizontalBarSeries(chart);
    auto* set = new QBarSet(QString(), series);
    QLinearGradient gradient(0, 0, 1, 0);
    // The gradient's coordinates run from 0 to 1 across the painted shape, so the shading adapts
    // to a bar's length.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor(255, 120, 120));
    gradient.setColorAt(1, QColor(255, 175, 175));
    set->setBrush(gradient);
    set->setPen(QPen(Qt::red, 0));
    QStringList periods;
    // Bars and periods are matched by position only. The periods have to differ, because
    // QBarCategoryAxis drops a repeated category and the later labels would then move to the wrong
    // bars.
    for (const auto& v : FChartValues) {
        *set << v.Count;
        periods << v.Period;
    }
    series->append(set);
    chart->addSeries(series);
    auto* categories = new QBarCategoryAxis(chart);
    categories->append(periods);
    categories->setTitleText(QStringLiteral("Decades"));
    auto* values = new QValueAxis(chart);
    // Starts the axis at zero, so that the length of a bar is in proportion to its count.
    values->setMin(0);
    values->setTitleText(QStringLiteral("Number of plot observations"));
    chart->addAxis(categories, Qt::AlignLeft);
    chart->addAxis(values, Qt::AlignRight);
    // An axis can be attached only after the chart has it, so these calls follow addAxis.
    series->attachAxis(categories);
    series->attachAxis(values);
    // setChart hands the previous chart back to the caller, who has to delete it, and only after
    // the view has let go of it.
    QChart* old = AdvChart->chart();
    AdvChart->setChart(chart);
    delete old;
}

// Reads the cells as displayed, thousands formatting included. For the datasets a GIVD-Name column
// is inserted before the codes, which turns 18 grid columns into 19. Any tab other than the
// datasets yields the countries table.
QString TframeMetadata::ActivePageTable() const
{
    const bool datasets = PageControl->currentIndex() == pgDatasets;
    const QTableWidget* grid = datasets ? GridDatasets : GridCountries;
    QString text;
    const int rows = grid->rowCount(), columns = grid->columnCount();
    QHash<QString, QString> givdNames;
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        // Stops before the last column, which is appended after the optional name.
        for (int c = 0; c < columns - 1; ++c) cells << CellText(grid, r, c);
        if (datasets) {
            if (r == 0) {
                cells << QStringLiteral("GIVD-Name");
            } else {
                // Datasets that share codes share one look-up.
                const QString codes = CellText(grid, r, columns - 1);
                if (!givdNames.contains(codes)) givdNames.insert(codes, FMainWindow.GetGIVDName(codes));
                cells << givdNames.value(codes);
            }
        }
        cells << CellText(grid, r, columns - 1);
        // Quoted as the export's reader expects, so that every cell reads back as it is.
        text += workbook::QuotedLine(cells, QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    return text;
}

void TframeMetadata::ExportActivePage()
{
    if (PageControl->currentIndex() == pgTemporal) {
        QApplication::clipboard()->setPixmap(AdvChart->grab());
        return;
    }
    TExcelExport excel;
    {
        // The wait cursor covers the name look-ups and ends with this block, before Execute() asks
        // the user for a file.
        ui::WaitCursor wait;
        excel.SetTable(ActivePageTable());
    }
    excel.Execute();
}
