#pragma once
// The base of the program's dialogs: a client panel for the dialog's own controls above a
// bottom bar with "Close", online help on F1 with the dialog's help keyword, and the
// window's position and size kept in the settings store under the window's name. The dialog
// never shows smaller than its content asks for.

#include <QDialog>
#include <QString>

class MainWindowServices;
class QPushButton;

class TformBase : public QDialog {
    Q_OBJECT

public:
    // Keys of the window's section in the settings store.
    static inline const QString KeyLeft = QStringLiteral("Left");
    static inline const QString KeyTop = QStringLiteral("Top");
    static inline const QString KeyWidth = QStringLiteral("Width");
    static inline const QString KeyHeight = QStringLiteral("Height");
    static inline const QString KeyWindowState = QStringLiteral("WindowState");
    // Values of KeyWindowState.
    static constexpr int StateNormal = 0;
    static constexpr int StateMaximized = 2;

    // name: the window's name (its object name and its section in the settings store).
    explicit TformBase(MainWindowServices& mainWindow,
                       const QString& name = QStringLiteral("formBase"), QWidget* parent = nullptr);
    ~TformBase() override;

    // The help page that F1 opens; empty for the general help page.
    QString HelpKeyword() const { return FHelpKeyword; }
    void SetHelpKeyword(const QString& keyword) { FHelpKeyword = keyword; }

    // Disables (or enables again) every control inside _parent, descending into containers
    // (which keep their own state); progress bars, labels and list boxes keep theirs.
    // Pending events are handled before and after, so the window stays responsive.
    static void DisableControls(QWidget* _parent, bool _disable);

    // The position and size kept for the window are applied when it is first shown and
    // stored whenever it is hidden.
    void RestoreFormState();
    void SaveFormState();

    QWidget* RzPanel1 = nullptr;  // client panel for the dialog's controls
    QWidget* RzPanel2 = nullptr;  // bottom bar
    QPushButton* btnClose = nullptr;

public slots:
    void btnCloseClick();

protected:
    MainWindowServices& MainWindow() const { return FMainWindow; }
    // F1, wherever the focus is inside the dialog: the online help on the help keyword.
    void FormKeyDownF1();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // After the whole show handling of the dialog (a subclass may fill lists as it shows),
    // the dialog gets at least the size its content asks for; where the screen is too small
    // for it, the client panel scrolls.
    bool event(QEvent* event) override;

private:
    void FitToContent();

    MainWindowServices& FMainWindow;
    QString FHelpKeyword;
    bool FFormStateRestored = false;
    QWidget* FClientScroll = nullptr;  // the scroll area around RzPanel1, once it needs one
};
