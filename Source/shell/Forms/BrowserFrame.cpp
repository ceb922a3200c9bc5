#include "BrowserFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TframeBrowser::TframeBrowser(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frameBrowser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    panelMRU = new QWidget(this);
    panelMRU->setObjectName(QStringLiteral("panelMRU"));
    auto* mruLayout = new QHBoxLayout(panelMRU);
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

void TframeBrowser::Intro()
{
    // The start page text, its picture and the last used dataset come with the web view.
}

void TframeBrowser::Navigate(const QString& url)
{
    // Showing web pages comes with the web view.
}
