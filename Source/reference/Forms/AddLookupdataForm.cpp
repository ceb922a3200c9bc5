/*
 * Sets up the inputs for one lookup item and opens Save only while the first description has text.
 * It stores nothing: after acceptance the values are in the public edits for the opener to read.
 */
#include "AddLookupdataForm.h"

#include <QAction>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TformAddLookupData::TformAddLookupData(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formAddLookupData"), parent)
{
    setWindowTitle(Caption);
    setFixedHeight(320);
    auto* form = new QFormLayout(RzPanel1);
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(RzPanel1);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    edtCode = edit("edtCode");
    edtDescription1 = edit("edtDescription1");
    edtDescription2 = edit("edtDescription2");
    edtDescription3 = edit("edtDescription3");
    edtDescription4 = edit("edtDescription4");
    edtUri = edit("edtUri");
    lblMaxCharacters = new QLabel(MaxCharacters.arg(0), RzPanel1);
    lblMaxCharacters->setObjectName(QStringLiteral("lblMaxCharacters"));
    form->addRow(QStringLiteral("Code (for RERIDURE2 compatabity)"), edtCode);
    form->addRow(QString(), lblMaxCharacters);
    form->addRow(QStringLiteral("* Description 1"), edtDescription1);
    form->addRow(QStringLiteral("Description 2"), edtDescription2);
    form->addRow(QStringLiteral("Description 3"), edtDescription3);
    form->addRow(QStringLiteral("Description 4"), edtDescription4);
    form->addRow(QStringLiteral("Uri"), edtUri);
    form->addRow(new QLabel(QStringLiteral("* Mandatory"), RzPanel1));
    btnClose->setText(QStringLiteral("Cancel"));

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    actSave->setEnabled(false);
    SetSaveAction(actSave);
    // The signal carries the new text, so emptying the description closes Save again. Spaces count
    // as text.
    connect(edtDescription1, &QLineEdit::textChanged, this,
            [this](const QString& text) { actSave->setEnabled(!text.isEmpty()); });
    connect(actSave, &QAction::triggered, this, &QDialog::accept);
}

// Keeps the label and the limit of the edit in step. Call it before filling in a code, because
// setMaxLength cuts text that is already there.
void TformAddLookupData::SetMaxWidthCode(quint16 value)
{
    FMaxWidthCode = value;
    lblMaxCharacters->setText(MaxCharacters.arg(value));
    // A limit of 0 would let no character in, so it is replaced by 32767, the default of
    // QLineEdit. With 5, a sixth character is not accepted.
    edtCode->setMaxLength(value == 0 ? 32767 : value);
}
