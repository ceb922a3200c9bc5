SELECT qmrSpeciesID, qmrSpeciesName AS "Quillmere name (matched)",
       Count(PlotObservationID) AS "Frequency (mip)", AVG(Percentage_mean) AS mip
FROM (SELECT DISTINCT _Qmr_Taxa.qmrSpeciesID, _Qmr_Taxa.qmrSpeciesName,
             SpeciesObservations.PlotObservationID,
             MAX(CoverCodes.Percentage_mean) AS Percentage_mean
      FROM SpeciesObservations
      INNER JOIN PlotObservations ON PlotObservations.ID = SpeciesObservations.PlotObservationID
      INNER JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
      INNER JOIN _Qmr_Taxa ON Taxa.QmrSpeciesID = _Qmr_Taxa.qmrSpeciesID
      INNER JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
      WHERE PlotObservations.Synoptic = 0 AND SpeciesObservations.TaxonID <> -1
        AND SpeciesObservations.Deleted ISNULL
        AND SpeciesObservations.PlotObservationID IN (SELECT mem._plotobservations.id FROM mem._plotobservations)
      GROUP BY 1, 2, 3)
GROUP BY qmrSpeciesID, qmrSpeciesName
ORDER BY 3 DESC, 2
