SELECT o.ID, h.FieldID, f.FieldName, h.ValueString, h.ValueInteger, h.ValueFloat, l.Code,
       loc.Xmin, loc.Xmax, loc.Ymin, loc.Ymax, p.LocationUncertainty, o.AccessRegime
FROM mem._plotobservations s
INNER JOIN PlotObservations o ON o.ID = s.id
INNER JOIN Plots p ON p.ID = o.PlotID
INNER JOIN PlotObservationHeaderData h ON h.PlotObservationID = o.ID
INNER JOIN Fields f ON f.ID = h.FieldID
LEFT JOIN LookupData l ON l.ID = h.LookupDataID
LEFT JOIN Locations loc ON loc.ID = p.LocationID
WHERE (o.Deleted IS NULL OR o.Deleted = 0) AND (h.Deleted IS NULL OR h.Deleted = 0)
ORDER BY o.ID, h.FieldID, h.ID
