SELECT TRIM(L.Description1) AS "Group", T.ScientificName AS "Reridure name",
       Count(T.PlotObservationID) AS "Frequency (mip)", T.VernacularName AS "Vernacular name",
       AVG(T.Percentage_mean) AS mip
FROM (SELECT DISTINCT Taxa.ScientificName, SpeciesObservations.PlotObservationID,
             Taxa.VernacularName, MAX(CoverCodes.Percentage_mean) AS Percentage_mean
      FROM SpeciesObservations
      INNER JOIN PlotObservations ON PlotObservations.ID = SpeciesObservations.PlotObservationID
      INNER JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
      INNER JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
      WHERE PlotObservations.Synoptic = 0 AND PlotObservations.Deleted ISNULL
        AND SpeciesObservations.TaxonID <> -1 AND SpeciesObservations.Deleted ISNULL
        AND SpeciesObservations.PlotObservationID IN (SELECT mem._plotobservations.id FROM mem._plotobservations)
      GROUP BY 1, 2, 3) AS T
INNER JOIN PlotObservationHeaderData AS H
        ON H.PlotObservationID = T.PlotObservationID AND H.FieldID = %u AND H.Deleted ISNULL
INNER JOIN LookupData AS L ON L.ID = H.LookupDataID
GROUP BY 1, 2, 4
ORDER BY 1, 3 DESC, 2
