/*
 * Builds the dialog in code: a group box with the species number and one edit line per name, then
 * three buttons that end it with a result. The labels and edits are public members, so the caller
 * fills in both names, shows a synonym label where it applies, and reads the edits back
 * afterwards. Every button stores its number in the result before it closes the dialog, and the
 * result starts as refused.
 */
#include "SpeciesMismatchForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TformSpeciesMismatch::TformSpeciesMismatch(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("formSpeciesMismatch"));
    setWindowTitle(Caption);
    auto* layout = new QVBoxLayout(this);
    auto* box =
        new QGroupBox(QStringLiteral(" Mismatch between Reridure3 name and Reridure2 name "), this);
    auto* grid = new QGridLayout(box);
    lblSpeciesNr = new QLabel(NumberLabel.arg(0), box);
    lblSpeciesNr->setObjectName(QStringLiteral("lblSpeciesNr"));
    grid->addWidget(lblSpeciesNr, 0, 0, 1, 3);
    // The last two parameters are references to the member pointers, so each call both builds a
    // row and sets the members for it. The synonym label starts hidden.
    auto line = [&](int row, const QString& caption, const char* edit, const char* synonym,
                    QLineEdit*& e, QLabel*& s) {
        grid->addWidget(new QLabel(caption, box), row, 0);
        e = new QLineEdit(box);
        e->setObjectName(QLatin1String(edit));
        grid->addWidget(e, row, 1);
        s = new QLabel(QStringLiteral("Synonym"), box);
        s->setObjectName(QLatin1String(synonym));
        s->hide();
        grid->addWidget(s, row, 2);
    };
    line(1, QStringLiteral("Reridure2:"), "edtKS2Name", "lblKS2Synonym", edtKS2Name, lblKS2Synonym);
    line(2, QStringLiteral("Reridure3:"), "edtKS3Name", "lblKS3Synonym", edtKS3Name, lblKS3Synonym);
    layout->addWidget(box);
    auto* buttons = new QHBoxLayout();
    auto button = [&](const char* name, const QString& caption, int result) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a dialog are auto-default otherwise, and Enter in a name edit would then
        // press one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, result] {
            // Set before accept() or reject(), because these end the dialog and the caller may
            // read RetVal() straight after.
            FRetVal = result;
            if (result == -1)
                reject();
            else
                accept();
        });
        return b;
    };
    btnRefuse = button("btnRefuse", QStringLiteral("Do not accept mismatch"), -1);
    btnAcceptKS3 = button("btnAcceptKS3", QStringLiteral("Accept Reridure3 name"), 2);
    btnAcceptKS2 = button("btnAcceptKS2", QStringLiteral("Accept Reridure2 name"), 1);
    layout->addLayout(buttons);
}

void TformSpeciesMismatch::SetSpeciesNr(int number)
{
    lblSpeciesNr->setText(NumberLabel.arg(number));
}
