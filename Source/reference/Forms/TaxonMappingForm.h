#pragma once
// "Taxon mapping": the four counts of an import's taxon matching, shown once after it.

#include <QDialog>

class QLabel;
class QPushButton;

class TformTaxonMapping : public QDialog {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Taxon mapping");

    explicit TformTaxonMapping(QWidget* owner = nullptr);

    QLabel* lblMapped = nullptr;
    QLabel* lblUncertainAuto = nullptr;
    QLabel* lblUncertainManual = nullptr;
    QLabel* lblUnmapped = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
