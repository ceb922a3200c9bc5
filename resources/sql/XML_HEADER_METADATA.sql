-- The plot observation ?1: lower-case dataset name, GUID, changed by, changed when, synoptic,
-- number of plot observations, access regime, created when, the GUID of the first plot
-- observation of its plot (the plot's identity in a package), quality.
SELECT lower(Datasets.Name), PlotObservations.GUID, PlotObservations.ChangedBy,
       PlotObservations.ChangedWhen, PlotObservations.Synoptic,
       PlotObservations.NrOfPlotObservations, PlotObservations.AccessRegime,
       PlotObservations.CreatedWhen,
       (SELECT Earliest.GUID FROM PlotObservations Earliest
        WHERE Earliest.PlotID = PlotObservations.PlotID
        ORDER BY Earliest.ID LIMIT 1),
       PlotObservations.Quality
FROM PlotObservations
LEFT JOIN Plots ON Plots.ID = PlotObservations.PlotID
LEFT JOIN Datasets ON Datasets.ID = Plots.DatasetID
WHERE PlotObservations.ID = ?1
