#pragma once
// "Ecological indicators": for one indicator chosen by the user, a summary over the plot
// observations of the current selection: a box plot of the observations' mean indicator
// values (count, mean and standard deviation in the status line) for a numeric indicator, a
// bar chart of the class frequencies among the species for a nominal one.

#include <QString>

#include "core/ConstantsAndTypes.h"
#include "core/DbModule.h"
#include "dialogs/Forms/BaseForm.h"

class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TformEcologicalIndicators : public TformBase {
    Q_OBJECT

public:
    explicit TformEcologicalIndicators(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The bar length of a class: count * 100 / total, cut (not rounded) to one decimal.
    static double FrequencyPercent(int count, int total);
    // The value-axis text of class k: its trimmed label followed by " - k", or k alone.
    static QString AxisLabel(const std::map<quint8, QString>& labels, int k);

    QComboBox* cmxIndicator = nullptr;
    QSpinBox* edtMinSpecies = nullptr;
    QPushButton* btnRefresh = nullptr;
    QChartView* Chart = nullptr;
    QLabel* lblResults = nullptr;
    QPushButton* btnCopy = nullptr;

    void cmxIndicatorChange();
    void Calculate();
    void btnCopyClick();

private:
    void ShowBoxPlot();
    void ShowFrequencies();
    const TIdName* Item() const;

    TmodDb::TIndicatorLabels FLabels;
    TOwnedList<TIndicator> FIndicators;
    TEcoIndicator FIndicatorValues;
    TOwnedList<TIdName> FItems;
    QString FIndicatorCode;
    int FDataTypeID = -1;
};
