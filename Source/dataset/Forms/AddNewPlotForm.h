#pragma once
// Asks how a new plot observation is added: of a new or of the current plot, and whether the
// selected plot observation's header data (and its geo location) are copied. The copy choice
// is kept in the settings store for the next time.

#include <QDialog>

class MainWindowServices;
class QPushButton;
namespace settings {
class IniStore;
}
namespace ui {
class RadioGroup;
}

class TformAddNewPlot : public QDialog {
    Q_OBJECT

public:
    static inline const QString SectionGeneral = QStringLiteral("General");
    static inline const QString KeyCopyHeader = QStringLiteral("CopyHeader");
    static inline const QString KeyCopyLocation = QStringLiteral("CopyLocation");

    // owner: the window the dialog belongs to and is centred on.
    explicit TformAddNewPlot(MainWindowServices& mainWindow, QWidget* owner = nullptr);
    // Writes CopyHeader and CopyLocation back to the settings store.
    ~TformAddNewPlot() override;

    bool Cancel() const { return FCancel; }
    // A new observation of a new plot (not of the current plot).
    bool NewPlot() const { return FNewPlot; }
    bool CopyHeader() const { return FCopyHeader; }
    bool CopyLocation() const { return FCopyLocation; }

    ui::RadioGroup* radGrpNew = nullptr;
    ui::RadioGroup* radGrpCopy = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    // "Cancel", Escape and the window's own close button alike.
    void reject() override;

private:
    void btnOKClick();

    settings::IniStore& FRegistry;
    bool FCancel = false;
    bool FNewPlot = false;
    bool FCopyHeader = false;
    bool FCopyLocation = false;
};
