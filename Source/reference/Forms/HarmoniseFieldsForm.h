#pragma once
// "Harmonise fields": merges one data field into another; the values and profile entries of the
// first move to the second, and the first goes unless it is a standard field.

#include "HarmoniseLookupDataForm.h"

class TformHarmoniseFields : public TformHarmoniseLookupData {
    Q_OBJECT

public:
    static inline const QString FieldsCaption = QStringLiteral("Harmonise fields");
    static inline const QString FieldSelectionIncorrect =
        QStringLiteral("Selection of fields is not correct");
    static inline const QString TypesDiffer =
        QStringLiteral("Source and target field should be of the same data type");
    // The standard header fields have the ids 1 to 36.
    static constexpr int LastStandardFieldID = 36;

    explicit TformHarmoniseFields(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The entry that the target list starts on: description - name (type letter).
    void SetTargetField(const QString& value) { FTargetField = value; }
    static QString EntryText(const QString& description, const QString& name,
                             const QString& type);

    void Merge() override;

protected:
    void FillLists() override;

private:
    QString FTargetField;
};
