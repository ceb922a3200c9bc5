SELECT ScientificName AS "Reridure name", Count(PlotObservationID) AS "Frequency (mip)",
       VernacularName AS "Vernacular name", AVG(Percentage_mean) AS mip
FROM (SELECT DISTINCT Taxa.ScientificName, SpeciesObservations.PlotObservationID,
             Taxa.VernacularName, MAX(CoverCodes.Percentage_mean) AS Percentage_mean
      FROM SpeciesObservations
      INNER JOIN PlotObservations ON PlotObservations.ID = SpeciesObservations.PlotObservationID
      INNER JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
      INNER JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
      WHERE PlotObservations.Synoptic = 0 AND SpeciesObservations.TaxonID <> -1
        AND SpeciesObservations.Deleted ISNULL
        AND SpeciesObservations.PlotObservationID IN (SELECT mem._plotobservations.id FROM mem._plotobservations)
      GROUP BY 1, 2, 3)
GROUP BY ScientificName
ORDER BY 2 DESC, 1
