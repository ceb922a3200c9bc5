SELECT o.ID, o.GUID, o.ChangedBy, o.ChangedWhen
FROM mem._plotobservations s
INNER JOIN PlotObservations o ON o.ID = s.id
WHERE o.Deleted IS NULL OR o.Deleted = 0
ORDER BY o.ID
