SELECT PlotObservationHeaderData.PlotObservationID, PlotObservationHeaderData.FieldID,
       CASE WHEN PlotObservationHeaderData.LookupDataID <= 0 THEN NULL
            ELSE PlotObservationHeaderData.LookupDataID END AS LookupDataID,
       NULL AS Description1, PlotObservationHeaderData.ValueString,
       PlotObservationHeaderData.ValueInteger, PlotObservationHeaderData.ValueFloat,
       PlotObservationHeaderData.Deleted
FROM mem._plotobservations
CROSS JOIN PlotObservationHeaderData
        ON PlotObservationHeaderData.PlotObservationID = mem._plotobservations.id
WHERE mem._plotobservations.id BETWEEN ?1 AND ?2
