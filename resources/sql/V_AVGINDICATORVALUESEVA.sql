SELECT AVG(iv.%s) AS Value
FROM SpeciesObservations so
JOIN Taxa t ON t.ID = so.TaxonID
LEFT JOIN _Qmr_IndicatorValues iv ON iv.qmrSpeciesID = t.QmrSpeciesID
WHERE so.PlotObservationID IN (SELECT id FROM mem._plotobservations)
  AND COALESCE(so.Deleted, 0) = 0
GROUP BY so.PlotObservationID
HAVING COUNT(*) >= %u
