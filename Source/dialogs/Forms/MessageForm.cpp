/*
 * Lays out a window with a single label, sizes and places it when it is shown, and then starts the
 * single-shot timer whose timeout closes it. The text should be set before the window is shown,
 * because showEvent works out the width and position and SetText does not. A timeout and a click
 * both end in close(), which also deletes the object, so no plain pointer to it may be used after
 * that.
 */
#include "MessageForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

TformMessage::TformMessage(QWidget* owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FOwner(owner)
{
    setObjectName(QStringLiteral("formMessage"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A cream panel with a thin white border.
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("TformMessage { background: #fff8dc; border: 1px solid white; }"
                                 "QLabel { color: black; }"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    Label = new QLabel(QStringLiteral("Message here..."), this);
    Label->setObjectName(QStringLiteral("Label"));
    Label->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label);
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(DefaultInterval);
    connect(Timer, &QTimer::timeout, this, &QWidget::close);
}

void TformMessage::SetText(const QString& text) { Label->setText(text); }

void TformMessage::SetInterval(int milliseconds) { Timer->setInterval(milliseconds); }

void TformMessage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Label->adjustSize();
    const int margin = layout()->contentsMargins().left();
    // Three margins, one more than the layout itself takes: a label 200 pixels wide gives 200 + 3
    // * 16 = 248.
    resize(Label->sizeHint().width() + 3 * margin, height());
    // Centred on the owner, or on the screen without one.
    QRect area;
    if (FOwner) area = QRect(FOwner->mapToGlobal(QPoint(0, 0)), FOwner->size());
    else if (const QScreen* screen = this->screen())
        area = screen->availableGeometry();
    if (area.isValid()) move(area.center() - rect().center());
    Timer->start();
}

void TformMessage::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    close();
}
