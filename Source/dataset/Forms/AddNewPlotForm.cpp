/*
 * Shows two radio groups and turns the chosen items into flags that the caller reads after the
 * dialog has closed. The copy flags are read from the settings store on construction, changed only
 * by OK and written back on destruction, so the object's lifetime decides when the store is
 * updated.
 */
#include "AddNewPlotForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/MainWindowServices.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/WindowFit.h"

namespace {
// The choices of radGrpCopy.
constexpr int CopyHeaderOnly = 0;
constexpr int CopyHeaderAndLocation = 1;
constexpr int CopyNothing = 2;
}  // namespace

TformAddNewPlot::TformAddNewPlot(MainWindowServices& mainWindow, QWidget* owner)
    : QDialog(owner), FRegistry(mainWindow.Registry())
{
    setObjectName(QStringLiteral("formAddNewPlot"));
    setWindowTitle(QStringLiteral("Add a new plot observation"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(450, 260);

    radGrpNew = new ui::RadioGroup(this);
    radGrpNew->setObjectName(QStringLiteral("radGrpNew"));
    radGrpNew->SetItems({QStringLiteral("New observation of a new plot"),
                         QStringLiteral("New observation of current plot")});
    radGrpNew->SetItemIndex(0);

    radGrpCopy = new ui::RadioGroup(this);
    radGrpCopy->setObjectName(QStringLiteral("radGrpCopy"));
    // The order of these items must match CopyHeaderOnly, CopyHeaderAndLocation and CopyNothing,
    // which are compared with the item index.
    radGrpCopy->SetItems(
        {QStringLiteral("Copy header data of the selected plot observation"),
         QStringLiteral("Copy header data of the selected plot observation, including geo "
                        "location"),
         QStringLiteral("Do not copy header data of the selected plot observation")});

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &TformAddNewPlot::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TformAddNewPlot::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(radGrpNew);
    layout->addWidget(radGrpCopy);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    FCopyHeader = FRegistry.ReadBool(SectionGeneral, KeyCopyHeader, false);
    FCopyLocation = FRegistry.ReadBool(SectionGeneral, KeyCopyLocation, false);
    // The location choice counts only together with the header choice: a stored CopyLocation of
    // true with CopyHeader false still selects CopyNothing.
    if (!FCopyHeader)
        radGrpCopy->SetItemIndex(CopyNothing);
    else
        radGrpCopy->SetItemIndex(FCopyLocation ? CopyHeaderAndLocation : CopyHeaderOnly);
    ui::FitWindowToLayout(this);
}

// Runs after Cancel too. The flags then still hold the values read at the start, so the stored
// choice stays the same.
TformAddNewPlot::~TformAddNewPlot()
{
    FRegistry.WriteBool(SectionGeneral, KeyCopyHeader, FCopyHeader);
    FRegistry.WriteBool(SectionGeneral, KeyCopyLocation, FCopyLocation);
}

void TformAddNewPlot::btnOKClick()
{
    FCancel = false;
    FNewPlot = radGrpNew->ItemIndex() == 0;
    const int copy = radGrpCopy->ItemIndex();
    // A negative index counts as copying nothing. Index 0 gives header true and location false, 1
    // gives true for both, 2 gives false for both.
    FCopyHeader = copy >= 0 && copy < CopyNothing;
    FCopyLocation = copy == CopyHeaderAndLocation;
    accept();
}

void TformAddNewPlot::reject()
{
    // The radio groups are not read here, so a choice changed before cancelling is dropped.
    FCancel = true;
    QDialog::reject();
}
