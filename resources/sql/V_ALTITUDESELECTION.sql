SELECT PlotObservations.ID, IFNULL(Locations.Xmin, 0), IFNULL(Locations.Ymin, 0),
       (SELECT h.ValueInteger FROM PlotObservationHeaderData h
        WHERE h.PlotObservationID = PlotObservations.ID AND h.FieldID = 13 AND h.Deleted ISNULL
          AND h.ValueInteger NOTNULL
        ORDER BY h.ID DESC LIMIT 1)
FROM mem._plotobservations
INNER JOIN PlotObservations ON PlotObservations.ID = mem._plotobservations.id
LEFT JOIN Plots ON Plots.ID = PlotObservations.PlotID
LEFT JOIN Locations ON Locations.ID = Plots.LocationID
ORDER BY PlotObservations.ID
