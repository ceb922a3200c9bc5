#pragma once
// The file-name row of the export dialogs: the label "File name" and a box with the hint
// "Enter full file name" and a folder button inside it at its end, and the save dialog that
// the button (or a press into the box) opens.

#include <QString>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace exportforms {

inline const QString FileNameHint = QStringLiteral("Enter full file name");

struct TFileRow {
    QHBoxLayout* Layout = nullptr;  // label and box; the caller puts it into its layout
    QLabel* Label = nullptr;
    QLineEdit* Edit = nullptr;
    QAction* FolderButton = nullptr;
};

// The edit is named editName and its folder button editName + "Button".
TFileRow MakeFileRow(QWidget* parent, const QString& editName);

// Runs the save dialog when the folder button is triggered or the box is pressed (while empty
// only, when pressOnlyWhenEmpty), under the title of the box's window. A chosen name without a
// "." gets defaultExt (".xml") and becomes the box's text; a cancelled dialog changes nothing.
void AskFileNameOnClick(QLineEdit* edit, QAction* folderButton, const QString& filter,
                        const QString& defaultExt, bool pressOnlyWhenEmpty = false);

}  // namespace exportforms
