SELECT SpeciesObservations.PlotObservationID,
       SpeciesObservations.TaxonID,
       CoverCodes.Percentage_mean
FROM SpeciesObservations
JOIN PlotObservations ON PlotObservations.ID = SpeciesObservations.PlotObservationID
JOIN Plots ON Plots.ID = PlotObservations.PlotID
JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
WHERE SpeciesObservations.Deleted IS NULL
  AND PlotObservations.Deleted IS NULL
  AND Plots.DatasetID IN (%s)
ORDER BY SpeciesObservations.PlotObservationID, SpeciesObservations.TaxonID
