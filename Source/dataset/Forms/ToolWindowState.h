#pragma once
// The size and position of a modeless tool window, kept in the settings store under the
// window's object name (the same keys as the dialog bases). A window opens where the user left
// it, or centred on its owner the first time, always inside the owner's screen.

class QWidget;
namespace settings {
class IniStore;
}

namespace ToolWindowState {
// Places the window, and keeps its place in the store whenever the user moves or sizes it
// while it is shown. The store must outlive the window's showing.
void Restore(QWidget* window, settings::IniStore& store);
void Save(const QWidget* window, settings::IniStore& store);
}  // namespace ToolWindowState
