SELECT SpeciesObservations.ID, SpeciesObservations.PlotObservationID, Taxa.ScientificName,
       VegetationLayers.Abbreviation, CoverCodes.Code, CoverCodes.Percentage_mean,
       SpeciesObservations.OriginalTaxonConcept, PlotObservations.Deleted,
       SpeciesObservations.Deleted, Taxa.IsSynonym, SpeciesObservations.TaxonID,
       CoverCodes.ID, VegetationLayers.ID, Plots.LocationID, PlotObservations.Synoptic,
       SpeciesObservationData.FieldID, SpeciesObservationData.ValueString,
       SpeciesObservationData.ValueInteger, SpeciesObservationData.ValueFloat,
       Taxa.VernacularName, VegetationLayers.Name, Taxa.Author,
       Accepted.ScientificName AS AcceptedName
FROM SpeciesObservations
INNER JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
INNER JOIN VegetationLayers ON VegetationLayers.ID = SpeciesObservations.VegetationLayerID
INNER JOIN PlotObservations ON PlotObservations.ID = SpeciesObservations.PlotObservationID
INNER JOIN Plots ON Plots.ID = PlotObservations.PlotID
LEFT JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
LEFT JOIN SpeciesObservationData
       ON SpeciesObservationData.SpeciesObservationID = SpeciesObservations.ID
      AND SpeciesObservationData.Deleted ISNULL
LEFT JOIN Taxa AS Accepted
       ON Taxa.IsSynonym = 1 AND Accepted.TaxonListID = Taxa.TaxonListID
      AND Accepted.KS2SpeciesID = Taxa.KS2ValidID AND Accepted.ID <> Taxa.ID
WHERE SpeciesObservations.PlotObservationID = ?
ORDER BY VegetationLayers.ID, Taxa.ScientificName, SpeciesObservations.ID
