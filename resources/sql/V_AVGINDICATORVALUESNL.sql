SELECT AVG(CAST(td.Value AS REAL)) AS Value
FROM SpeciesObservations so
JOIN TraitData td ON td.TaxonID = so.TaxonID AND td.FieldID = %s
WHERE so.PlotObservationID IN (SELECT id FROM mem._plotobservations)
  AND COALESCE(so.Deleted, 0) = 0
GROUP BY so.PlotObservationID
HAVING COUNT(*) >= %u
