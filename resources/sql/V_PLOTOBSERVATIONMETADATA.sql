SELECT PlotObservations.ID, PlotObservations.ChangedBy, PlotObservations.ChangedWhen,
       PlotObservations.GUID, Datasets.GIVDID, PlotObservations.AccessRegime,
       PlotObservations.CreatedWhen, Datasets.Metadata
FROM PlotObservations
INNER JOIN Plots ON Plots.ID = PlotObservations.PlotID
INNER JOIN Datasets ON Datasets.ID = Plots.DatasetID
WHERE PlotObservations.ID = ?
