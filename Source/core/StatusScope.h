#pragma once
// The main window's status text for the span of a scope: shown at its start and cleared at its
// end, also when the work raises.

#include <QString>

#include "MainWindowServices.h"

class StatusScope {
public:
    StatusScope(MainWindowServices& window, const QString& text) : FWindow(window)
    {
        FWindow.StatusMessage(text);
    }
    ~StatusScope() { FWindow.StatusMessage(QString()); }
    StatusScope(const StatusScope&) = delete;
    StatusScope& operator=(const StatusScope&) = delete;

private:
    MainWindowServices& FWindow;
};
