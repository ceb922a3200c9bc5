SELECT corvane.PlotObservationID, LookupData.Code
FROM corvane
INNER JOIN LookupData ON LookupData.ID = corvane.LookupDataID
ORDER BY corvane.PlotObservationID, corvane.CombinedIndex
