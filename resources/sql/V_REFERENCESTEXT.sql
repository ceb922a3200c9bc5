SELECT PlotObservationHeaderData.PlotObservationID, PlotObservationHeaderData.ValueString
FROM PlotObservationHeaderData
INNER JOIN mem._plotobservations ON mem._plotobservations.id = PlotObservationHeaderData.PlotObservationID
WHERE PlotObservationHeaderData.FieldID = ?1 AND PlotObservationHeaderData.Deleted ISNULL
  AND IFNULL(PlotObservationHeaderData.ValueString, '') <> ''
ORDER BY PlotObservationHeaderData.PlotObservationID, PlotObservationHeaderData.ID
