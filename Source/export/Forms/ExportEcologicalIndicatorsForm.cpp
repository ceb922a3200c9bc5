/*
 * Window that summarises one ecological indicator for the plot observations as a chart. The
 * constructor fills the list of indicators according to the kind of database; choosing one stores
 * its code and data type and runs Calculate, which Refresh repeats with the current minimum number
 * of species. Calculate queries the database and passes the result through members to ShowBoxPlot
 * or ShowFrequencies, which build a new chart and swap it into the view. FIndicatorCode stays
 * empty until a choice is made, and nothing is calculated before that.
 */
#include "ExportEcologicalIndicatorsForm.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Choices for an EVA database. The code becomes the item data of the list and goes to the query as
// it is; ShowBoxPlot also picks its axis range by these letters, so a change here must be followed
// there.
const struct {
    const char* Caption;
    const char* Code;
} EuropeanIndicators[] = {{"Ellenberg Light", "L"},     {"Ellenberg Moisture", "M"},
                          {"Ellenberg Reaction", "R"},  {"Ellenberg Nutrients ", "N"},
                          {"Ellenberg Salinity", "S"},  {"Ellenberg Temperature", "T"}};

}  // namespace

TformEcologicalIndicators::TformEcologicalIndicators(MainWindowServices& mainWindow,
                                                     QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formEcologicalIndicators"), parent)
{
    setWindowTitle(QStringLiteral("Ecological indicators"));
    setMinimumWidth(500);
    setMaximumWidth(600);
    resize(560, 520);

    auto* client = new QVBoxLayout(RzPanel1);
    auto* top = new QHBoxLayout;
    auto* indicatorLabel = new QLabel(QStringLiteral("Indicator"), RzPanel1);
    cmxIndicator = new QComboBox(RzPanel1);
    cmxIndicator->setObjectName(QStringLiteral("cmxIndicator"));
    indicatorLabel->setBuddy(cmxIndicator);
    top->addWidget(indicatorLabel);
    top->addWidget(cmxIndicator, 1);
    client->addLayout(top);

    auto* second = new QHBoxLayout;
    auto* minLabel = new QLabel(QStringLiteral("Min # of species with indicator value"), RzPanel1);
    edtMinSpecies = new QSpinBox(RzPanel1);
    edtMinSpecies->setObjectName(QStringLiteral("edtMinSpecies"));
    edtMinSpecies->setRange(1, 25);
    // Read only when Calculate runs: a new value takes effect with the next Refresh or choice of
    // indicator. It has no influence on the frequency chart.
    edtMinSpecies->setValue(5);
    edtMinSpecies->setToolTip(
        QStringLiteral("Min. # of species with indicator values present in a plot observation"));
    minLabel->setBuddy(edtMinSpecies);
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), RzPanel1);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    second->addWidget(minLabel);
    second->addWidget(edtMinSpecies);
    second->addStretch(1);
    second->addWidget(btnRefresh);
    client->addLayout(second);

    Chart = new QChartView(RzPanel1);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->setRenderHint(QPainter::Antialiasing);
    Chart->setMinimumHeight(300);
    Chart->hide();
    client->addWidget(Chart, 1);

    lblResults = new QLabel(QStringLiteral("n=? avg=? stddev=?"), RzPanel2);
    lblResults->setObjectName(QStringLiteral("lblResults"));
    btnCopy = new QPushButton(QStringLiteral("Copy"), RzPanel2);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setToolTip(QStringLiteral("Copy to clipboard"));
    auto* bar = static_cast<QHBoxLayout*>(RzPanel2->layout());
    bar->insertWidget(0, lblResults, 1);
    bar->insertWidget(1, btnCopy);

    TmodDb& db = MainWindow().Db();
    try {
        // The item data differs by database: for EVA the indicator code as text, otherwise the
        // index into FItems. Item and cmxIndicatorChange depend on this difference. Labels are
        // loaded for EVA and Dutch databases only; elsewhere FLabels stays empty and the box plot
        // gets a plain numeric axis.
        if (db.IsEVADb()) {
            for (const auto& item : EuropeanIndicators)
                cmxIndicator->addItem(QString::fromLatin1(item.Caption),
                                      QString::fromLatin1(item.Code));
            db.GetEcoIndicatorLabelsEVA(FLabels);
        } else {
            if (db.IsDutchDb()) {
                db.GetEcoIndicatorsNL(FItems);
                db.GetEcoIndicatorLabelsNL(FLabels);
            } else {
                db.GetEcoIndicators(FItems);
            }
            for (size_t i = 0; i < FItems.size(); ++i)
                cmxIndicator->addItem(FItems[i]->Name, static_cast<int>(i));
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    // Starts without a selection. The activated signal comes from user action only, so neither
    // filling the list nor this line starts a calculation.
    cmxIndicator->setCurrentIndex(-1);

    connect(cmxIndicator, &QComboBox::activated, this,
            &TformEcologicalIndicators::cmxIndicatorChange);
    connect(btnRefresh, &QPushButton::clicked, this, &TformEcologicalIndicators::Calculate);
    connect(btnCopy, &QPushButton::clicked, this, &TformEcologicalIndicators::btnCopyClick);
}

// Cuts off after one decimal instead of rounding: 2 of 3 gives 2000 / 3 = 666.67, truncated to
// 666, so 66.6. The shares of a chart can therefore add up to slightly less than 100. A total of 0
// gives 0 and avoids the division.
double TformEcologicalIndicators::FrequencyPercent(int count, int total)
{
    if (total <= 0) return 0;
    return std::trunc(double(count) * 1000.0 / double(total)) / 10.0;
}

// A class 5 labelled "moist" becomes "moist - 5"; a class without a label is just "5". The range
// test has to precede the cast to quint8, which would turn 256 into 0 and find the wrong label.
QString TformEcologicalIndicators::AxisLabel(const std::map<quint8, QString>& labels, int k)
{
    if (k >= 0 && k <= 255) {
        const auto found = labels.find(static_cast<quint8>(k));
        if (found != labels.end())
            return found->second.trimmed() + QStringLiteral(" - ") + QString::number(k);
    }
    return QString::number(k);
}

// Null for EVA, where the item data is a code and not an index. Call it only with an indicator
// selected: without one the empty item data converts to 0, the index of the first item. FItems
// keeps ownership of the result.
const TIdName* TformEcologicalIndicators::Item() const
{
    if (MainWindow().Db().IsEVADb()) return nullptr;
    const int index = cmxIndicator->currentData().toInt();
    if (index < 0 || index >= static_cast<int>(FItems.size())) return nullptr;
    return FItems[index].get();
}

void TformEcologicalIndicators::cmxIndicatorChange()
{
    if (cmxIndicator->currentIndex() < 0) return;
    if (MainWindow().Db().IsEVADb()) {
        FIndicatorCode = cmxIndicator->currentData().toString();
    } else {
        const TIdName* item = Item();
        // Leaves the former code and data type in place, so the two always belong to the same
        // indicator.
        if (!item) return;
        FIndicatorCode = QString::number(item->ID);
        FDataTypeID = item->DataTypeID;
    }
    Calculate();
}

void TformEcologicalIndicators::Calculate()
{
    if (FIndicatorCode.isEmpty()) return;
    ui::WaitCursor wait;
    lblResults->setText(QStringLiteral("Wait..."));
    // Lets the label paint "Wait..." before the query blocks the event loop.
    QApplication::processEvents();
    const int minSpecies = edtMinSpecies->value();
    TmodDb& db = MainWindow().Db();
    try {
        // These data types are summarised as percentiles in a box plot; the others are counted per
        // class and shown as bars.
        if (FDataTypeID == 1 || FDataTypeID == 2 || FDataTypeID == -1) {
            // Starts from a fresh record so that no figures of the previous indicator remain.
            FIndicatorValues = TEcoIndicator();
            db.CalcIndicatorValues(FIndicatorCode, minSpecies, FIndicatorValues);
            ShowBoxPlot();
        } else {
            FIndicators.clear();
            db.GetIndicatorValues(FIndicatorCode, FIndicators);
            ShowFrequencies();
        }
    } catch (const std::exception& e) {
        // Takes back "Wait..."; if the query failed, the chart of the previous run is still in the
        // view.
        lblResults->setText(QStringLiteral("n=? avg=? stddev=?"));
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

void TformEcologicalIndicators::ShowBoxPlot()
{
    lblResults->setText(QString::asprintf("n=%u; avg=%.1f; stddev=%.1f", FIndicatorValues.n,
                                          FIndicatorValues.AVG, FIndicatorValues.Stddev));
    const auto labels = FLabels.find(FIndicatorCode);
    const bool labelled = labels != FLabels.end() && !labels->second.empty();
    double minimum = 0;
    double maximum = 0;
    // Axis range for EVA by indicator code: L, M and T run from 1 to 12, R and N from 1 to 9. S
    // gets an empty range on purpose, which the fallback below replaces by one taken from the
    // data.
    if (MainWindow().Db().IsEVADb()) {
        if (FIndicatorCode == QLatin1String("S")) {
            minimum = maximum = 0;
        } else if (QStringLiteral("LMT").contains(FIndicatorCode)) {
            minimum = 1;
            maximum = 12;
        } else {
            minimum = 1;
            maximum = 9;
        }
    } else if (const TIdName* item = Item()) {
        minimum = item->ValMin;
        maximum = item->ValMax;
    }
    // Outside EVA, existing class labels overrule the limits of the item: labels for 1 to 9 give
    // an axis from 1 to 9.
    if (!MainWindow().Db().IsEVADb() && labelled) {
        minimum = 99;
        maximum = 0;
        for (const auto& [value, text] : labels->second) {
            minimum = std::min<double>(minimum, value);
            maximum = std::max<double>(maximum, value);
        }
    }
    // No usable range: the outer percentiles are widened by a tenth of the average. With _5 = 2,
    // _95 = 6 and AVG = 4 the axis runs from 1.6 to 6.4.
    if (minimum == maximum) {
        minimum = FIndicatorValues._5 - FIndicatorValues.AVG / 10;
        maximum = FIndicatorValues._95 + FIndicatorValues.AVG / 10;
    }

    auto* chart = new QChart;
    chart->legend()->hide();
    auto* series = new QBoxPlotSeries;
    series->setBrush(QColor(Qt::blue));
    series->setPen(QPen(QColor(Qt::blue), 1));
    // QBoxSet expects lower extreme, lower quartile, median, upper quartile and upper extreme, so
    // the whiskers end at _5 and _95, not at the smallest and largest value.
    auto* box = new QBoxSet(FIndicatorValues._5, FIndicatorValues._25, FIndicatorValues._50,
                            FIndicatorValues._75, FIndicatorValues._95, cmxIndicator->currentText());
    series->append(box);
    chart->addSeries(series);
    auto* categories = new QBarCategoryAxis;
    categories->append(cmxIndicator->currentText());
    chart->addAxis(categories, Qt::AlignBottom);
    // An axis can be attached only once both it and the series belong to the chart, hence this
    // order here and below.
    series->attachAxis(categories);
    if (labelled) {
        auto* axis = new QCategoryAxis;
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        axis->setRange(minimum, maximum);
        // Whole numbers inside the range only: 1.6 to 6.4 gives ticks 2 to 6. QCategoryAxis
        // ignores a repeated label; the number in AxisLabel keeps classes with equal text apart.
        for (int k = int(std::ceil(minimum)); k <= int(std::floor(maximum)); ++k)
            axis->append(AxisLabel(labels->second, k), k);
        chart->addAxis(axis, Qt::AlignLeft);
        series->attachAxis(axis);
    } else {
        auto* axis = new QValueAxis;
        axis->setRange(minimum, maximum);
        chart->addAxis(axis, Qt::AlignLeft);
        series->attachAxis(axis);
    }
    // setChart takes ownership of the new chart and releases the old one to the caller, so the old
    // one has to be fetched first and deleted afterwards.
    QChart* old = Chart->chart();
    Chart->setChart(chart);
    delete old;
    Chart->show();
}

void TformEcologicalIndicators::ShowFrequencies()
{
    lblResults->clear();
    int total = 0;
    // The bars are shares of the sum over all classes, so the total must be complete before the
    // first percentage is computed.
    for (const auto& indicator : FIndicators) total += indicator->Count;

    auto* chart = new QChart;
    chart->setTitle(cmxIndicator->currentText());
    QFont titleFont = chart->titleFont();
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->setTitleBrush(QColor(Qt::blue));
    chart->legend()->hide();
    auto* series = new QHorizontalBarSeries;
    series->setLabelsVisible(true);
    auto* set = new QBarSet(cmxIndicator->currentText());
    set->setColor(QColor(Qt::blue));
    set->setBorderColor(Qt::transparent);
    QStringList names;
    // Names and values are matched by position on the chart, so both are filled in the same pass.
    for (const auto& indicator : FIndicators) {
        names << indicator->Name;
        *set << FrequencyPercent(indicator->Count, total);
    }
    series->append(set);
    chart->addSeries(series);
    auto* classes = new QBarCategoryAxis;
    classes->append(names);
    chart->addAxis(classes, Qt::AlignLeft);
    series->attachAxis(classes);
    auto* values = new QValueAxis;
    // The range beyond 100 leaves some space after a full-length bar.
    values->setRange(0, 105);
    values->setTitleText(QStringLiteral("Frequency (%)"));
    chart->addAxis(values, Qt::AlignBottom);
    series->attachAxis(values);
    QChart* old = Chart->chart();
    Chart->setChart(chart);
    delete old;
    Chart->show();
}

// Copies the chart view as an image at its present size on screen; the figures in lblResults are
// not part of it.
void TformEcologicalIndicators::btnCopyClick()
{
    QApplication::clipboard()->setImage(Chart->grab().toImage());
}
