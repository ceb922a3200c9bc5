SELECT PlotObservations.ID,
       CASE WHEN IFNULL(Taxa.ScientificName, '') = '' THEN ''
            WHEN VegetationLayers.Abbreviation ISNULL OR VegetationLayers.Abbreviation = '-'
            THEN Taxa.ScientificName
            ELSE Taxa.ScientificName || ' - ' || VegetationLayers.Abbreviation END AS Name,
       VegetationLayers.Abbreviation, CoverCodes.Percentage_mean, Taxa.VernacularName,
       DateValue.ValueFloat, SpeciesObservations.OriginalTaxonConcept, CoverCodes.Code
FROM SpeciesObservations
INNER JOIN PlotObservations ON PlotObservations.ID = SpeciesObservations.PlotObservationID
LEFT JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
LEFT JOIN VegetationLayers ON VegetationLayers.ID = SpeciesObservations.VegetationLayerID
LEFT JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
LEFT JOIN PlotObservationHeaderData AS DateValue
       ON DateValue.PlotObservationID = PlotObservations.ID AND DateValue.FieldID = %u
      AND DateValue.Deleted ISNULL
WHERE SpeciesObservations.Deleted ISNULL AND PlotObservations.Deleted ISNULL
  AND PlotObservations.ID IN (%s)
ORDER BY 1, 2
