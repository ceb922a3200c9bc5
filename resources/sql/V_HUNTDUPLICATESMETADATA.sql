-- CROSS JOIN keeps the order of the joins, whatever the statistics say: from the plots of
-- the listed datasets down to their header rows, never from every header row of a field (the
-- unary + keeps the index on the field from being taken).
SELECT PlotObservations.ID,
       MAX(CASE WHEN PlotObservationHeaderData.FieldID = 1
                THEN PlotObservationHeaderData.ValueInteger END),
       MAX(CASE WHEN PlotObservationHeaderData.FieldID = %u
                THEN PlotObservationHeaderData.ValueFloat END),
       (Locations.Xmin + Locations.Xmax) / 2,
       (Locations.Ymin + Locations.Ymax) / 2,
       Plots.DatasetID
FROM Plots
CROSS JOIN PlotObservations ON PlotObservations.PlotID = Plots.ID
CROSS JOIN PlotObservationHeaderData
        ON PlotObservationHeaderData.PlotObservationID = PlotObservations.ID
LEFT JOIN Locations ON Locations.ID = Plots.LocationID
WHERE Plots.DatasetID IN (%s)
  AND PlotObservations.Deleted IS NULL
  AND +PlotObservationHeaderData.FieldID IN (1, %u)
  AND COALESCE(PlotObservationHeaderData.Deleted, 0) = 0
GROUP BY PlotObservations.ID
ORDER BY PlotObservations.ID
