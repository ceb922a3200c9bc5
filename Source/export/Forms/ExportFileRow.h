#pragma once
// The file-name row of the export dialogs: the label "File name" and a box with the hint
// "Enter full file name" and a folder button inside it at its end. The dialog connects the
// button and watches the box for mouse presses itself.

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

}  // namespace exportforms
