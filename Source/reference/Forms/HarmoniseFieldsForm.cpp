/*
 * Fills the two lists of the inherited dialog with data fields instead of lookup items and merges
 * the chosen source field into the target. The base class drives both steps: its first show calls
 * FillLists and its button calls Merge. A preset target has to be given before that first show,
 * because it is looked up only while the lists are being filled.
 */
#include "HarmoniseFieldsForm.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"
#include "platform/ui/UserDialogs.h"

namespace {
// Item data of the lists: the field id and its data type.
constexpr int TypeRole = Qt::UserRole + 1;
}  // namespace

TformHarmoniseFields::TformHarmoniseFields(MainWindowServices& mainWindow, QWidget* parent)
    : TformHarmoniseLookupData(mainWindow, parent, QStringLiteral("formHarmoniseFields"))
{
    setWindowTitle(FieldsCaption);
    lblItems1->setText(QStringLiteral("Assign field"));
    lblItems2->setText(QStringLiteral("to field"));
    btnHarmonise->setText(QStringLiteral("Harmonise"));
}

// "Height", "HGT" and "N" give "Height - HGT (N)". FillLists compares the preset target with this
// exact text, so a caller should build its value here too.
QString TformHarmoniseFields::EntryText(const QString& description, const QString& name,
                                        const QString& type)
{
    return description + QStringLiteral(" - ") + name + QStringLiteral(" (") + type +
           QLatin1Char(')');
}

void TformHarmoniseFields::FillLists()
{
    TKSFields fields;
    MainWindow().Db().GetFields(fields, 0, false);
    for (int i = 0; i < fields.Count(); ++i) {
        const TKSField* f = fields[i];
        if (f->LookupTableID > 0) continue;
        const QString text = EntryText(f->Description, f->FieldName, f->FieldType);
        for (QComboBox* box : {cmxItems1, cmxItems2}) {
            box->addItem(text, f->ID);
            box->setItemData(box->count() - 1, static_cast<int>(f->DataType), TypeRole);
        }
    }
    cmxItems1->setCurrentIndex(-1);
    // findText returns -1 without an exact match, which leaves the target list without a
    // selection.
    cmxItems2->setCurrentIndex(cmxItems2->findText(FTargetField));
}

void TformHarmoniseFields::Merge()
{
    const int source = cmxItems1->currentIndex();
    const int target = cmxItems2->currentIndex();
    if (source < 0 || target < 0 || source == target) {
        GeneralFunctions::ShowWarning(FieldSelectionIncorrect);
        return;
    }
    const auto sourceType = static_cast<TKSDataType>(cmxItems1->itemData(source, TypeRole).toInt());
    const auto targetType = static_cast<TKSDataType>(cmxItems2->itemData(target, TypeRole).toInt());
    // Integer or real may go into text. Text into a number is refused, and so is integer into
    // real.
    if (sourceType != targetType &&
        !((sourceType == dtInteger || sourceType == dtReal) && targetType == dtText)) {
        GeneralFunctions::ShowWarning(TypesDiffer);
        return;
    }
    try {
        // The cursor's scope ends before the handler shows its warning. After a failure the dialog
        // stays open with FSucces still false.
        ui::WaitCursor wait;
        MainWindow().Db().MergeFields(cmxItems1->itemData(source).toInt(),
                                      cmxItems2->itemData(target).toInt(), sourceType, targetType,
                                      LastStandardFieldID);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return;
    }
    FSucces = true;
    accept();
}
