SELECT SpeciesObservations.ID, SpeciesObservations.PlotObservationID,
       Taxa.ScientificName, VegetationLayers.Abbreviation AS Stratum,
       CoverCodes.Code AS Cover, CoverCodes.Percentage_mean,
       SpeciesObservations.OriginalTaxonConcept, PlotObservations.Deleted AS DeletedObs,
       SpeciesObservations.Deleted AS DeletedTaxa, Taxa.IsSynonym AS Synonym,
       Taxa.ID AS TaxonID, CoverCodes.ID AS CoverCodeID, VegetationLayers.ID AS LayerID,
       Plots.LocationID, PlotObservations.Synoptic,
       TaxonLists.Name AS Taxonomy, _Qmr_Taxa.qmrSpeciesName AS "Species name",
       Taxa.KS2SpeciesID, _Qmr_Taxa.qmrSpeciesID, _Qmr_Taxa.qmrSpeciesFullName,
       TaxonGroups.Name AS TaxonGroup, TaxonGroups.ID AS TaxonGroupID,
       group_concat(IFNULL(SpeciesObservationData.FieldID, ''), ';') AS DataFieldIDs,
       group_concat(IFNULL(SpeciesObservationData.ValueString, ''), ';') AS DataTexts,
       group_concat(IFNULL(SpeciesObservationData.ValueInteger, ''), ';') AS DataIntegers,
       group_concat(IFNULL(SpeciesObservationData.ValueFloat, ''), ';') AS DataFloats,
       Taxa.VernacularName, Taxa.TaxonListID, Taxa.KS2SpeciesID AS SpeciesID, Taxa.KS2ValidID
FROM SpeciesObservations
INNER JOIN mem._plotobservations ON mem._plotobservations.id = SpeciesObservations.PlotObservationID
INNER JOIN PlotObservations ON PlotObservations.ID = SpeciesObservations.PlotObservationID
LEFT JOIN Plots ON Plots.ID = PlotObservations.PlotID
LEFT JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
LEFT JOIN _Qmr_Taxa ON _Qmr_Taxa.qmrSpeciesID = Taxa.QmrSpeciesID
LEFT JOIN TaxonLists ON TaxonLists.ID = Taxa.TaxonListID
LEFT JOIN TaxonGroups ON TaxonGroups.ID = Taxa.TaxonGroupID
LEFT JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
LEFT JOIN VegetationLayers ON VegetationLayers.ID = SpeciesObservations.VegetationLayerID
LEFT JOIN SpeciesObservationData
       ON SpeciesObservationData.SpeciesObservationID = SpeciesObservations.ID
      AND SpeciesObservationData.Deleted ISNULL
WHERE PlotObservations.Deleted ISNULL AND SpeciesObservations.Deleted ISNULL %s
GROUP BY SpeciesObservations.ID
ORDER BY 2, 3, 1
