SELECT PlotObservationHeaderData.PlotObservationID,
       IFNULL(LookupData.Description1, ''), IFNULL(LookupData.Description2, ''),
       IFNULL(LookupData.Description3, ''), IFNULL(LookupData.Description4, '')
FROM PlotObservationHeaderData
INNER JOIN mem._plotobservations ON mem._plotobservations.id = PlotObservationHeaderData.PlotObservationID
LEFT JOIN LookupData ON LookupData.ID = PlotObservationHeaderData.LookupDataID
WHERE PlotObservationHeaderData.FieldID = ?1 AND PlotObservationHeaderData.Deleted ISNULL
ORDER BY PlotObservationHeaderData.PlotObservationID, PlotObservationHeaderData.ID
