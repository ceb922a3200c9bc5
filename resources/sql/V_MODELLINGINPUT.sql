SELECT po.ID, l.WKT, p.LocationUncertainty,
       MAX(CASE WHEN h.FieldID = 9 THEN h.ValueFloat END),
       MAX(CASE WHEN h.FieldID = 11 THEN h.ValueFloat END),
       MAX(CASE WHEN h.FieldID = 16 THEN h.ValueInteger END),
       MAX(CASE WHEN h.FieldID = 17 THEN h.ValueInteger END)
FROM mem._plotobservations s
INNER JOIN PlotObservations po ON po.ID = s.id
INNER JOIN Plots p ON p.ID = po.PlotID
INNER JOIN Locations l ON l.ID = p.LocationID
INNER JOIN PlotObservationHeaderData h ON h.PlotObservationID = po.ID
  AND h.Deleted ISNULL AND h.FieldID IN (9, 11, 16, 17)
  AND COALESCE(h.ValueFloat, h.ValueInteger) NOTNULL
WHERE l.WKT NOTNULL AND l.WKT <> ''
GROUP BY po.ID
ORDER BY po.ID
