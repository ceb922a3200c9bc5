#pragma once
// The "Metadata" tab of the dataset view: read-only metadata of the dataset (name, taxon list,
// profile, group, GIVD code, projects, metadata text, custodian and deputy) and of the focused
// plot observation (changed by and when, created, GUID, access regime).

#include <QWidget>

class MainWindowServices;
class QLineEdit;
class QPlainTextEdit;

class TframeDatasetMetadata : public QWidget {
    Q_OBJECT

public:
    explicit TframeDatasetMetadata(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // Fills the dataset part (empty for the selection id -999), then the plot-observation part.
    void UpdateData(int aDatasetID, qint64 aObservationID);
    int DatasetID() const { return FDatasetID; }
    qint64 ObservationID() const { return FObservationID; }

    QLineEdit *edtName, *edtTaxonlist, *edtProfile, *edtDatasetgroup, *edtGIVDCode;
    QPlainTextEdit *edtProjects, *edtMetadata;
    QLineEdit *edtChangedBy, *edtChangedWhen, *edtGUID, *edtAvailability, *edtCreatedWhen;
    QLineEdit *edtCustodianName, *edtCustodianInstitution, *edtCustodianEmail;
    QLineEdit *edtDeputyCustodianName, *edtDeputyCustodianInstitution, *edtDeputyCustodianEmail;

private:
    void FillObservation();

    MainWindowServices& FMainWindow;
    int FDatasetID = 0;
    qint64 FObservationID = 0;
};
