#pragma once
// The modeless "Full table" window around TframeFullTable (one at a time, found by its name
// "formExportFullTable"); it keeps its size and position and frees itself when closed.

#include <QWidget>

class MainWindowServices;
class TframeFullTable;

class TformExportFullTable : public QWidget {
    Q_OBJECT

public:
    static inline const QString ComponentName = QStringLiteral("formExportFullTable");

    TformExportFullTable(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformExportFullTable() override;

    void ShowTable();
    TframeFullTable* Frame() const { return FFrame; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MainWindowServices& FMainWindow;
    TframeFullTable* FFrame;
};
