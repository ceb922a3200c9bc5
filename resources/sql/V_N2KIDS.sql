SELECT PlotObservations.ID, Locations.WKT, IFNULL(Locations.EPSG, 0)
FROM PlotObservations
INNER JOIN Plots ON Plots.ID = PlotObservations.PlotID
INNER JOIN Locations ON Locations.ID = Plots.LocationID
WHERE IFNULL(Locations.WKT, '') <> ''
  AND NOT EXISTS (SELECT 1 FROM PlotObservationHeaderData h
                  WHERE h.PlotObservationID = PlotObservations.ID AND h.FieldID = ?1
                    AND h.Deleted ISNULL)
ORDER BY PlotObservations.ID
