SELECT corvane.PlotObservationID AS PlotObservationID, LookupData.Code AS Syntaxoncode,
       LookupData.Description1 AS Syntaxonnaam, corvane.CombinedIndex AS CombinedIndex,
       corvane.Normalised_likelyhood AS Normalised_likelyhood,
       corvane.Incompleteness AS Incompleteness, corvane.Weirdness AS Weirdness
FROM corvane
INNER JOIN mem._plotobservations ON mem._plotobservations.id = corvane.PlotObservationID
INNER JOIN LookupData ON LookupData.ID = corvane.LookupDataID
ORDER BY corvane.PlotObservationID, corvane.CombinedIndex
