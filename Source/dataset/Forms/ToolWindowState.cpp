#include "ToolWindowState.h"

#include <QWidget>

#include "dialogs/Forms/BaseForm.h"
#include "platform/settings/IniStore.h"

namespace ToolWindowState {

void Restore(QWidget* window, settings::IniStore& store)
{
    const QString section = window->objectName();
    const int width = store.ReadInteger(section, TformBase::KeyWidth, 0);
    const int height = store.ReadInteger(section, TformBase::KeyHeight, 0);
    if (width > 100 && height > 100) {
        window->resize(width, height);
        window->move(store.ReadInteger(section, TformBase::KeyLeft, window->x()),
                     store.ReadInteger(section, TformBase::KeyTop, window->y()));
    }
}

void Save(const QWidget* window, settings::IniStore& store)
{
    const QString section = window->objectName();
    store.WriteInteger(section, TformBase::KeyLeft, window->x());
    store.WriteInteger(section, TformBase::KeyTop, window->y());
    store.WriteInteger(section, TformBase::KeyWidth, window->width());
    store.WriteInteger(section, TformBase::KeyHeight, window->height());
}

}  // namespace ToolWindowState
