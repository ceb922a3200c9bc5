SELECT AVG(CASE WHEN TRIM(REPLACE(td.Value, ',', '.')) GLOB '*[0-9]*'
                 AND TRIM(REPLACE(td.Value, ',', '.')) NOT GLOB '*[^0-9.+-]*'
                THEN CAST(TRIM(REPLACE(td.Value, ',', '.')) AS REAL) END) AS Value
FROM SpeciesObservations so
JOIN TraitData td ON td.TaxonID = so.TaxonID AND td.FieldID = %s
WHERE so.PlotObservationID IN (SELECT id FROM mem._plotobservations)
  AND COALESCE(so.Deleted, 0) = 0
GROUP BY so.PlotObservationID
HAVING COUNT(*) >= %u
