#pragma once
// The modal data-field picker "Select data fields": every field of one field domain that the
// current selection uses, ticked when it is in the caller's list; on leaving, the caller's list
// holds exactly the ticked fields.

#include "core/ConstantsAndTypes.h"
#include "dialogs/Forms/BaseForm.h"

class QAction;
class QCheckBox;
class QListWidget;
class QMenu;
class QPushButton;
class TKSFields;

class TformPicklistDataFields : public TformBase {
    Q_OBJECT

public:
    static inline const QString NoDomainMessage =
        QStringLiteral("Field domain needs to be defined");
    static inline const QString SelectionFilter =
        QStringLiteral("Excel 2010-2013 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls");
    static constexpr int MaxSelectionRows = 65536;

    explicit TformPicklistDataFields(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The caller's list (not owned): its fields on entry start ticked.
    void SetFields(TKSFields* _fields) { FFields = _fields; }
    TKSFields* Fields() const { return FFields; }
    void SetFieldDomain(TFieldDomain _domain) { FFieldDomain = _domain; }
    TFieldDomain FieldDomain() const { return FFieldDomain; }
    void SetSaveRestore(bool _value);
    bool SaveRestore() const { return FSaveRestore; }
    // The dialog was left with "Save".
    bool IsSaved() const { return FIsSaved; }

    // Fills the list from the database; runs when the dialog is first shown.
    void FillFieldList();

    // "(De)select all": inverts every tick. "Sort": sorts the items by caption.
    void InvertTicks();
    void SortItems();
    // "Fields selection": the ticks to a workbook ("Selected", "Value") and back.
    void SaveSelectionToFile(const QString& fileName);
    void LoadSelectionFromFile(const QString& fileName);

    QListWidget* ListView = nullptr;
    QPushButton* btnSave = nullptr;
    QCheckBox* chkSelectAll = nullptr;
    QPushButton* btnSort = nullptr;
    QPushButton* btnSaveRestore = nullptr;
    QMenu* mnuSaveRestore = nullptr;
    QAction* actSaveToFile = nullptr;
    QAction* actLoadFromFile = nullptr;

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnSaveClick();
    // Removes the fields whose items are not ticked from the caller's list.
    void ApplySelection();

    TKSFields* FFields = nullptr;
    TFieldDomain FFieldDomain = doNone;
    bool FSaveRestore = false;
    bool FIsSaved = false;
    bool FFilled = false;
    bool FApplied = false;
};
