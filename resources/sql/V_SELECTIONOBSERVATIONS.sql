SELECT Plots.ID AS PlotID, PlotObservations.ID AS PlotObservationID, PlotObservations.Quality,
       PlotObservations.Deleted, PlotObservations.Synoptic, Plots.LocationID,
       PlotObservations.NrOfPlotObservations, PlotObservations.AccessRegime,
       Datasets.Name AS DatasetName, Datasets.TaxonListID, Plots.LocationUncertainty
FROM mem._plotobservations
CROSS JOIN PlotObservations ON PlotObservations.ID = mem._plotobservations.id
LEFT JOIN Plots ON Plots.ID = PlotObservations.PlotID
LEFT JOIN Datasets ON Datasets.ID = Plots.DatasetID
WHERE mem._plotobservations.id BETWEEN ?1 AND ?2
ORDER BY mem._plotobservations.id
