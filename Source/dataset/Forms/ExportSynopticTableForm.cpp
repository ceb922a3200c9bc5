/*
 * Hosts a TframeSynopsis as the sole content of a window that keeps its own fixed title. The
 * frame's close request closes the window, and exceptions thrown while the table is shown end here
 * as a message.
 */
#include "ExportSynopticTableForm.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "SynopsisFrame.h"
#include "ToolWindowState.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"

TformExportSynopticTable::TformExportSynopticTable(MainWindowServices& mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Window), FMainWindow(mainWindow)
{
    setObjectName(ComponentName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Export to synoptic table"));
    resize(800, 600);
    FFrame = new TframeSynopsis(mainWindow, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FFrame);
    connect(FFrame, &TframeSynopsis::closeRequested, this, &QWidget::close);
    // Has to follow resize, or the 800 by 600 default would override a restored size.
    ToolWindowState::Restore(this, FMainWindow.Registry());
}

TformExportSynopticTable::~TformExportSynopticTable() = default;

void TformExportSynopticTable::ShowTable()
{
    try {
        FFrame->ShowTable();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

void TformExportSynopticTable::closeEvent(QCloseEvent* event)
{
    // Done on closing, when the window still has its geometry; WA_DeleteOnClose frees it
    // afterwards.
    ToolWindowState::Save(this, FMainWindow.Registry());
    QWidget::closeEvent(event);
}
