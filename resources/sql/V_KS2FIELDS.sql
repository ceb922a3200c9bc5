SELECT f.ID, f.FieldName, f.FieldType, f.Width, f.Decimals, f.LookupTableID
FROM Fields f
WHERE f.FieldDomainID = 1 AND f.ID <= %u AND f.ID IN (
    SELECT pd.FieldID FROM ProfileData pd
    WHERE pd."Show" = 1 AND pd.ProfileID IN (
        SELECT d.ProfileID FROM mem._plotobservations s
        INNER JOIN PlotObservations o ON o.ID = s.id
        INNER JOIN Plots p ON p.ID = o.PlotID
        INNER JOIN Datasets d ON d.ID = p.DatasetID))
ORDER BY f.ID
