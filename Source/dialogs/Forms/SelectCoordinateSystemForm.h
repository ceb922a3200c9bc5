#pragma once
// The coordinate-system chooser: a search by name or EPSG code over the systems of PROJ's own
// database, showing each system's name.

#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace dialogs {

// A coordinate system of PROJ's database under the EPSG authority.
struct TCoordinateSystemEntry {
    int Code = 0;
    QString Name;
};

// The non-deprecated EPSG coordinate systems of PROJ's database, by code; read once.
const std::vector<TCoordinateSystemEntry>& EpsgCoordinateSystems();
// The name PROJ's database gives the EPSG code; empty for an unknown code.
QString CoordinateSystemName(int code);
// The systems whose code starts with the text when it is a number (the exact code first), else
// whose name holds every word of it (case ignored, shortest name first); all for an empty text.
std::vector<TCoordinateSystemEntry> FindCoordinateSystems(const QString& text);

class TformSelectCoordinateSystem : public QDialog {
    Q_OBJECT

public:
    static inline const QString FormName = QStringLiteral("formSelectCoordinateSystem");

    // Opened on the system of the code (none when unknown).
    TformSelectCoordinateSystem(const QString& caption, int initialCode,
                                QWidget* parent = nullptr);

    // The chosen system; none while nothing is selected.
    std::optional<TCoordinateSystemEntry> Selected() const;

    QLineEdit* edtSearch = nullptr;
    QListWidget* lstSystems = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void Fill(const QString& text);
    std::vector<TCoordinateSystemEntry> FShown;
};

// Gives the box a search button ("actSearchCoordinateSystem") that opens the chooser on the
// box's system; the chosen system's name is then shown in the box.
void AddCoordinateSystemSearch(QLineEdit* box, const QString& caption);
// Shows the system's name in the box and keeps its code with it.
void ShowCoordinateSystem(QLineEdit* box, int code);
// The box's system: the one shown by name, else an EPSG code typed into it; 0 otherwise.
int CoordinateSystemOf(const QLineEdit* box);

// Runs the chooser; the chosen system, none when the user cancels.
std::optional<TCoordinateSystemEntry> SelectCoordinateSystem(const QString& caption,
                                                             int initialCode);

}  // namespace dialogs
