SELECT c.PlotObservationID, l.Code, c.CombinedIndex, c.Normalised_likelyhood, c.Incompleteness,
       c.Weirdness
FROM mem._plotobservations s
INNER JOIN corvane c ON c.PlotObservationID = s.id
INNER JOIN LookupData l ON l.ID = c.LookupDataID
ORDER BY c.PlotObservationID, c.CombinedIndex, c.ID
