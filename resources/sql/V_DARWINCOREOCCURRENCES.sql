SELECT COALESCE(NULLIF(po.GUID, ''), 'PO' || po.ID) AS eventID,
       COALESCE(NULLIF(po.GUID, ''), 'PO' || po.ID) || '/' ||
         COALESCE(t.KS2SpeciesID, 'T' || so.TaxonID) || '/' ||
         COALESCE(so.VegetationLayerID, 0) AS occurrenceID,
       'HumanObservation' AS basisOfRecord,
       'Plantae' AS kingdom,
       tg.Name AS taxonRemarks,
       tf.Name AS family,
       t.ScientificName AS scientificName,
       t.VernacularName AS vernacularName,
       t.Author AS scientificNameAuthorship,
       CASE WHEN t.IsSynonym = 1 THEN 'synonym' ELSE 'accepted' END AS taxonomicStatus,
       vl.Description AS vegetationLayer,
       cc.Percentage_mean AS organismQuantity,
       'percentageCoverage' AS organismQuantityType,
       '' AS individualCount,
       cc.Code AS dynamicProperties,
       po.ID AS plotobservationID
FROM mem._plotobservations s
INNER JOIN PlotObservations po ON po.ID = s.id
INNER JOIN SpeciesObservations so ON so.PlotObservationID = po.ID
  AND so.Deleted ISNULL AND so.TaxonID <> -1
INNER JOIN Taxa t ON t.ID = so.TaxonID
INNER JOIN TaxonLists tl ON tl.ID = t.TaxonListID
LEFT JOIN TaxonGroups tg ON tg.ID = t.TaxonGroupID
LEFT JOIN TaxonFamilies tf ON tf.ID = t.TaxonFamilyID
LEFT JOIN VegetationLayers vl ON vl.ID = so.VegetationLayerID
LEFT JOIN CoverCodes cc ON cc.ID = so.CovercodeID
ORDER BY po.ID, so.ID
