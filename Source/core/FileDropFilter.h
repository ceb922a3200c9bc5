#pragma once
// Lets a window take files dropped on it: accepts drags of local files and hands each drop
// to the window as a TFileCatcher.

#include <QObject>
#include <functional>

#include "FileCatcher.h"

class QWidget;

class TFileDropFilter : public QObject {
    Q_OBJECT
public:
    using DropHandler = std::function<void(const TFileCatcher&)>;

    // Installs itself on the widget (and becomes its child) and makes it accept drops.
    TFileDropFilter(QWidget* target, DropHandler onDrop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DropHandler FOnDrop;
};
