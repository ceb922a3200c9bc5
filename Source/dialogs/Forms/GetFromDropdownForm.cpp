#include "GetFromDropdownForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TformGetFromDropdown::TformGetFromDropdown(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formGetFromDropdown"), parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(309, 162);

    lblItems = new QLabel(RzPanel1);
    lblItems->setObjectName(QStringLiteral("lblItems"));
    cmxItems = new QComboBox(RzPanel1);
    cmxItems->setObjectName(QStringLiteral("cmxItems"));
    cmxItems->setEditable(false);
    cmxItems->setMaxVisibleItems(25);
    // With a placeholder the box chooses no item by itself when items are added: the user
    // has to pick one.
    cmxItems->setPlaceholderText(QStringLiteral(" "));
    auto* layout = new QVBoxLayout(RzPanel1);
    layout->addWidget(lblItems);
    layout->addWidget(cmxItems);
    layout->addStretch(1);

    btnClose->setText(QStringLiteral("Cancel"));
    btnSave = new QPushButton(QStringLiteral("Save"), RzPanel2);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    static_cast<QHBoxLayout*>(RzPanel2->layout())->insertWidget(0, btnSave);
    connect(btnSave, &QPushButton::clicked, this, &TformGetFromDropdown::btnSaveClick);
}

void TformGetFromDropdown::btnSaveClick()
{
    FReturnValue = cmxItems->currentIndex();
    accept();
}

void TformGetFromDropdown::reject()
{
    // "Cancel", Escape and the window's own close button alike: nothing was chosen.
    FReturnValue = -1;
    TformBase::reject();
}
