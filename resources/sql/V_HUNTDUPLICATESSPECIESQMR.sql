-- CROSS JOIN keeps the order of the joins, whatever the statistics say: from the plots of
-- the listed datasets down to their species records, never from the cover codes or taxa.
SELECT SpeciesObservations.PlotObservationID,
       Taxa.QmrSpeciesID,
       CoverCodes.Percentage_mean
FROM Plots
CROSS JOIN PlotObservations ON PlotObservations.PlotID = Plots.ID
CROSS JOIN SpeciesObservations ON SpeciesObservations.PlotObservationID = PlotObservations.ID
CROSS JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID
CROSS JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
WHERE Plots.DatasetID IN (%s)
  AND PlotObservations.Deleted IS NULL
  AND SpeciesObservations.Deleted IS NULL
ORDER BY SpeciesObservations.PlotObservationID, Taxa.QmrSpeciesID
