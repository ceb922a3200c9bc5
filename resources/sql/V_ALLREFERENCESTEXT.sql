SELECT Datasets.Name, PlotObservations.ID, PlotObservations.GUID,
       MAX(CASE WHEN h.FieldID = 1 THEN h.ValueInteger END) AS ReleveNr,
       MAX(CASE WHEN h.FieldID = ?1 THEN h.ValueString END) AS Reference
FROM PlotObservations
INNER JOIN Plots ON Plots.ID = PlotObservations.PlotID
INNER JOIN Datasets ON Datasets.ID = Plots.DatasetID
INNER JOIN PlotObservationHeaderData h
        ON h.PlotObservationID = PlotObservations.ID AND (h.FieldID = 1 OR h.FieldID = ?1)
       AND h.Deleted ISNULL
GROUP BY Datasets.Name, PlotObservations.ID, PlotObservations.GUID
HAVING IFNULL(MAX(CASE WHEN h.FieldID = ?1 THEN h.ValueString END), '') <> ''
ORDER BY Datasets.Name, PlotObservations.ID
