#include "BrowserFrame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

TframeBrowser::TframeBrowser(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frameBrowser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    panelMRU = new QWidget(this);
    panelMRU->setObjectName(QStringLiteral("panelMRU"));
    auto* mruLayout = new QHBoxLayout(panelMRU);
    lblLastUsed = new QLabel(QStringLiteral("Last used dataset"), panelMRU);
    lblLastUsed->setObjectName(QStringLiteral("lblLastUsed"));
    lblLastUsed->setCursor(Qt::PointingHandCursor);
    lblLastUsed->installEventFilter(this);
    mruLayout->addWidget(lblLastUsed);
    mruLayout->addStretch(1);
    LabelUpdate = new QLabel(panelMRU);
    LabelUpdate->setObjectName(QStringLiteral("LabelUpdate"));
    LabelUpdate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelUpdate->clear();
    mruLayout->addWidget(LabelUpdate);
    panelMRU->hide();

    layout->addWidget(panelMRU);
    layout->addStretch(1);
}

bool TframeBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblLastUsed) {
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::Leave: {
                QFont font = lblLastUsed->font();
                font.setBold(event->type() == QEvent::Enter);
                lblLastUsed->setFont(font);
                break;
            }
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    emit LastUsedClicked(lblLastUsed->text());
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TframeBrowser::ShowLastUsed(const QString& entry)
{
    if (entry.isEmpty()) {
        panelMRU->hide();
        return;
    }
    lblLastUsed->setText(QStringLiteral("Last opened dataset: ") + entry);
    panelMRU->show();
}

void TframeBrowser::Intro()
{
    // The start page text, its picture and the last used dataset come with the web view.
}

void TframeBrowser::Navigate(const QString& url)
{
    // Showing web pages comes with the web view.
}
