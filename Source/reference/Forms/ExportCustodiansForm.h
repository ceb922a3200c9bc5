#pragma once
// "Send e-mail to custodians": the custodians of the plot observations of the current
// selection with their counts per access regime; for one regime it writes the summary with the
// addresses, subject and body of the e-mail, and per chosen custodian a zip file with the list
// of that custodian's requested plots.

#include "core/ConstantsAndTypes.h"
#include "dialogs/Forms/BaseForm.h"

class QLineEdit;
class QTableWidget;

class TformPicklistCustodians : public TformBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Send e-mail to custodians");
    static inline const QString ApplicantMissing =
        QStringLiteral("Both applicant name and link to application needs to be filled in");
    static inline const QString WriteFailed = QStringLiteral("Unable to write '%1': %2");
    // Columns of the grid.
    enum { colSelect, colGUID, colName, colInstitution, colEmail, colEmailDeputy,
           colEmailAssociated, colCount, colFree, colSemiRestricted, colRestricted };

    explicit TformPicklistCustodians(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The custodians to show (the list stays the caller's).
    void Fill(const TOwnedList<TCustodian>& custodians);
    // The file name that holds a custodian's plot list, without extension: the part of the
    // address before the at sign with every character but letters, digits, "-" and "_" made
    // "_"; "custodian" + id when nothing is left.
    static QString ArchiveBaseName(const QString& email, int custodianID);
    void CheckApplicant(TAccessRegime regime);
    void WriteEmailLists(TAccessRegime regime);
    void ExportCustodianTable();

    QTableWidget* Grid = nullptr;
    QLineEdit* edtApplName = nullptr;
    QLineEdit* edtApplicationLink = nullptr;
    QPushButton* btnFree = nullptr;
    QPushButton* btnSemiRestricted = nullptr;
    QPushButton* btnRestricted = nullptr;
    QPushButton* btnSave = nullptr;

private:
    struct Row {
        int ID = 0;
        QString Email, EmailDeputy, EmailAssociated;
        quint32 Counts[4] = {0, 0, 0, 0};  // total, free, semi-restricted, restricted
    };
    bool Ticked(int row, int column) const;
    std::vector<Row> FRows;
};
