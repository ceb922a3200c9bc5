/*
 * Edits a version made of a year and a release. FDbVersion carries it both ways: the caller sets
 * it before showing, the first show splits it into the two spin boxes, and Save joins them again
 * for the caller to store. Removing the number is different, as it writes to the database at once
 * and then closes as a cancel.
 */
#include "DbVersionForm.h"

#include <QAction>
#include <QDate>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"

namespace {

const QString KeyDbVersion = QStringLiteral("_DBVERSION");

}  // namespace

TformDbVersion::TformDbVersion(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formDbVersion"), parent)
{
    setWindowTitle(QStringLiteral("Set database version"));

    auto* layout = new QVBoxLayout(RzPanel1);
    grpVersion = new QGroupBox(QStringLiteral("Version"), RzPanel1);
    grpVersion->setObjectName(QStringLiteral("grpVersion"));
    auto* form = new QFormLayout(grpVersion);
    speYear = new QSpinBox(grpVersion);
    speYear->setObjectName(QStringLiteral("speYear"));
    // QSpinBox clamps to its range, so a stored year beyond the current one is shown as the
    // current year.
    speYear->setRange(0, QDate::currentDate().year());
    speRelease = new QSpinBox(grpVersion);
    speRelease->setObjectName(QStringLiteral("speRelease"));
    speRelease->setRange(0, 100);
    form->addRow(QStringLiteral("Year"), speYear);
    form->addRow(QStringLiteral("Release"), speRelease);
    layout->addWidget(grpVersion);

    btnRemove = new QPushButton(QStringLiteral("Remove version number"), RzPanel1);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    btnRemove->setAutoDefault(false);
    connect(btnRemove, &QPushButton::clicked, this, &TformDbVersion::btnRemoveClick);
    layout->addWidget(btnRemove, 0, Qt::AlignLeft);
    layout->addStretch(1);

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    connect(actSave, &QAction::triggered, this, &TformDbVersion::actSaveExecute);
    SetSaveAction(actSave);
}

void TformDbVersion::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    // A dialog gets a show event again after being hidden; filling the boxes a second time would
    // overwrite what the user has entered.
    if (FShown) return;
    FShown = true;
    ShowVersion();
}

void TformDbVersion::ShowVersion()
{
    // Without a stored version the current year is proposed and the release stays at 0.
    if (FDbVersion.isEmpty()) {
        speYear->setValue(QDate::currentDate().year());
        return;
    }
    const QStringList parts = FDbVersion.split(QLatin1Char('.'));
    if (parts.size() != 2) return;
    bool yearOk = false;
    bool releaseOk = false;
    const int year = parts[0].trimmed().toInt(&yearOk);
    const int release = parts[1].trimmed().toInt(&releaseOk);
    // Each part that is a number is shown even if the other is not: "2023.x" sets the year to
    // 2023, leaves the release alone and warns.
    if (yearOk) speYear->setValue(year);
    if (releaseOk) speRelease->setValue(release);
    if (!yearOk || !releaseOk) GeneralFunctions::ShowWarning(MsgIncorrectVersion.arg(FDbVersion));
}

void TformDbVersion::actSaveExecute()
{
    FDbVersion =
        QString::number(speYear->value()) + QLatin1Char('.') + QString::number(speRelease->value());
    accept();
}

void TformDbVersion::btnRemoveClick()
{
    // Takes effect immediately. The reject below then ends in done() with an empty version, so the
    // caller gets nothing to store.
    MainWindow().Db().SetMetadataValue(KeyDbVersion, QString());
    FDbVersion.clear();
    reject();
}

void TformDbVersion::done(int result)
{
    // Only Save hands a version out; closing in any other way stores nothing.
    if (result != Accepted) FDbVersion.clear();
    TformBaseSave::done(result);
}
