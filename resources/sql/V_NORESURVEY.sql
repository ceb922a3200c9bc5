SELECT DISTINCT PlotObservationID FROM (
    SELECT PlotObservationHeaderData.PlotObservationID,
           MAX(CASE WHEN PlotObservationHeaderData.FieldID = ?1
                     AND PlotObservationHeaderData.Deleted ISNULL
                    THEN PlotObservationHeaderData.ValueString END) AS RESURVEY,
           MAX(CASE WHEN PlotObservationHeaderData.FieldID = ?2
                     AND PlotObservationHeaderData.Deleted ISNULL
                    THEN PlotObservationHeaderData.ValueString END) AS FOR_EVA
    FROM PlotObservationHeaderData
    INNER JOIN mem._plotobservations
            ON mem._plotobservations.id = PlotObservationHeaderData.PlotObservationID
    GROUP BY PlotObservationHeaderData.PlotObservationID)
WHERE upper(RESURVEY) = 'N' OR RESURVEY ISNULL OR upper(FOR_EVA) = 'Y'
ORDER BY PlotObservationID
