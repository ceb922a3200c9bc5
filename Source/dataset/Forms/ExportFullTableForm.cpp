/*
 * Hosts a TframeFullTable as the sole content of a window. The frame asks for closing and supplies
 * the title through signals, and exceptions thrown while the table is shown end here as a message.
 */
#include "ExportFullTableForm.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "FullTableFrame.h"
#include "ToolWindowState.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"

TformExportFullTable::TformExportFullTable(MainWindowServices& mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Window), FMainWindow(mainWindow)
{
    setObjectName(ComponentName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Full table"));
    resize(900, 600);
    FFrame = new TframeFullTable(mainWindow, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FFrame);
    connect(FFrame, &TframeFullTable::closeRequested, this, &QWidget::close);
    connect(FFrame, &TframeFullTable::captionChanged, this, &QWidget::setWindowTitle);
    // Comes after resize so that a stored geometry can override the 900 by 600 default.
    ToolWindowState::Restore(this, FMainWindow.Registry());
}

TformExportFullTable::~TformExportFullTable() = default;

void TformExportFullTable::ShowTable()
{
    try {
        FFrame->ShowTable();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

void TformExportFullTable::closeEvent(QCloseEvent* event)
{
    // The geometry is saved while the window still exists; WA_DeleteOnClose frees it once the
    // close is accepted.
    ToolWindowState::Save(this, FMainWindow.Registry());
    QWidget::closeEvent(event);
}
