SELECT Datasets.Name, PlotObservations.ID, PlotObservations.GUID,
       MAX(CASE WHEN h.FieldID = 1 THEN h.ValueInteger END) AS ReleveNr,
       MAX(CASE WHEN h.FieldID = ?1 THEN LookupData.Description1 END) AS Description1,
       MAX(CASE WHEN h.FieldID = ?1 THEN LookupData.Description2 END) AS Description2,
       MAX(CASE WHEN h.FieldID = ?1 THEN LookupData.Description3 END) AS Description3,
       MAX(CASE WHEN h.FieldID = ?1 THEN LookupData.Description4 END) AS Description4
FROM PlotObservations
INNER JOIN Plots ON Plots.ID = PlotObservations.PlotID
INNER JOIN Datasets ON Datasets.ID = Plots.DatasetID
INNER JOIN PlotObservationHeaderData h
        ON h.PlotObservationID = PlotObservations.ID AND (h.FieldID = 1 OR h.FieldID = ?1)
       AND h.Deleted ISNULL
LEFT JOIN LookupData ON LookupData.ID = h.LookupDataID
GROUP BY Datasets.Name, PlotObservations.ID, PlotObservations.GUID
HAVING IFNULL(MAX(CASE WHEN h.FieldID = ?1 THEN LookupData.Description1 END), '') <> ''
ORDER BY Datasets.Name, PlotObservations.ID
