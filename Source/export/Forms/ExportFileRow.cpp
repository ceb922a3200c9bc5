#include "ExportFileRow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QWidget>

namespace exportforms {

TFileRow MakeFileRow(QWidget* parent, const QString& editName)
{
    TFileRow row;
    row.Layout = new QHBoxLayout;
    row.Label = new QLabel(QStringLiteral("File name"), parent);
    row.Edit = new QLineEdit(parent);
    row.Edit->setObjectName(editName);
    row.Edit->setPlaceholderText(FileNameHint);
    row.Edit->setToolTip(FileNameHint);
    row.Label->setBuddy(row.Edit);
    row.FolderButton = row.Edit->addAction(parent->style()->standardIcon(QStyle::SP_DirOpenIcon),
                                           QLineEdit::TrailingPosition);
    row.FolderButton->setObjectName(editName + QStringLiteral("Button"));
    row.Layout->addWidget(row.Label);
    row.Layout->addWidget(row.Edit, 1);
    return row;
}

}  // namespace exportforms
