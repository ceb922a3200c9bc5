SELECT PlotObservations.ID,
       MAX(CASE WHEN PlotObservationHeaderData.FieldID = 1
                THEN PlotObservationHeaderData.ValueInteger END),
       MAX(CASE WHEN PlotObservationHeaderData.FieldID = %u
                THEN PlotObservationHeaderData.ValueFloat END),
       (Locations.Xmin + Locations.Xmax) / 2,
       (Locations.Ymin + Locations.Ymax) / 2,
       Plots.DatasetID
FROM PlotObservations
JOIN Plots ON Plots.ID = PlotObservations.PlotID
JOIN PlotObservationHeaderData ON PlotObservationHeaderData.PlotObservationID = PlotObservations.ID
LEFT JOIN Locations ON Locations.ID = Plots.LocationID
WHERE PlotObservations.Deleted IS NULL
  AND Plots.DatasetID IN (%s)
  AND PlotObservationHeaderData.FieldID IN (1, %u)
  AND COALESCE(PlotObservationHeaderData.Deleted, 0) = 0
GROUP BY PlotObservations.ID
ORDER BY PlotObservations.ID
