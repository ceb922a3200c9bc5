-- Header values of the plot observations of the current selection, for the XML exports:
-- 0 plot observation, 1 field id, 2 lower-case field name, 3 field type letter, 4 width,
-- 5 decimals, 6 text, 7 integer, 8 real, 9 lookup code, 10-13 lookup descriptions,
-- 14 lookup table file name, 15-18 location box (xmin, ymin, xmax, ymax), 19 location
-- uncertainty, 20 lookup data id, 21 field description, 22 GUID, 23 WKT, 24 lookup table id,
-- 25 field id, 26 data type, 27 lookup table description. A plot observation without header values gives one row with
-- empty header columns. ?1: a dataset id to keep only its plot observations, or NULL.
SELECT PlotObservations.ID, HD.FieldID, lower(Fields.FieldName), Fields.FieldType, Fields.Width,
       Fields.Decimals, HD.ValueString, HD.ValueInteger, HD.ValueFloat, LookupData.Code,
       LookupData.Description1, LookupData.Description2, LookupData.Description3,
       LookupData.Description4, LookupTables.FileName, Locations.Xmin, Locations.Ymin,
       Locations.Xmax, Locations.Ymax, Plots.LocationUncertainty, HD.LookupDataID,
       Fields.Description, PlotObservations.GUID, Locations.WKT, LookupTables.ID, Fields.ID,
       Fields.DataTypeID, LookupTables.Description
FROM PlotObservations
INNER JOIN mem._plotobservations ON mem._plotobservations.id = PlotObservations.ID
LEFT JOIN Plots ON Plots.ID = PlotObservations.PlotID
LEFT JOIN Locations ON Locations.ID = Plots.LocationID
LEFT JOIN PlotObservationHeaderData HD ON HD.PlotObservationID = PlotObservations.ID
     AND HD.Deleted ISNULL AND HD.FieldID > 0
LEFT JOIN Fields ON Fields.ID = HD.FieldID
LEFT JOIN LookupData ON LookupData.ID = HD.LookupDataID
LEFT JOIN LookupTables ON LookupTables.ID = LookupData.LookupTableID
WHERE PlotObservations.Deleted ISNULL AND (?1 IS NULL OR Plots.DatasetID = ?1)
ORDER BY PlotObservations.ID, HD.FieldID, HD.ID
