/*
 * Builds a small tool window with four captioned counters, a reminder and an OK button. The
 * counters are public labels that start at "0" and are set from outside, as nothing here computes
 * them. OK, Return and Enter all close the window as accepted.
 */
#include "TaxonMappingForm.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/WindowFit.h"

TformTaxonMapping::TformTaxonMapping(QWidget* owner) : QDialog(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("formTaxonMapping"));
    setWindowTitle(Caption);
    setFixedSize(404, 253);
    auto* grid = new QGridLayout(this);
    // Adds one caption and counter pair in grid row r and returns the counter, so that the caller
    // can keep it in a member.
    auto row = [&](int r, const QString& caption, const char* name) {
        auto* label = new QLabel(caption, this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* number = new QLabel(QStringLiteral("0"), this);
        number->setObjectName(QLatin1String(name));
        grid->addWidget(label, r, 0);
        grid->addWidget(number, r, 1);
        return number;
    };
    lblMapped = row(0, QStringLiteral("Mapped taxa with certainty: "), "lblMapped");
    lblUncertainAuto =
        row(1, QStringLiteral("Mapped taxa with uncertainty (automatic assignment):"),
            "lblUncertainAuto");
    lblUncertainManual = row(2, QStringLiteral("Mapped taxa with uncertainty (manual assignment):"),
                             "lblUncertainManual");
    lblUnmapped = row(3, QStringLiteral("Unmapped taxa:"), "lblUnmapped");
    // Spans both columns, so the long sentence does not widen the caption column alone.
    grid->addWidget(new QLabel(QStringLiteral("Please, carefully check all the coloured taxa!"),
                               this),
                    4, 0, 1, 2);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    grid->addWidget(btnOK, 5, 1, Qt::AlignRight);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    ui::FitWindowToLayout(this);
}

void TformTaxonMapping::keyPressEvent(QKeyEvent* event)
{
    // Return is the main key and Enter the one on the keypad. Both close the window wherever the
    // focus is, provided the focused widget leaves the key unhandled. Other keys go to QDialog,
    // where Escape rejects.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
