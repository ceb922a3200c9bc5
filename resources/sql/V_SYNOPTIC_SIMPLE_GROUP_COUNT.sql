SELECT TRIM(H.ValueString), Count(H.PlotObservationID)
FROM PlotObservationHeaderData AS H
INNER JOIN PlotObservations ON PlotObservations.ID = H.PlotObservationID
WHERE H.FieldID = %u AND H.Deleted ISNULL AND PlotObservations.Deleted ISNULL
  AND PlotObservations.Synoptic = 0
  AND H.PlotObservationID IN (SELECT mem._plotobservations.id FROM mem._plotobservations)
GROUP BY 1
ORDER BY 1
