SELECT po.ID, l.WKT, l.EPSG, p.LocationUncertainty, d.Name,
       h.FieldID,
       CASE WHEN h.LookupDataID <= 0 THEN NULL ELSE h.LookupDataID END,
       h.ValueString, h.ValueInteger, h.ValueFloat, ld.Description1
FROM mem._plotobservations s
INNER JOIN PlotObservations po ON po.ID = s.id
INNER JOIN Plots p ON p.ID = po.PlotID
INNER JOIN Locations l ON l.ID = p.LocationID
LEFT JOIN Datasets d ON d.ID = p.DatasetID
LEFT JOIN PlotObservationHeaderData h ON h.PlotObservationID = po.ID AND h.Deleted ISNULL
LEFT JOIN LookupData ld ON ld.ID = h.LookupDataID AND h.LookupDataID > 0
WHERE po.Deleted ISNULL AND l.WKT NOTNULL AND l.WKT <> ''
ORDER BY po.ID, h.ID
