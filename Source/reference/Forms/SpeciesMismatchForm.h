#pragma once
// "Species names mismatch": the name of one species number in the imported list beside the
// stored one; the user keeps either (possibly edited) or refuses the mismatch.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TformSpeciesMismatch : public QDialog {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Species names mismatch");
    static inline const QString NumberLabel = QStringLiteral("Reridure species number: %1 ");

    explicit TformSpeciesMismatch(QWidget* owner = nullptr);

    void SetSpeciesNr(int number);
    // -1 refused (also when closed otherwise), 1 the file's name, 2 the stored name.
    int RetVal() const { return FRetVal; }

    QLabel* lblSpeciesNr = nullptr;
    QLineEdit* edtKS2Name = nullptr;
    QLineEdit* edtKS3Name = nullptr;
    QLabel* lblKS2Synonym = nullptr;
    QLabel* lblKS3Synonym = nullptr;
    QPushButton* btnRefuse = nullptr;
    QPushButton* btnAcceptKS3 = nullptr;
    QPushButton* btnAcceptKS2 = nullptr;

private:
    int FRetVal = -1;
};
