#pragma once
// The dataset view on a fresh copy of the international fixture database, offscreen, with
// every role: a dataset or selection view opened as the main window opens it, and the cells
// of its plot grid.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "core/DbModule.h"
#include "core/KSFields.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/Forms/DatasetGridModel.h"
#include "platform/ui/VirtualGrid.h"
#include "support/PlotDataCase.h"

namespace datasetview {

class DatasetFrameCase : public plotdata::PlotDataCase {
protected:
    void SetUp() override
    {
        plotdata::PlotDataCase::SetUp();
        Main().Roles = TSetOfAccessRoles{arViewer, arEditor, arManager};
        Main().ObservationCounters.clear();
        Main().Registry().WriteBool("General", "ShowDeletedPlots", true);
        Main().Registry().WriteBool("General", "ShowDeletedTaxa", true);
        Main().Registry().WriteBool("General", "VernacularNames", false);
        Db().TempClear(true);
    }
    void TearDown() override
    {
        Frame.reset();
        plotdata::PlotDataCase::TearDown();
    }

    TframeDataset& OpenDataset(int datasetID, TEditMode mode = emForm)
    {
        Frame = std::make_unique<TframeDataset>(Main());
        Frame->resize(1000, 600);
        Frame->SetDatasetID(datasetID);
        Frame->SetDatasetName(datasetID == 1 ? "Beech forests" : "Heathlands");
        Frame->SetDatasetGroupID(int(Count("SELECT MIN(ID) FROM DatasetGroups")));
        Frame->SetTaxonListID(1);
        Frame->SetProfileID(1);
        Frame->GetHeaderData();
        Frame->SetEditMode(mode);
        Frame->show();
        QApplication::processEvents();
        return *Frame;
    }
    TframeDataset& OpenSelection(const TArrayOfInt64& ids)
    {
        Db().TempAddPlotObservationIDs(ids, true);
        return OpenDataset(SelectionDatasetID);
    }
    QStringList Captions() const
    {
        QStringList captions;
        TDatasetGridModel& m = Frame->HeaderModel();
        for (int c = 0; c < m.columnCount(); ++c)
            captions << m.headerData(c, Qt::Horizontal).toString();
        return captions;
    }
    int ColumnOfField(int fieldID) const
    {
        const int position = Frame->HeaderFields().IndexByID(fieldID);
        return position < 0 ? -1 : Frame->HeaderModel().ColumnOfPosition(position);
    }
    QString Cell(int row, int column) const { return Frame->HeaderModel().CellText(row, column); }
    // Focuses a cell and opens its editor: the editor's line, or null when none opened.
    QLineEdit* OpenCellEditor(int row, int column)
    {
        Frame->VTHeader->FocusRow(row, column);
        QApplication::processEvents();
        Frame->StartCellEdit();
        QApplication::processEvents();
        EXPECT_TRUE(Frame->VTHeader->IsEditing());
        QLineEdit* line = nullptr;
        for (QLineEdit* e : Frame->VTHeader->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) line = e;
        return line;
    }
    // Focuses a cell and types a value into its editor, confirmed with Enter.
    void TypeIntoCell(int row, int column, const QString& text)
    {
        QLineEdit* line = OpenCellEditor(row, column);
        ASSERT_NE(line, nullptr);
        line->setText(text);
        QTest::keyClick(line, Qt::Key_Return);
        QApplication::processEvents();
    }

    std::unique_ptr<TframeDataset> Frame;
};

}  // namespace datasetview
