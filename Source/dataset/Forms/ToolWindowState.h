#pragma once
// The size and position of a modeless tool window, kept in the settings store under the
// window's object name (the same keys as the dialog bases).

class QWidget;
namespace settings {
class IniStore;
}

namespace ToolWindowState {
void Restore(QWidget* window, settings::IniStore& store);
void Save(const QWidget* window, settings::IniStore& store);
}  // namespace ToolWindowState
