SELECT Taxa.ScientificName, SpeciesObservations.PlotObservationID
FROM SpeciesObservations
INNER JOIN mem._plotobservations ON mem._plotobservations.id = SpeciesObservations.PlotObservationID
INNER JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
WHERE SpeciesObservations.Deleted ISNULL AND SpeciesObservations.TaxonID <> -1
ORDER BY Taxa.ScientificName, SpeciesObservations.PlotObservationID, SpeciesObservations.ID
