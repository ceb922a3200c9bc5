SELECT DISTINCT SpeciesObservations.TaxonID, TraitData.FieldID, TraitData.Value
FROM SpeciesObservations
INNER JOIN mem._plotobservations ON mem._plotobservations.id = SpeciesObservations.PlotObservationID
INNER JOIN TraitData ON TraitData.TaxonID = SpeciesObservations.TaxonID
WHERE TraitData.FieldID IN (%s)
ORDER BY 1, 2
