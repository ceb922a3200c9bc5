SELECT so.PlotObservationID, t.KS2SpeciesID, cc.Code, cc.Percentage_mean, so.VegetationLayerID,
       so.OriginalTaxonConcept, scale.Code
FROM mem._plotobservations s
INNER JOIN SpeciesObservations so ON so.PlotObservationID = s.id
INNER JOIN PlotObservationHeaderData h ON h.PlotObservationID = so.PlotObservationID
    AND h.FieldID = %u AND (h.Deleted IS NULL OR h.Deleted = 0)
INNER JOIN LookupData scale ON scale.ID = h.LookupDataID
LEFT JOIN Taxa t ON t.ID = so.TaxonID
LEFT JOIN CoverCodes cc ON cc.ID = so.CovercodeID
WHERE so.Deleted IS NULL OR so.Deleted = 0
ORDER BY so.PlotObservationID, so.ID
