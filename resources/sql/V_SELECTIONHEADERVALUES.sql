SELECT PlotObservationHeaderData.PlotObservationID, PlotObservationHeaderData.FieldID,
       CASE WHEN PlotObservationHeaderData.LookupDataID <= 0 THEN NULL
            ELSE PlotObservationHeaderData.LookupDataID END AS LookupDataID,
       NULL AS Description1, PlotObservationHeaderData.ValueString,
       PlotObservationHeaderData.ValueInteger, PlotObservationHeaderData.ValueFloat,
       PlotObservationHeaderData.Deleted
FROM PlotObservationHeaderData
INNER JOIN mem._plotobservations
        ON mem._plotobservations.id = PlotObservationHeaderData.PlotObservationID
