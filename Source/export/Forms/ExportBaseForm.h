#pragma once
// The frame of the file exports: a file-name box whose button (or a click into the empty box)
// opens a save dialog, an "Export" command enabled only while a file name is filled in, a
// message line for status texts and a progress bar above the bar with "Close".

#include <QString>

#include "ExportFileRow.h"
#include "dialogs/Forms/BaseForm.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QVBoxLayout;
class TKSFields;
class TmodDb;

class TformExportBase : public TformBase {
    Q_OBJECT

public:
    static inline const QString FileNameHint = exportforms::FileNameHint;

    // What the subclass sets for its save dialog (filter in "Caption|*.ext|..." form).
    struct TSaveDialog {
        QString Title;
        QString Filter;
        QString DefaultExt;  // added to a chosen name without extension, e.g. ".xlsx"
        int FilterIndex = 1;  // 1-based: the filter shown first, after the dialog the chosen one
    };

    explicit TformExportBase(MainWindowServices& mainWindow,
                             const QString& name = QStringLiteral("formExportBase"),
                             QWidget* parent = nullptr);

    // Runs the save dialog; a confirmed name becomes the box's text, a cancelled dialog
    // changes nothing. A dialog whose box holds a folder asks for a folder instead.
    virtual void SelectFileName();
    // Shows the text in the message line and lets pending events be handled.
    void ShowStatus(const QString& Text);
    // The display name of a taxon group. In a Dutch database the name of GroupCode as it came
    // in; otherwise GroupCode is first set from TaxonGroupID when that is at most 10. A code
    // above 6 raises std::range_error.
    QString GetTaxonGroupName(quint8 TaxonGroupID, quint8& GroupCode) const;
    static QString GetTaxonGroupName(bool isDutchDb, quint8 TaxonGroupID, quint8& GroupCode);
    // The profile list of an export dialog: an empty first item (a list composed with the field
    // picker), the standard fields under their caption (id 0, chosen), then the profiles.
    static void FillProfileList(QComboBox* list, TmodDb& db, const QString& standardCaption);
    // Adds the header fields of the profile list's choice that fields lacks: the shown fields
    // of a profile without the coordinates; for the standard fields (0) the restricted list of
    // the selection without the coordinates; none for a composed list (-1).
    static void AddProfileHeaderFields(TmodDb& db, int profile, TKSFields& fields);

    QLineEdit* edtFileName = nullptr;
    QLabel* RzLabel1 = nullptr;
    QToolButton* btnExport = nullptr;
    QAction* actExport = nullptr;
    QLabel* lblMessage = nullptr;
    QProgressBar* ProgressBar = nullptr;
    TSaveDialog SaveDialog;

public slots:
    // Enables "Export" exactly when the file-name box holds a text. Subclasses that need more
    // conditions override it.
    virtual void actExportUpdate();
    // Does nothing here; each subclass runs its export.
    virtual void actExportExecute();

protected:
    // Called after the save dialog confirmed a name (already in the box).
    virtual void FileNameSelected() {}
    // The client panel's layout below the file-name row, for the subclass's controls.
    QVBoxLayout* ClientLayout() const { return FClientLayout; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edtFileNameBtnClick();
    void edtFileNameMouseDown();

    QVBoxLayout* FClientLayout = nullptr;
};
