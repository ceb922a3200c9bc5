SELECT so.PlotObservationID, GROUP_CONCAT(t.ScientificName, ',')
FROM (SELECT DISTINCT so.PlotObservationID, so.TaxonID
      FROM SpeciesObservations so
      INNER JOIN mem._plotobservations s ON s.id = so.PlotObservationID
      INNER JOIN PlotObservations po ON po.ID = so.PlotObservationID
      WHERE po.Deleted ISNULL AND so.Deleted ISNULL AND so.TaxonID IN (%1)
      ORDER BY so.PlotObservationID, so.TaxonID) so
INNER JOIN Taxa t ON t.ID = so.TaxonID
GROUP BY so.PlotObservationID
