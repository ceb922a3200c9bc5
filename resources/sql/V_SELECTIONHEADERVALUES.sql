SELECT PlotObservationHeaderData.PlotObservationID, PlotObservationHeaderData.FieldID,
       CASE WHEN PlotObservationHeaderData.LookupDataID <= 0 THEN NULL
            ELSE PlotObservationHeaderData.LookupDataID END AS LookupDataID,
       LookupData.Description1, PlotObservationHeaderData.ValueString,
       PlotObservationHeaderData.ValueInteger, PlotObservationHeaderData.ValueFloat,
       PlotObservationHeaderData.Deleted
FROM mem._plotobservations
CROSS JOIN PlotObservationHeaderData
        ON PlotObservationHeaderData.PlotObservationID = mem._plotobservations.id
LEFT JOIN LookupData ON LookupData.ID = PlotObservationHeaderData.LookupDataID
ORDER BY mem._plotobservations.id
