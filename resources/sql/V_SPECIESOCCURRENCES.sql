SELECT Taxa.ScientificName, json_group_array(SpeciesObservations.PlotObservationID)
FROM SpeciesObservations
INNER JOIN mem._plotobservations ON mem._plotobservations.id = SpeciesObservations.PlotObservationID
INNER JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
WHERE SpeciesObservations.Deleted ISNULL AND SpeciesObservations.TaxonID <> -1
GROUP BY Taxa.ScientificName
ORDER BY Taxa.ScientificName
