#pragma once
// The layer-cover check of the main window ("Check cover layers"): the header covers of every
// plot observation of a dataset beside the covers computed from its species records, in a
// workbook that the user saves.

#include "platform/workbook/Workbook.h"

class MainWindowServices;
class TmodDb;

namespace LayerCoverCheck {

// The sheet: row 1 the captions ("PlotObservationID", then "Total cover", "Cover trees",
// "Cover shrubs", "Cover herbs", "Cover mosses" every second column), row 2 "Header" and
// "Species" under each, then one row per plot observation of the dataset (not deleted, by id):
// the id, and per layer the header cover (COV_TOTAL, COV_TREES, COV_SHRUBS, COV_HERBS, and
// COV_MOSSES combined with COV_LICHEN) and the non-zero computed one; a plot observation
// without species records shows its header covers as the computed ones. Rows written before
// a failure stay in the sheet; the failure raises.
void FillSheet(TmodDb& db, int datasetID, workbook::Sheet& sheet);

// The command: the sheet of the dataset, then the save dialog with "LayerCheck.xlsx"; the
// workbook is written when a name is chosen. After a failure the rows so far are offered the
// same way and then the error is shown. Nothing raises.
void CheckPlotObservations(MainWindowServices& mainWindow, int datasetID);

}  // namespace LayerCoverCheck
