-- The plot observation ?1: lower-case dataset name, GUID, changed by, changed when, synoptic,
-- number of plot observations, access regime.
SELECT lower(Datasets.Name), PlotObservations.GUID, PlotObservations.ChangedBy,
       PlotObservations.ChangedWhen, PlotObservations.Synoptic,
       PlotObservations.NrOfPlotObservations, PlotObservations.AccessRegime
FROM PlotObservations
LEFT JOIN Plots ON Plots.ID = PlotObservations.PlotID
LEFT JOIN Datasets ON Datasets.ID = Plots.DatasetID
WHERE PlotObservations.ID = ?1
