SELECT LookupData.Code, LookupData.Description1, corvane.CombinedIndex,
       corvane.Normalised_likelyhood, corvane.Incompleteness, corvane.Weirdness
FROM corvane
INNER JOIN LookupData ON LookupData.ID = corvane.LookupDataID
WHERE corvane.PlotObservationID = ?
ORDER BY corvane.CombinedIndex
