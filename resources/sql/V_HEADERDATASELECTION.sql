SELECT Datasets.ID AS DatasetID, Plots.ID AS PlotID, PlotObservations.ID AS PlotObservationID,
       PlotObservationHeaderData.FieldID,
       CASE WHEN PlotObservationHeaderData.LookupDataID <= 0 THEN NULL
            ELSE PlotObservationHeaderData.LookupDataID END AS LookupDataID,
       LookupData.Description1,
       PlotObservationHeaderData.ValueString, PlotObservationHeaderData.ValueInteger,
       PlotObservationHeaderData.ValueFloat,
       PlotObservations.Quality, PlotObservations.Deleted,
       PlotObservationHeaderData.Deleted AS HeaderDataDeleted,
       PlotObservations.Synoptic, Plots.LocationID, PlotObservations.NrOfPlotObservations,
       PlotObservations.Synoptic AS SynopticObservation, Locations.WKT, '' AS DatasetGUID,
       PlotObservations.AccessRegime, Datasets.Name AS DatasetName, Datasets.TaxonListID,
       Plots.LocationUncertainty, PlotObservations.GUID,
       PlotObservations.AccessRegime AS Regime
FROM PlotObservations
INNER JOIN mem._plotobservations ON mem._plotobservations.id = PlotObservations.ID
LEFT JOIN Plots ON Plots.ID = PlotObservations.PlotID
LEFT JOIN Locations ON Locations.ID = Plots.LocationID
LEFT JOIN Datasets ON Datasets.ID = Plots.DatasetID
LEFT JOIN PlotObservationHeaderData
       ON PlotObservationHeaderData.PlotObservationID = PlotObservations.ID
      AND PlotObservationHeaderData.Deleted ISNULL
LEFT JOIN LookupData ON LookupData.ID = PlotObservationHeaderData.LookupDataID
WHERE PlotObservations.Deleted ISNULL %s
ORDER BY 3, 4
