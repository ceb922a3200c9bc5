SELECT SpeciesObservations.PlotObservationID, Taxa.KS2ValidID, CoverCodes.Percentage_mean
FROM SpeciesObservations
INNER JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
INNER JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
WHERE Taxa.TaxonGroupID < 3 AND Taxa.KS2ValidID <= 9999
ORDER BY SpeciesObservations.PlotObservationID, SpeciesObservations.ID
