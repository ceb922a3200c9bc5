SELECT SpeciesObservations.PlotObservationID, Taxa.KS2ValidID, CoverCodes.Percentage_mean
FROM SpeciesObservations
INNER JOIN mem._plotobservations ON mem._plotobservations.id = SpeciesObservations.PlotObservationID
INNER JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
INNER JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
WHERE SpeciesObservations.Deleted ISNULL
ORDER BY SpeciesObservations.PlotObservationID, Taxa.KS2ValidID
