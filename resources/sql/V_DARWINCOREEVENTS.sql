SELECT COALESCE(NULLIF(po.GUID, ''), 'PO' || po.ID) AS eventID,
       country.Code AS countryCode,
       l.WKT AS footprintWKT,
       CASE WHEN l.WKT NOTNULL AND l.WKT <> '' THEN 'EPSG:4326' ELSE '' END AS geodeticDatum,
       '' AS decimalLongitude,
       '' AS decimalLatitude,
       p.LocationUncertainty AS coordinateUncertaintyInMeters,
       CASE WHEN ref.ID NOTNULL THEN ref.Description1 || '$' || ref.Description2 || '$' ||
         ref.Description3 || '$' || ref.Description4 END AS reference,
       date(h.f9) AS eventDate,
       prot.Description1 AS samplingProtocol,
       h.f11 AS sampleSizeValue,
       'square_metre' AS sampleSizeUnit,
       syn.Description1 AS syntaxonName,
       h.f13 AS maximumElevationInMeters,
       h.f14 AS aspect,
       h.f15 AS inclinationInDegrees,
       h.f16 AS coverTotalInPercentage,
       h.f17 AS coverTreesInPercentage,
       h.f18 AS coverShrubsInPercentage,
       h.f19 AS coverHerbsInPercentage,
       h.f20 AS coverMossesInPercentage,
       h.f21 AS coverCryptogamsInPercentage,
       h.f22 AS coverAlgaeInPercentage,
       h.f23 AS coverLitterInPercentage,
       h.f24 AS coverWaterInPercentage,
       h.f25 AS coverRockInPercentage,
       CASE WHEN upper(h.f34) = 'Y' THEN 'True' ELSE 'False' END AS mossesIdentified,
       CASE WHEN upper(h.f35) = 'Y' THEN 'True' ELSE 'False' END AS lichensIdentified,
       CAST(h.f26 AS INTEGER) AS treeLayerHeightInMeters,
       h.f28 AS shrubLayerHeightInMeters,
       h.f30 AS herbLayerHeightInCentimeters,
       h.locality AS verbatimLocality,
       h.expert AS habitat,
       h.f9 AS eventDate_,
       po.ID AS plotobservationID,
       l.EPSG AS epsg
FROM mem._plotobservations s
INNER JOIN PlotObservations po ON po.ID = s.id
LEFT JOIN Plots p ON p.ID = po.PlotID
LEFT JOIN Locations l ON l.ID = p.LocationID
LEFT JOIN (
  SELECT hd.PlotObservationID AS id,
         MAX(CASE WHEN hd.FieldID = 2 THEN hd.LookupDataID END) AS f2,
         MAX(CASE WHEN hd.FieldID = 3 THEN hd.LookupDataID END) AS f3,
         MAX(CASE WHEN hd.FieldID = 6 THEN hd.LookupDataID END) AS f6,
         MAX(CASE WHEN hd.FieldID = 9 THEN hd.ValueFloat END) AS f9,
         MAX(CASE WHEN hd.FieldID = 10 THEN hd.LookupDataID END) AS f10,
         MAX(CASE WHEN hd.FieldID = 11 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f11,
         MAX(CASE WHEN hd.FieldID = 13 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f13,
         MAX(CASE WHEN hd.FieldID = 14 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f14,
         MAX(CASE WHEN hd.FieldID = 15 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f15,
         MAX(CASE WHEN hd.FieldID = 16 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f16,
         MAX(CASE WHEN hd.FieldID = 17 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f17,
         MAX(CASE WHEN hd.FieldID = 18 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f18,
         MAX(CASE WHEN hd.FieldID = 19 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f19,
         MAX(CASE WHEN hd.FieldID = 20 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f20,
         MAX(CASE WHEN hd.FieldID = 21 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f21,
         MAX(CASE WHEN hd.FieldID = 22 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f22,
         MAX(CASE WHEN hd.FieldID = 23 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f23,
         MAX(CASE WHEN hd.FieldID = 24 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f24,
         MAX(CASE WHEN hd.FieldID = 25 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f25,
         MAX(CASE WHEN hd.FieldID = 26 THEN COALESCE(hd.ValueInteger, hd.ValueFloat, hd.ValueString) END) AS f26,
         MAX(CASE WHEN hd.FieldID = 28 THEN COALESCE(hd.ValueFloat, hd.ValueInteger, hd.ValueString) END) AS f28,
         MAX(CASE WHEN hd.FieldID = 30 THEN COALESCE(hd.ValueString, hd.ValueInteger, hd.ValueFloat) END) AS f30,
         MAX(CASE WHEN hd.FieldID = 34 THEN hd.ValueString END) AS f34,
         MAX(CASE WHEN hd.FieldID = 35 THEN hd.ValueString END) AS f35,
         MAX(CASE WHEN hd.FieldID = %u THEN hd.ValueString END) AS locality,
         MAX(CASE WHEN hd.FieldID = %u THEN hd.ValueString END) AS expert
  FROM mem._plotobservations s2
  INNER JOIN PlotObservationHeaderData hd ON hd.PlotObservationID = s2.id AND hd.Deleted ISNULL
  GROUP BY hd.PlotObservationID
) h ON h.id = po.ID
LEFT JOIN LookupData country ON country.ID = h.f2
LEFT JOIN LookupData ref ON ref.ID = h.f3
LEFT JOIN LookupData prot ON prot.ID = h.f6
LEFT JOIN LookupData syn ON syn.ID = h.f10
ORDER BY po.ID
