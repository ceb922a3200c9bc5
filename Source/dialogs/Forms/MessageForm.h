#pragma once
// A short message that appears above its owner and goes by itself: a borderless window that
// stays on top, closes after its interval or on a click, and frees itself when it closes.

#include <QWidget>

class QLabel;
class QTimer;

class TformMessage : public QWidget {
    Q_OBJECT

public:
    static constexpr int DefaultInterval = 1500;  // ms

    // The owner only places the window: the window has no parent and frees itself.
    explicit TformMessage(QWidget* owner);

    void SetText(const QString& text);
    void SetInterval(int milliseconds);

    QLabel* Label = nullptr;
    QTimer* Timer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* FOwner = nullptr;
};
