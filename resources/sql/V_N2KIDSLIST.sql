SELECT LookupData.Code, LookupData.ID
FROM PlotObservationHeaderData
INNER JOIN LookupData ON LookupData.ID = PlotObservationHeaderData.LookupDataID
WHERE PlotObservationHeaderData.FieldID = 39
ORDER BY PlotObservationHeaderData.ID
