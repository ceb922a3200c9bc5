SELECT Datasets.Name AS "Dataset", DatasetGroups.Name AS "Dataset group",
       TaxonLists.Name AS "Taxonomy", Custodian.Name AS "Custodian",
       Deputy.Name AS "Deputy custodian",
       Count(DISTINCT Plots.ID) AS "Plots",
       Count(CASE WHEN PlotObservations.Synoptic = 0 THEN PlotObservations.ID END) AS "Plot observations",
       Count(CASE WHEN PlotObservations.Synoptic <> 0 THEN PlotObservations.ID END) AS "Plot observations",
       Count(CASE WHEN PlotObservations.Synoptic = 0 AND PlotObservations.AccessRegime = 1 THEN 1 END) AS "Free",
       Count(CASE WHEN PlotObservations.Synoptic <> 0 AND PlotObservations.AccessRegime = 1 THEN 1 END) AS "Free",
       Count(CASE WHEN PlotObservations.Synoptic = 0 AND PlotObservations.AccessRegime = 2 THEN 1 END) AS "Semi-restricted",
       Count(CASE WHEN PlotObservations.Synoptic <> 0 AND PlotObservations.AccessRegime = 2 THEN 1 END) AS "Semi-restricted",
       Count(CASE WHEN PlotObservations.Synoptic = 0 AND PlotObservations.AccessRegime = 3 THEN 1 END) AS "Restricted",
       Count(CASE WHEN PlotObservations.Synoptic <> 0 AND PlotObservations.AccessRegime = 3 THEN 1 END) AS "Restricted",
       Count(CASE WHEN PlotObservations.ID NOTNULL AND IFNULL(Locations.WKT, '') <> '' THEN 1 END) AS "Georeferenced",
       Count(CASE WHEN PlotObservations.ID NOTNULL AND Plots.LocationUncertainty NOTNULL THEN 1 END) AS "LocationUncertainty",
       Datasets.GIVDID AS "GIVD-ID", Datasets.Metadata AS "Metadata",
       DatasetGroups.ID AS DatasetGroupID
FROM DatasetGroups
LEFT JOIN Datasets ON Datasets.DatasetGroupID = DatasetGroups.ID
LEFT JOIN Plots ON Plots.DatasetID = Datasets.ID
LEFT JOIN PlotObservations ON PlotObservations.PlotID = Plots.ID
LEFT JOIN Custodians AS Custodian ON Custodian.ID = Datasets.CustodianID
LEFT JOIN Custodians AS Deputy ON Deputy.ID = Datasets.DeputyCustodianID
LEFT JOIN TaxonLists ON TaxonLists.ID = Datasets.TaxonListID
LEFT JOIN Locations ON Locations.ID = Plots.LocationID
%s
GROUP BY Datasets.ID, DatasetGroups.ID
ORDER BY upper(Datasets.Name)
