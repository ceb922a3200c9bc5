SELECT so.PlotObservationID, t.Lettercode, so.VegetationLayerID, cc.Percentage_mean
FROM (SELECT id FROM mem._plotobservations ORDER BY id LIMIT ? OFFSET ?) s
INNER JOIN SpeciesObservations so ON so.PlotObservationID = s.id
INNER JOIN Taxa t ON t.ID = so.TaxonID
INNER JOIN CoverCodes cc ON cc.ID = so.CovercodeID
WHERE (so.Deleted IS NULL OR so.Deleted = 0) AND t.Lettercode NOTNULL AND t.Lettercode != ''
ORDER BY so.PlotObservationID, t.Lettercode, so.ID
