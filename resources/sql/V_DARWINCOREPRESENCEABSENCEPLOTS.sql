SELECT DISTINCT COALESCE(NULLIF(po.GUID, ''), 'PO' || po.ID)
FROM mem._plotobservations s
INNER JOIN PlotObservations po ON po.ID = s.id
INNER JOIN PlotObservationHeaderData h ON h.PlotObservationID = po.ID
  AND h.Deleted ISNULL AND h.FieldID = %u
INNER JOIN LookupData ld ON ld.ID = h.LookupDataID
WHERE ld.Code = '04'
