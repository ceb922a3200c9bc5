SELECT v AS Value, COUNT(*) AS Count
FROM (SELECT so.PlotObservationID, iv.%s AS v
      FROM SpeciesObservations so
      JOIN Taxa t ON t.ID = so.TaxonID
      JOIN _Qmr_IndicatorValues iv ON iv.qmrSpeciesID = t.QmrSpeciesID
      WHERE iv.%s IS NOT NULL AND COALESCE(so.Deleted, 0) = 0
      GROUP BY so.PlotObservationID, v
      HAVING COUNT(*) >= %u)
GROUP BY v
ORDER BY v
