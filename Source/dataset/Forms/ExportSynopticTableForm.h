#pragma once
// The modeless "Export to synoptic table" window around TframeSynopsis (one at a time, found
// by its name "formExportSynopticTable"); it keeps its size and position and frees itself
// when closed.

#include <QWidget>

class MainWindowServices;
class TframeSynopsis;

class TformExportSynopticTable : public QWidget {
    Q_OBJECT

public:
    static inline const QString ComponentName = QStringLiteral("formExportSynopticTable");

    TformExportSynopticTable(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformExportSynopticTable() override;

    void ShowTable();
    TframeSynopsis* Frame() const { return FFrame; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MainWindowServices& FMainWindow;
    TframeSynopsis* FFrame;
};
